#pragma once

// The load control of a project window: the start, the monitor of the
// progress page (counter rows, speed chart, peak meter, waiting bar), the
// stop command, the log and discard sinks and "Clear log". The rules that
// need no window live in projects/core (LoadStart, RowCount, LoadRun).

#include <QObject>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "projects/core/LoadRun.h"
#include "projects/core/TLdThread.h"

class QGraphicsSimpleTextItem;
class QLabel;
class QProgressBar;
class QToolButton;
class QWidget;
class QFormLayout;
class TfrmProject;

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QDateTimeAxis;
class QValueAxis;
QT_END_NAMESPACE

class TProjectLoad : public QObject, public ILdHandOver {
  Q_OBJECT

 public:
  // Adds the monitor's widgets to the window's progress page and connects
  // the stop command and the monitor timer.
  explicit TProjectLoad(TfrmProject& frm);
  ~TProjectLoad() override;

  // The waits of a run in milliseconds; tests shorten them.
  struct TTimings {
    int initWait = 1000;    // after "Initializing..."
    int resumeWait = 500;   // after starting each worker
    int interval = 2000;    // the monitor timer
    int endWait = 1000;     // before the files are closed at the end of run
    int stopWait = 500;     // after "Stopping loading threads..."
    int termWait = 100;     // after each stop flag
  };
  static TTimings setTimings(const TTimings& timings);
  static const TTimings& timings();

  void actStartExecute();
  void actStopExecute();
  // The stop of a batch run asked from outside (SIGINT, SIGTERM): the stop
  // command without its question. A run still being started stops as soon
  // as its workers are.
  void batchStopRequested();
  void tLoadTimer();
  // Refreshes the progress page; with `check` also tests the thresholds.
  // True when a threshold was reached.
  bool refreshProgress(bool check);
  void resetLoadChart();
  void addSpeedPoint(std::int64_t speed);
  void bClearLogClick();
  // The failure of a start: an error dialog, or in batch mode the batch
  // lines in the log and the end of the process with exit code 1.
  void showMessageOrAbortBatch(const std::string& message);

  // The sinks: log lines to the memo and the log file, discarded documents
  // to the discard file. A failed write of a file raises to the caller.
  void log(const std::string& text);
  void disc(const std::string& text);
  // A worker's block handed over again after its write failed: the memo
  // shows only what follows its first `shown` bytes.
  void logAgain(const std::string& text, std::size_t shown) override;
  // As log, for the monitor's own lines: a failed write of the log file
  // does not stop the run's end.
  void logQuietly(const std::string& text);
  // A start line: the date and time, ": " and the text.
  void logStamped(const std::string& text);

  // True from the start of a run (its run phase) to its end of run.
  bool busy() const { return busy_; }
  TLoadRun* run() const { return run_.get(); }

  // ILdHandOver (the workers' synchronous calls into the main thread)
  void synchronize(const std::function<void()>& call) override;
  void addTotals(std::size_t entry, std::int64_t loaded, std::int64_t discarded,
                 std::int64_t skipped) override;
  void entryShort(std::size_t entry, bool certain, std::int64_t bytesRead) override;
  void entryStopped(std::size_t entry, std::int64_t bytesRead) override;
  void entryUnknown(std::size_t entry, std::int64_t records) override;
  void entryRows(std::size_t entry, std::int64_t rows) override;

  QWidget* vgProg = nullptr;
  QLabel* vgProgLoaded = nullptr;
  QLabel* vgProgDisc = nullptr;
  QLabel* vgProgSkip = nullptr;
  QLabel* vgProgTotal = nullptr;
  QLabel* vgProgAvgSpeed = nullptr;
  QLabel* vgProgProcRun = nullptr;
  QLabel* vgProgProcFailed = nullptr;
  QProgressBar* vgProgProg = nullptr;
  QLabel* vgProgTime = nullptr;
  QWidget* pLogHeader = nullptr;
  QToolButton* bClearLog = nullptr;
  QChartView* chView = nullptr;
  QChart* ch = nullptr;
  QLineSeries* serTotSpeed = nullptr;
  QGraphicsSimpleTextItem* chToolFinished = nullptr;
  QProgressBar* peakMeter = nullptr;
  QProgressBar* waitProg = nullptr;
  QLabel* sbStatus = nullptr;  // the status line: "Working...", "Ready", "Error encountered: ..."

  bool progressRowVisible() const;
  std::int64_t progressMaximum() const { return progMax_; }
  std::int64_t progressValue() const { return progValue_; }

 private:
  void buildProgressPage();
  // Lets window messages run for `ms` milliseconds.
  void pause(int ms);
  void pump();
  bool openRunFile(std::ofstream& file, std::string& fileName, const std::string& name, bool append,
                   const char* kind);
  bool openLogFile(const TLoadSettings& s);
  bool openDiscFile(const TLoadSettings& s);
  void closeFiles();
  // The start's failure: the message, then the window idle and enabled.
  void fail(const std::string& message);
  void runPhase(const TLoadSettings& settings);
  void runFailed(const std::string& message);
  void endOfRun();
  // The stop command once confirmed: every worker's stop flag.
  void stopRun();
  bool batchStopped() const;
  // A stop asked while the run is being started: the user's, or a batch
  // run's signal.
  bool stopAsked() const;
  void setRunningLook(bool running);
  void setProgress(std::int64_t value);
  void setProgressMaximum(std::int64_t maximum);
  void setProgressRowVisible(bool visible);
  void addPoint(QLineSeries* series, double when, double value);
  // Adds a series to the chart with the given line width, in the colour the
  // chart's theme gives it.
  void addChartSeries(QLineSeries* series, int width);
  // Puts the finished or stopped note inside the plot area.
  void placeFinishedNote();
  void fitAxes();
  void lock(bool enabled);
  // Stops the started workers and lets their last hand-overs run until each
  // has finished; with `dying` the hand-overs no longer reach the window.
  void drainWorkers(bool dying);

  TfrmProject& frm_;
  std::unique_ptr<TLoadRun> run_;
  bool busy_ = false;
  bool ready_ = false;   // the run phase reached the monitor start
  bool ending_ = false;  // the end of run is in progress
  bool stoppedByUser_ = false;  // the user's stop command was confirmed during the run
  bool stopAsked_ = false;      // the user's stop, confirmed while the run was being started
  bool chartPointAdded_ = false;  // the run has drawn a speed point
  std::atomic<bool> dying_{false};
  std::size_t started_ = 0;  // workers of the run started so far
  TLoadProgress last_;       // the counters of the last refresh
  std::ofstream logFile_, discFile_;
  // The first failed write of the run's log or discard file, and whether the
  // log file failed: the run then ends short, with its reason (and, without
  // a log, its summary) on standard error in batch mode.
  std::string filesFailure_;
  bool logFailed_ = false;
  // A file that could not be opened again after a failed write: what is
  // handed over for it later is lost too, and said to be.
  bool logShut_ = false, discShut_ = false;
  std::string logFileName_, discFileName_;
  std::int64_t progMax_ = 0, progValue_ = 0;
  int progScale_ = 1;
  QFormLayout* progForm_ = nullptr;
  QDateTimeAxis* axisX_ = nullptr;
  QValueAxis* axisY_ = nullptr;
};
