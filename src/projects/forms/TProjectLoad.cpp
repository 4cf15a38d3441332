#include "projects/forms/TProjectLoad.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "access/bson/DocumentConversions.h"
#include "projects/core/NestedOracleQuery.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/RowCount.h"
#include "projects/forms/ProjectServerWait.h"
#include "projects/forms/TfrmProject.h"
#include "shell/core/CommandLine.h"
#include "shell/core/FileHelpers.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"

namespace {

TProjectLoad::TTimings& currentTimings() {
  static TProjectLoad::TTimings t;
  return t;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

constexpr int kChartPoints = 40;
constexpr int kMaxWorkerSeries = 25;

// Appends a text and its line break to a run's log or discard file. A write
// that does not fit (a full disk, a size limit) is taken back whole: the
// file is cut back to its size before it and opened again, so that it ends
// with a whole line or record, and the worker's lines, kept for its next
// hand-over, are never found in it twice. The system's error text when the
// write failed, else nothing.
std::string appendWhole(std::ofstream& file, const std::string& name, const std::string& text) {
  std::error_code sizeError;
  const std::uintmax_t before = std::filesystem::file_size(name, sizeError);
  errno = 0;
  file << text << "\r\n";
  file.flush();
  if (file) return {};
  const std::string error = std::strerror(errno ? errno : EIO);
  // Closing writes what the stream still holds; the cut takes it back too.
  file.close();
  std::error_code cutError;
  if (!sizeError) std::filesystem::resize_file(name, before, cutError);
  file.clear();
  file.open(name, std::ios::binary | std::ios::app);
  return error;
}

}  // namespace

TProjectLoad::TTimings TProjectLoad::setTimings(const TTimings& timings) {
  TTimings previous = currentTimings();
  currentTimings() = timings;
  return previous;
}

const TProjectLoad::TTimings& TProjectLoad::timings() { return currentTimings(); }

TProjectLoad::TProjectLoad(TfrmProject& frm) : QObject(&frm), frm_(frm) {
  buildProgressPage();
  connect(frm_.actStop, &QAction::triggered, this, &TProjectLoad::actStopExecute);
  connect(frm_.tLoad, &QTimer::timeout, this, &TProjectLoad::tLoadTimer);
  connect(&frm_.frmMain(), &TfrmMain::batchStopRequested, this, &TProjectLoad::batchStopRequested);
}

TProjectLoad::~TProjectLoad() {
  // A window freed with a run (only possible outside the close checks):
  // the workers stop; their last hand-overs no longer reach the window.
  drainWorkers(true);
}

void TProjectLoad::drainWorkers(bool dying) {
  if (!run_) return;
  dying_ = dying;
  for (auto& w : run_->workers) w->term = true;
  for (std::size_t i = 0; i < started_ && i < run_->workers.size(); ++i)
    while (!run_->workers[i]->threadFinished) {
      if (dying)
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
      else
        pump();
      QThread::msleep(5);
    }
  run_.reset();
  started_ = 0;
}

void TProjectLoad::buildProgressPage() {
  QWidget* page = frm_.tsProgress;
  auto* pageLayout = qobject_cast<QVBoxLayout*>(page->layout());

  auto* panel = new QWidget(page);
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);

  vgProg = new QWidget(panel);
  vgProg->setObjectName("vgProg");
  progForm_ = new QFormLayout(vgProg);
  auto row = [this](const char* name, const char* caption, const char* value) {
    auto* label = new QLabel(value, vgProg);
    label->setObjectName(name);
    progForm_->addRow(caption, label);
    return label;
  };
  vgProgLoaded = row("vgProgLoaded", "Loaded", "0");
  vgProgDisc = row("vgProgDisc", "Discarded", "0");
  vgProgSkip = row("vgProgSkip", "Skipped", "0");
  vgProgTotal = row("vgProgTotal", "Total Processed", "0");
  vgProgAvgSpeed = row("vgProgAvgSpeed", "Average Speed (Documents/Sec)", "0");
  vgProgProcRun = row("vgProgProcRun", "Running Processes", "0");
  vgProgProcFailed = row("vgProgProcFailed", "Stopped Processes", "0");
  vgProgProg = new QProgressBar(vgProg);
  vgProgProg->setObjectName("vgProgProg");
  vgProgProg->setRange(0, 0);
  vgProgProg->setValue(0);
  progForm_->addRow("Overall Progress", vgProgProg);
  vgProgTime = row("vgProgTime", "Processing Time", "00:00:00");
  waitProg = new QProgressBar(vgProg);
  waitProg->setObjectName("waitProg");
  waitProg->setRange(0, 0);  // a moving bar without a value
  waitProg->setTextVisible(false);
  waitProg->setVisible(false);
  progForm_->addRow(waitProg);
  panelLayout->addWidget(vgProg);

  ch = new QChart;
  ch->setTitle("Load Performance (Documents/Sec)");
  ch->legend()->setAlignment(Qt::AlignBottom);
  serTotSpeed = new QLineSeries;
  serTotSpeed->setName("Overall load performance");
  axisX_ = new QDateTimeAxis;
  axisX_->setFormat("hh:mm:ss");
  axisY_ = new QValueAxis;
  axisY_->setLabelFormat("%d");
  ch->addAxis(axisX_, Qt::AlignBottom);
  ch->addAxis(axisY_, Qt::AlignLeft);
  addChartSeries(serTotSpeed, 3);
  chToolFinished = new QGraphicsSimpleTextItem("Load operation finished", ch);
  chToolFinished->setVisible(false);
  // The note stands inside the plot area, clear of the title and the axes'
  // labels, wherever the chart's size puts that area.
  QObject::connect(ch, &QChart::plotAreaChanged, panel, [this] { placeFinishedNote(); });
  chView = new QChartView(ch, panel);
  chView->setObjectName("ch");
  chView->setMinimumHeight(180);
  panelLayout->addWidget(chView, 1);

  peakMeter = new QProgressBar(panel);
  peakMeter->setObjectName("peakMeter");
  peakMeter->setOrientation(Qt::Vertical);
  peakMeter->setRange(0, 100);
  peakMeter->setValue(0);
  peakMeter->setFormat("%v");
  panelLayout->addWidget(peakMeter);
  pageLayout->insertWidget(0, panel);

  // The log header with "Clear log", disabled while a run exists.
  pLogHeader = new QWidget(page);
  pLogHeader->setObjectName("pLogHeader");
  auto* header = new QHBoxLayout(pLogHeader);
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(new QLabel("Log", pLogHeader));
  bClearLog = forms_detail::toolButton(pLogHeader, QStyle::SP_DialogResetButton, "Clear", "Clear log");
  bClearLog->setObjectName("bClearLog");
  header->addWidget(bClearLog);
  connect(bClearLog, &QToolButton::clicked, this, &TProjectLoad::bClearLogClick);
  if (auto* bar = qobject_cast<QHBoxLayout*>(pageLayout->itemAt(1)->layout()))
    bar->insertWidget(0, pLogHeader);
  else
    pageLayout->insertWidget(1, pLogHeader);

  sbStatus = new QLabel("Ready", page);
  sbStatus->setObjectName("sbStatus");
  pageLayout->addWidget(sbStatus);
  frm_.mLog->setMaximumBlockCount(10000);
}

// ------------------------------------------------------------------ helpers

void TProjectLoad::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TProjectLoad::pause(int ms) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    pump();
    const qint64 left = ms - clock.elapsed();
    if (left <= 0) break;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, static_cast<int>(std::min<qint64>(left, 20)));
  }
}

void TProjectLoad::lock(bool enabled) { frm_.setEnabled(enabled); }

void TProjectLoad::synchronize(const std::function<void()>& call) {
  if (QThread::currentThread() == thread()) {
    call();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      this,
      [&] {
        try {
          call();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

void TProjectLoad::addTotals(std::size_t entry, std::int64_t loaded, std::int64_t discarded,
                             std::int64_t skipped) {
  if (run_ && !dying_) run_->totals.add(entry, loaded, discarded, skipped);
}

void TProjectLoad::entryShort(std::size_t entry, bool certain, std::int64_t bytesRead) {
  if (run_ && !dying_) run_->totals.markShort(entry, certain, bytesRead);
}

void TProjectLoad::entryStopped(std::size_t entry, std::int64_t bytesRead) {
  if (run_ && !dying_) run_->totals.markStopped(entry, bytesRead);
}

void TProjectLoad::entryUnknown(std::size_t entry, std::int64_t records) {
  if (run_ && !dying_) run_->totals.addUnknown(entry, records);
}

void TProjectLoad::entryRows(std::size_t entry, std::int64_t rows) {
  if (run_ && !dying_) run_->totals.setSourceRows(entry, rows);
}

void TProjectLoad::log(const std::string& text) { logAgain(text, 0); }

void TProjectLoad::logAgain(const std::string& text, std::size_t shown) {
  if (dying_ || detail::trimText(text).empty()) return;
  // The part of the block the memo does not show yet.
  const std::string_view fresh = std::string_view(text).substr(std::min(shown, text.size()));
  if (fresh.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    QString line = QString::fromUtf8(fresh.data(), static_cast<qsizetype>(fresh.size()));
    line.replace("\r\n", "\n");
    frm_.mLog->appendPlainText(line);  // the memo drops its oldest lines beyond 10000
  }
  std::string failure;
  if (logShut_) {
    // Not opened again after a failed write: the line is lost as well.
    failure = filesFailure_;
  } else if (!logFileName_.empty() && logFile_.is_open()) {
    if (const std::string error = appendWhole(logFile_, logFileName_, text); !error.empty()) {
      failure = "Unable to write log file " + logFileName_ + ": " + error;
      if (filesFailure_.empty()) filesFailure_ = failure;
      logFailed_ = true;
      logShut_ = !logFile_.is_open();
    }
  }
  if (QScrollBar* bar = frm_.mLog->verticalScrollBar()) bar->setValue(bar->maximum());
  // A lost line is the caller's error (a worker's hand-over, the start).
  if (!failure.empty()) throw std::runtime_error(failure);
}

void TProjectLoad::logQuietly(const std::string& text) {
  try {
    log(text);
  } catch (const std::exception&) {
    // The monitor's own lines: the run goes on to its end whatever the file does.
  }
}

void TProjectLoad::disc(const std::string& text) {
  if (dying_ || discFileName_.empty()) return;
  // Not opened again after a failed write: the records are not kept either.
  if (discShut_) throw std::runtime_error(filesFailure_);
  if (!discFile_.is_open()) return;
  if (const std::string error = appendWhole(discFile_, discFileName_, text); !error.empty()) {
    const std::string failure = "Unable to write discard file " + discFileName_ + ": " + error;
    if (filesFailure_.empty()) filesFailure_ = failure;
    discShut_ = !discFile_.is_open();
    throw std::runtime_error(failure);
  }
}

void TProjectLoad::logStamped(const std::string& text) { log(loadNowText() + ": " + text); }

// Opens one of the run's files: nothing to do for an empty name; a failure
// goes through the start's failure with the file's kind in its message.
bool TProjectLoad::openRunFile(std::ofstream& file, std::string& fileName, const std::string& name, bool append,
                               const char* kind) {
  fileName = name;
  (&file == &logFile_ ? logShut_ : discShut_) = false;
  if (fileName.empty()) return true;
  // A named pipe would keep the run waiting for a reader: refused, also one
  // put under the name at the moment the file is opened.
  if (const std::string why =
          openFileForWriting(file, fileName, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
      !why.empty()) {
    fileName.clear();
    fail(std::string("Unable to open ") + kind + " file " + name + ": " + why);
    return false;
  }
  if (file.is_open() && file) return true;
  const std::string error = std::strerror(errno);
  fileName.clear();
  fail(std::string("Unable to open ") + kind + " file " + name + " because of the error " + error +
       " Please ensure that this file is not used by other processes.");
  return false;
}

bool TProjectLoad::openLogFile(const TLoadSettings& s) {
  return openRunFile(logFile_, logFileName_, s.logFile, true, "log");
}

bool TProjectLoad::openDiscFile(const TLoadSettings& s) {
  return openRunFile(discFile_, discFileName_, s.discFile, false, "discard");
}

void TProjectLoad::closeFiles() {
  if (logFile_.is_open()) logFile_.close();
  if (discFile_.is_open()) discFile_.close();
}

void TProjectLoad::showMessageOrAbortBatch(const std::string& message) {
  if (!batchMode) {
    messageError(qs(message), &frm_);
    return;
  }
  logQuietly("Batch execution error for project " + frm_.projectFile + ": " + message);
  logQuietly("Terminating processing with exit code 1");
  closeFiles();
  messageError(qs(message), &frm_);  // standard error in batch mode
  TfrmMain& main = frm_.frmMain();
  main.close();
  main.exitProcess(1);
}

void TProjectLoad::fail(const std::string& message) {
  showMessageOrAbortBatch(message);
  QApplication::restoreOverrideCursor();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  lock(true);
}

// ------------------------------------------------------------------ start

void TProjectLoad::actStartExecute() {
  if (busy_) return;
  const TLoadSettings s = readLoadSettings(frm_.project);
  const bool batch = batchMode;
  closeFiles();
  logFileName_.clear();
  discFileName_.clear();
  // A log or discard file that is one of the run's own files is refused
  // before either is opened.
  const auto runFilesApart = [&] {
    const std::string clash = checkRunFiles(s, frm_.projectFile);
    if (!clash.empty()) fail(clash);
    return clash.empty();
  };
  if (batch && (!runFilesApart() || !openLogFile(s) || !openDiscFile(s))) return;

  lock(false);
  // Every wait on the servers before the run is off the user-interface
  // thread, with Cancel; a cancelled one starts nothing.
  const std::string notStarted = std::string(kServerWaitCancelled) + " The load was not started.";
  {
    forms_detail::WaitCursor hourglass;
    try {
      if (!frm_.openCatalog(frm_.src, frm_.getSourceDBType(), frm_.getSourceConnection(), !batch) ||
          !frm_.openCatalog(frm_.trg, frm_.getTargetDBType(), frm_.getTargetConnection(), !batch)) {
        hourglass.restore();
        fail(notStarted);
        return;
      }
      chToolFinished->setVisible(false);
    } catch (const std::exception& e) {
      hourglass.restore();
      fail(e.what());
      return;
    }
  }

  const std::string problem = checkLoadProject(
      frm_.project, [&](const std::string& kind, const std::string& d) { return frm_.testConnection(kind, d, !batch); });
  lock(true);
  if (!problem.empty()) {
    fail(problem);
    return;
  }

  std::int64_t degree = s.degree;
  if (s.srcKind == "Oracle") {
    try {
      if (std::string m = checkMappedDataSources(frm_.project); !m.empty()) {
        fail(m);
        return;
      }
      if (degree > 1)
        if (std::string m = checkOrderBy(frm_.project); !m.empty()) {
          fail(m);
          return;
        }
      if (s.nestedPLSQL) {
        auto m = std::make_shared<std::string>();
        const std::string connection = s.srcConn;
        if (!waitForProjectServers(&frm_, "Checking the Oracle server's JSON function...", !batch,
                                   [m, connection, batch](IConnectDialogs* dialogs) {
                                     *m = checkJsonFunction(connection, !batch, dialogs);
                                   })) {
          fail(notStarted);
          return;
        }
        if (!m->empty()) {
          fail(*m);
          return;
        }
      }
    } catch (const std::exception& e) {
      fail(e.what());
      return;
    }
  }

  if (!batch && !showMessage(TMessageKind::Question, "Are you sure to start load operation?", &frm_)) return;
  if (s.srcKind == "JSON File" || s.trgKind == "JSON File") degree = 1;
  frm_.mLog->clear();
  if (!batch && (!runFilesApart() || !openLogFile(s) || !openDiscFile(s))) return;

  TLoadSettings runSettings = s;
  runSettings.degree = degree;
  runPhase(runSettings);
}

void TProjectLoad::setRunningLook(bool running) {
  for (QWidget* page : {frm_.tsGeneral, frm_.tsDS, frm_.tsDT, frm_.tsMap, frm_.tsSummary})
    frm_.pc->setTabVisible(frm_.pc->indexOf(page), !running);
  pLogHeader->setEnabled(!running);
  frm_.actSave->setEnabled(!running);
  frm_.actSaveAs->setEnabled(!running);
  frm_.actStart->setEnabled(!running);
  frm_.actStop->setEnabled(running);
}

void TProjectLoad::runPhase(const TLoadSettings& s) {
  busy_ = true;
  ready_ = false;
  started_ = 0;
  filesFailure_.clear();
  logFailed_ = false;
  stoppedByUser_ = false;
  stopAsked_ = false;
  chartPointAdded_ = false;
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lock(false);
    sbStatus->setText("Working...");
    frm_.pc->setCurrentWidget(frm_.tsProgress);
    frm_.mLog->setFocus();

    logStamped("Initializing...");
    pause(timings().initWait);
    setRunningLook(true);
    logStamped("Initializing loading threads...");
    pump();
    run_ = std::make_unique<TLoadRun>();
    run_->settings = s;

    logStamped("Initializing data sources...");
    const bool oracle = s.srcKind == "Oracle";
    if (oracle)
      logStamped(s.skipCount ? "Calculating rows/documents number for data sources is disabled."
                             : "Calculating rows/documents number for data sources...");
    pump();
    const bool counting = !(oracle && s.skipCount);
    TCatalogConnections& catalog = frm_.src;
    const nlohmann::ordered_json dsList = buildDataSourceList(
        frm_.project, counting, [&](const std::string& kind, const nlohmann::ordered_json& d) {
          std::string error;
          const std::int64_t n = getRowCount(kind, d, catalog, s.srcConn, error);
          return std::make_pair(n, error);
        });
    nlohmann::ordered_json mapList = buildDataMapList(frm_.project);
    for (const std::string& line : rootDataSourceLines(runListsFromJson(dsList, {}, mapList), s)) logStamped(line);

    logStamped("Initializing data targets...");
    const nlohmann::ordered_json dtList = buildDataTargetList(frm_.project);
    logStamped("Initializing data mapping...");
    pump();
    if (oracle && s.nestedPLSQL) {
      logStamped("Building Oracle data sources...");
      const ProjectModel& project = frm_.project;
      TNestedOracleBuilder([&project](const std::string& name) { return getDataSourceQuery(project, name); })
          .build(mapList);
    }
    run_->lists = runListsFromJson(dsList, dtList, mapList);
    run_->totals = TLoadRunTotals(run_->lists.mapEntries.size());

    setProgressMaximum(0);
    setProgressRowVisible(!s.skipCount);
    setProgressMaximum(::progressMaximum(run_->lists));

    for (std::int64_t n = 1; n <= s.degree; ++n) {
      TLdThread& w = run_->addWorker(static_cast<int>(n), this);
      logStamped("Start initializing of " + w.name);
      pump();
      logStamped("Initializing of " + w.name + " completed.");
      if (run_->singleWorker()) break;
    }

    pump();
    run_->prevTotal = 0;
    resetLoadChart();
    run_->startTime = loadTickCount();
    for (auto& w : run_->workers) {
      logStamped("Starting thread " + w->name + "...");
      pump();
      // A run stopped while its workers are started (the user's stop, a
      // batch run's signal): the ones not yet running read nothing.
      if (stopAsked() && !stoppedByUser_) {
        logQuietly("Stopping loading threads...");
        stoppedByUser_ = true;
        run_->stopEndsShort = true;
        for (auto& each : run_->workers) each->term = true;
      }
      w->start();
      ++started_;
      pause(timings().resumeWait);
    }

    run_->tick = 0;
    waitProg->setVisible(true);
    frm_.tLoad->start(timings().interval);
    ready_ = true;
    if (stopAsked() && !stoppedByUser_) stopRun();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    lock(true);
  } catch (const std::exception& e) {
    runFailed(e.what());
  }
}

void TProjectLoad::runFailed(const std::string& message) {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  lock(true);
  sbStatus->setText(qs("Error encountered: " + message));
  setRunningLook(false);
  closeFiles();
  // Workers created before the failure are freed; none was started unless
  // the failure came after the resume loop began, and those are stopped.
  drainWorkers(false);
  busy_ = false;
  ready_ = false;
  showMessageOrAbortBatch(message);
}

// ------------------------------------------------------------------ monitor

void TProjectLoad::tLoadTimer() {
  frm_.tLoad->stop();
  pump();
  if (!run_ || !ready_ || ending_) return;
  if (run_->runningWorkers() > 0) {
    // Lines of a worker that waits on a long request reach the files now.
    for (auto& w : run_->workers) w->handOverPending();
    if (refreshProgress(true)) {
      for (auto it = run_->workers.rbegin(); it != run_->workers.rend(); ++it) {
        (*it)->term = true;
        pause(timings().termWait);
      }
    }
    pump();
    if (run_ && !ending_) frm_.tLoad->start(timings().interval);
  } else {
    endOfRun();
  }
}

bool TProjectLoad::refreshProgress(bool check) {
  if (!run_) return false;
  const TLoadProgress p = run_->refresh(loadTickCount(), timings().interval / 1000.0);
  last_ = p;
  if (p.chartPoint) addSpeedPoint(p.speed);
  chartPointAdded_ = chartPointAdded_ || p.chartPoint;
  vgProgLoaded->setText(QString::number(p.loaded));
  vgProgDisc->setText(QString::number(p.discarded));
  vgProgSkip->setText(QString::number(p.skipped));
  vgProgTotal->setText(QString::number(p.processed()));
  vgProgAvgSpeed->setText(QString::number(p.averageSpeed));
  vgProgProcRun->setText(QString::number(p.running));
  vgProgProcFailed->setText(QString::number(p.stopped));
  vgProgTime->setText(qs(p.time));
  frm_.mLog->moveCursor(QTextCursor::End);
  if (QScrollBar* bar = frm_.mLog->verticalScrollBar()) bar->setValue(bar->maximum());
  setProgress(run_->settings.srcKind == "JSON File" ? p.bytes : p.processed());
  // Workers that have left their entries cannot be stopped any more: a
  // threshold reached by their last records stops nothing.
  if (!check || run_->readingWorkers() == 0) return false;
  const std::vector<std::string> lines = run_->thresholdLines(p);
  if (!lines.empty() && run_->thresholdEndsShort(p)) run_->stopEndsShort = true;
  for (const std::string& line : lines) logQuietly(line);
  return !lines.empty();
}

void TProjectLoad::endOfRun() {
  ending_ = true;
  const std::int64_t elapsed = (loadTickCount() - run_->startTime) / 1000;
  std::vector<std::string> closing = run_->summaryLines();
  refreshProgress(false);
  // A run shorter than the chart's first ticks still shows its speed.
  if (!chartPointAdded_) addSpeedPoint(last_.averageSpeed);
  for (const std::string& line : TLoadRun::totalLines(last_, elapsed)) closing.push_back(line);
  // A run that could not read all of its data, or could not write its log
  // or discard file, says so, and a batch run ends with exit code 1 for it.
  std::vector<std::string> shortLines = run_->shortLines();
  const auto filesLine = [this] {
    return "Load operation ended short: the log or discard file could not be written (" + filesFailure_ +
           ").";
  };
  if (!filesFailure_.empty()) shortLines.push_back(filesLine());
  bool endedShort = !shortLines.empty();
  // Records read and not stored (discarded, skipped) are no success either:
  // the run says how many, and a batch run ends with exit code 1 for them.
  if (!endedShort && last_.discarded + last_.skipped > 0)
    shortLines.push_back("Load operation completed with " + std::to_string(last_.discarded + last_.skipped) +
                         " rows/documents not stored (" + std::to_string(last_.discarded) + " discarded, " +
                         std::to_string(last_.skipped) + " skipped).");
  for (const std::string& line : shortLines) closing.push_back(line);
  for (const std::string& line : closing) logQuietly(line);
  const char* const kCompleted = "Processing successfully completed with exit code 0";
  if (batchMode && shortLines.empty()) logQuietly(kCompleted);
  // The closing lines, the last one too, may be what no longer fits in the
  // log: a summary cut off is no success either.
  if (!endedShort && !filesFailure_.empty()) {
    endedShort = true;
    shortLines.push_back(filesLine());
    closing.push_back(shortLines.back());
    logQuietly(closing.back());
  }
  const int exitCode = shortLines.empty() ? 0 : 1;
  if (batchMode) {
    closing.push_back(exitCode == 0   ? kCompleted
                      : endedShort ? "Processing ended short with exit code 1"
                                   : "Processing completed with rows/documents not stored, exit code 1");
    if (exitCode != 0) logQuietly(closing.back());
  }
  if (batchMode && exitCode != 0) {
    // The reason goes to standard error; without a log file the whole
    // summary does, or it would be nowhere.
    std::string text;
    if (logFailed_)
      for (const std::string& line : closing) text += line + "\n";
    else
      for (const std::string& line : shortLines) text += line + "\n";
    if (!logFailed_) text += closing.back() + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  pause(timings().endWait);
  closeFiles();
  setRunningLook(false);
  setProgressRowVisible(true);
  frm_.tLoad->stop();
  drainWorkers(false);
  pump();
  waitProg->setVisible(false);
  sbStatus->setText("Ready");
  peakMeter->setValue(0);
  chToolFinished->setText(stoppedByUser_ ? "Load operation stopped" : "Load operation finished");
  placeFinishedNote();
  chToolFinished->setVisible(true);
  busy_ = false;
  ready_ = false;
  ending_ = false;
  if (batchMode) frm_.frmMain().finishBatchRun(exitCode);
}

void TProjectLoad::placeFinishedNote() {
  // Near the top of the plot area, centred, a few pixels in from its edges.
  const QRectF plot = ch->plotArea();
  const QRectF text = chToolFinished->boundingRect();
  const qreal x = plot.left() + std::max<qreal>(4, (plot.width() - text.width()) / 2);
  chToolFinished->setPos(x, plot.top() + 4);  // the chart's own coordinates, as the plot area's
}

void TProjectLoad::actStopExecute() {
  // Nothing to stop before a run or once it ends.
  if (!busy_ || ending_) return;
  // A run still being started (the command stands in the main window's
  // menu meanwhile) takes the stop once its workers are started, as the
  // stop of a batch run does: asked once, it is never dropped.
  if ((!run_ || !ready_) && stopAsked_) return;
  if (!showMessage(TMessageKind::Question, "Are you sure to stop load operation?", &frm_)) return;
  if (!busy_ || ending_) return;  // the run ended while the question was open
  if (!run_ || !ready_) {
    stopAsked_ = true;
    return;
  }
  stopRun();
}

bool TProjectLoad::batchStopped() const { return batchMode && frm_.frmMain().batchStopAsked(); }

bool TProjectLoad::stopAsked() const { return stopAsked_ || batchStopped(); }

void TProjectLoad::batchStopRequested() {
  // A run still being built takes the stop once its workers are started.
  if (!run_ || !ready_ || ending_) return;
  stopRun();
}

void TProjectLoad::stopRun() {
  // The workers finished their entries while the question was open: there
  // is nothing left to stop, and the monitor ends the run.
  if (!run_ || ending_ || run_->readingWorkers() == 0) return;
  stoppedByUser_ = true;
  run_->stopEndsShort = true;
  frm_.tLoad->stop();
  logQuietly("Stopping loading threads...");
  pump();
  pause(timings().stopWait);
  if (!run_) return;
  for (auto& w : run_->workers) {
    w->term = true;
    pause(timings().termWait);
  }
  if (run_ && !ending_) frm_.tLoad->start(timings().interval);
}

// ------------------------------------------------------------------ progress bar and chart

bool TProjectLoad::progressRowVisible() const { return !vgProgProg->isHidden(); }

void TProjectLoad::setProgressRowVisible(bool visible) { progForm_->setRowVisible(vgProgProg, visible); }

void TProjectLoad::setProgressMaximum(std::int64_t maximum) {
  progMax_ = std::max<std::int64_t>(0, maximum);
  progScale_ = 1;
  while (progMax_ / progScale_ > INT_MAX) progScale_ *= 2;
  vgProgProg->setRange(0, static_cast<int>(progMax_ / progScale_));
  setProgress(progValue_);
}

void TProjectLoad::setProgress(std::int64_t value) {
  progValue_ = value;
  const std::int64_t shown = std::clamp<std::int64_t>(value / progScale_, 0, vgProgProg->maximum());
  vgProgProg->setValue(static_cast<int>(shown));
}

void TProjectLoad::addPoint(QLineSeries* series, double when, double value) {
  series->append(when, value);
  while (series->count() > kChartPoints) series->remove(0);
}

void TProjectLoad::addChartSeries(QLineSeries* series, int width) {
  // The theme colours a series as it is added, unless its pen was set
  // before: the width is set afterwards, on the themed pen.
  ch->addSeries(series);
  QPen pen = series->pen();
  pen.setWidth(width);
  series->setPen(pen);
  series->attachAxis(axisX_);
  series->attachAxis(axisY_);
}

void TProjectLoad::fitAxes() {
  double minX = 0, maxX = 0, maxY = 10;
  bool first = true;
  for (QAbstractSeries* s : ch->series()) {
    auto* line = qobject_cast<QLineSeries*>(s);
    if (!line) continue;
    for (const QPointF& p : line->points()) {
      if (first || p.x() < minX) minX = p.x();
      if (first || p.x() > maxX) maxX = p.x();
      maxY = std::max(maxY, p.y());
      first = false;
    }
  }
  if (first) return;
  axisX_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(minX)),
                   QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::max(maxX, minX + 1000))));
  axisY_->setRange(0, maxY * 1.1);
}

void TProjectLoad::resetLoadChart() {
  serTotSpeed->clear();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const int step = timings().interval;
  for (int k = kChartPoints - 1; k >= 0; --k) serTotSpeed->append(static_cast<double>(now - qint64{k} * step), 0);
  for (QAbstractSeries* s : ch->series())
    if (s != serTotSpeed) {
      ch->removeSeries(s);
      delete s;
    }
  if (run_ && run_->workers.size() <= static_cast<std::size_t>(kMaxWorkerSeries)) {
    for (const auto& w : run_->workers) {
      auto* series = new QLineSeries;
      series->setName(qs(w->name));
      series->setPointsVisible(false);
      series->setProperty("tag", QVariant::fromValue<qint64>(0));
      series->append(serTotSpeed->points());
      addChartSeries(series, 2);
    }
  }
  fitAxes();
  vgProgProg->setMinimum(0);
  setProgress(0);
}

void TProjectLoad::addSpeedPoint(std::int64_t speed) {
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  addPoint(serTotSpeed, now, static_cast<double>(speed));
  peakMeter->setMaximum(std::max<int>(peakMeter->maximum(), static_cast<int>(std::min<std::int64_t>(speed, INT_MAX))));
  peakMeter->setValue(static_cast<int>(std::clamp<std::int64_t>(speed, 0, INT_MAX)));
  if (run_) {
    const double seconds = timings().interval / 1000.0;
    for (const auto& w : run_->workers) {
      const std::int64_t processed = std::int64_t{w->currCnt} + w->currCntTotal + w->discCnt + w->discCntTotal +
                                     w->skipCnt + w->skipCntTotal;
      for (QAbstractSeries* s : ch->series()) {
        auto* line = qobject_cast<QLineSeries*>(s);
        if (!line || line == serTotSpeed || line->name() != qs(w->name)) continue;
        const qint64 tag = line->property("tag").toLongLong();
        const auto workerSpeed = static_cast<std::int64_t>((processed - tag) / seconds);
        line->setProperty("tag", QVariant::fromValue<qint64>(processed));
        addPoint(line, now, static_cast<double>(std::min(workerSpeed, speed)));
      }
    }
  }
  fitAxes();
}

void TProjectLoad::bClearLogClick() {
  if (busy_) return;
  if (!showMessage(TMessageKind::Question, "Are you sure to clear log?", &frm_)) return;
  frm_.mLog->clear();
  for (QLabel* l : {vgProgLoaded, vgProgDisc, vgProgSkip, vgProgTotal, vgProgAvgSpeed, vgProgProcRun, vgProgProcFailed})
    l->setText("0");
  vgProgTime->setText("00:00:00");
  chToolFinished->setVisible(false);
  for (QAbstractSeries* s : ch->series())
    if (s != serTotSpeed) {
      ch->removeSeries(s);
      delete s;
    }
  serTotSpeed->clear();
  setProgress(0);
  peakMeter->setValue(0);
}
