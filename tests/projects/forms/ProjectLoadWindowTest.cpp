// The project window's load: start, progress page, thresholds, stop, sinks
// and "Clear log", offscreen, with Oracle on the SQLite test driver and the
// Couchbase test cluster as target.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "ProjectFormsTestSupport.h"
#include "access/connect/Connectors.h"
#include "platform/net/TcpSocket.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/NestedOracleQuery.h"
#include "projects/core/ProjectConnections.h"
#include "projects/forms/TProjectLoad.h"
#include "projects/forms/TProjectOpener.h"
#include "shell/core/Settings.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/ShellFormsEnv.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"
#include "support/oracle/TSqliteOraDriver.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";

std::string couchbaseConnection() {
  return json{{"dbtype", "Couchbase"}, {"protocol", "http"}, {"host", "127.0.0.1"},
              {"port", rudo::test::peerPort("couchbase")},
              {"restport", std::stoi(rudo::test::peerValue("couchbase", "restport"))},
              {"user", ""}, {"password", ""}, {"proxyhost", ""}, {"proxyport", 0}, {"proxyuser", ""},
              {"proxypwd", ""}, {"proxyauthtype", "None"}}
      .dump();
}

class ProjectLoad : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    driver = std::make_shared<TSqliteOraDriver>(tmp.path());
    previousDriver = setOraDriver(driver);
    previousTimings = TProjectLoad::setTimings({0, 20, 100, 0, 0, 100});
    installProjectOpener();
    frm = std::make_unique<TfrmMain>();
    frm->exitProcess = [this](int code) { exitCodes.push_back(code); };
    frm->show();
    frm->actNewProject->trigger();
    w = project_forms_test::projectWindows(*frm).back();
    answer = true;
  }
  void TearDown() override {
    if (w && w->load->busy()) {
      w->load->actStopExecute();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !w->load->busy(); }, 30000));
    }
    frm.reset();
    setProjectOpenerFactory({});
    TProjectLoad::setTimings(previousTimings);
    setOraDriver(previousDriver);
    ShellFormsEnv::TearDown();
  }

  void exec(const std::string& sql) {
    auto session = openOracleSession(kOracle, false);
    TOraQuery q(session.get());
    q.setSQL(sql);
    q.ExecSQL();
  }
  void rows(int count) {
    exec("create table t (id number(10), name varchar2(20))");
    exec(std::string("insert into t (id, name) with recursive c(x) as (select 1 union all select x + 1 from "
                     "c where x < ")
             .append(std::to_string(count)) +
         ") select x, 'n' || x from c");
  }
  // An Oracle project over table t; target a JSON file, or the Couchbase bucket.
  void oracleProject(const std::string& query, bool couchbase, int degree = 1) {
    ProjectModel& p = w->project;
    p.setValue("vgGeneralSourceDBType", "Oracle");
    p.setValue("vgGeneralSourceConn", kOracle);
    p.setValue("vgGeneralTargetDegree", std::to_string(degree));
    p.setValue("vgGeneralSourceFetchLimit", "100");
    p.setValue("vgGeneralLogFile", logFile());
    p.setValue("vgGeneralDiscFile", discFile());
    GridRow* ds = p.ds().addRow();
    p.ds().setValue(ds, tlDSName, Variant(std::string("ORD")));
    p.ds().setValue(ds, tlDSJSON, Variant(json{{"query", query}}.dump()));
    if (couchbase) {
      p.setValue("vgGeneralTargetDBType", "Couchbase");
      p.setValue("vgGeneralTargetConn", couchbaseConnection());
      GridRow* dt = p.dt().addRow();
      p.dt().setValue(dt, tlDTName, Variant(std::string("Bucket")));
      p.dt().setValue(dt, tlDTTarget, Variant(std::string("default")));
      GridRow* top = p.map().addRow();
      p.map().setValue(top, tlMapTarget, Variant(std::string("Bucket")));
      p.map().setValue(top, tlMapSource, Variant(std::string("ORD")));
      GridRow* id = p.map().addRow(top);
      p.map().setValue(id, tlMapTarget, Variant(std::string("id")));
      p.map().setValue(id, tlMapSource, Variant(std::string("ORD.KEY")));
      p.map().setValue(id, tlMapType, Variant(std::string("String")));
    } else {
      p.setValue("vgGeneralTargetDBType", "JSON File");
      p.setValue("vgGeneralTargetConn", outFile());
      setJsonFileRow(p.dt(), outFile());
      GridRow* top = p.map().addRow();
      p.map().setValue(top, tlMapTarget, Variant(std::string("JSON File")));
      p.map().setValue(top, tlMapSource, Variant(std::string("ORD")));
    }
  }
  std::string logFile() const { return (tmp.path() / "run.log").string(); }
  std::string discFile() const { return (tmp.path() / "run.disc").string(); }
  std::string outFile() const { return (tmp.path() / "out.json").string(); }
  std::string keyQuery() const {
    return std::string("select 'w").append(std::to_string(::getpid())) +
           "_' || id as key, name from t order by id";
  }
  QStringList memo() const { return w->mLog->toPlainText().split('\n'); }
  // The memo's lines without their date and time.
  QStringList plainLines() const {
    QStringList out;
    for (const QString& l : memo()) {
      const int at = l.indexOf(": ");
      out << (l.size() > 2 && l[0].isDigit() && at >= 0 ? l.mid(at + 2) : l);
    }
    return out;
  }
  bool waitForEnd(int ms = 60000) { return QTest::qWaitFor([&] { return !w->load->busy(); }, ms); }
  QStringList errors() const { return project_forms_test::errorTexts(messages); }
  std::string shown() const { return errors().join("\n").toStdString(); }

  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previousDriver;
  TProjectLoad::TTimings previousTimings;
  std::unique_ptr<TfrmMain> frm;
  TfrmProject* w = nullptr;
  std::vector<int> exitCodes;
};

TEST_F(ProjectLoad, AJsonFileRunFromStartToSummary) {
  rows(25);
  oracleProject("select * from t order by id", false, 4);
  // Degree 4 with a JSON-file side: refused before anything is touched.
  w->mLog->setPlainText("earlier run");
  w->actStartExecute();
  EXPECT_EQ(errors(), QStringList{"Parallel processing is not yet supported for sources or targets with type \"JSON "
                                  "File\"."});
  EXPECT_FALSE(fs::exists(logFile()));
  // No to the question touches nothing either.
  messages.clear();
  w->project.setValue("vgGeneralTargetDegree", "1");
  answer = false;
  w->actStartExecute();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Are you sure to start load operation?");
  EXPECT_EQ(w->mLog->toPlainText(), "earlier run");
  EXPECT_FALSE(fs::exists(logFile()));
  EXPECT_FALSE(fs::exists(discFile()));
  EXPECT_EQ(w->load->run(), nullptr);

  answer = true;
  std::ofstream(logFile()) << "kept line\r\n";
  // The monitor's ticks far apart, so that the run is over before the
  // chart's third tick however busy the machine is.
  TProjectLoad::TTimings slowTicks = TProjectLoad::timings();
  slowTicks.interval = 2000;
  TProjectLoad::setTimings(slowTicks);
  w->actStartExecute();
  // The run phase has started the worker: the window refuses to close.
  ASSERT_TRUE(w->load->busy());
  EXPECT_FALSE(w->actStart->isEnabled());
  EXPECT_TRUE(w->actStop->isEnabled());
  EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsGeneral)));
  EXPECT_FALSE(w->load->pLogHeader->isEnabled());
  ASSERT_EQ(w->load->run()->workers.size(), 1u);
  EXPECT_EQ(w->load->run()->workers[0]->threadCount, 1);
  EXPECT_EQ(w->load->progressMaximum(), 25);
  messages.clear();
  EXPECT_FALSE(w->closeProject());
  EXPECT_EQ(errors(), QStringList{"Unable to close this window because load operation is still in progress."});
  ASSERT_TRUE(waitForEnd());

  const QStringList lines = plainLines();
  for (const char* expected :
       {"Initializing...", "Initializing loading threads...", "Initializing data sources...",
        "Calculating rows/documents number for data sources...", "Root data source ORD returns 25 rows/documents.",
        "Initializing data targets...", "Initializing data mapping...", "Start initializing of Thread#1",
        "Initializing of Thread#1 completed.", "Starting thread Thread#1...", "Load operation finished.",
        "ORD -> JSON File total loaded documents 25", "ORD -> JSON File total processed documents 25",
        "Total loaded rows/documents 25", "Total processed rows/documents 25"})
    EXPECT_TRUE(lines.contains(expected)) << expected << "\n" << lines.join("\n").toStdString();
  EXPECT_FALSE(lines.contains("earlier run"));
  EXPECT_FALSE(lines.contains("Processing successfully completed with exit code 0"));  // batch mode only
  bool workerLine = false;
  for (const QString& l : lines) workerLine |= l.startsWith("Thread#1: Loaded 25 documents.");
  EXPECT_TRUE(workerLine);
  EXPECT_EQ(w->load->vgProgLoaded->text(), "25");
  EXPECT_EQ(w->load->vgProgTotal->text(), "25");
  EXPECT_EQ(w->load->progressValue(), 25);
  EXPECT_EQ(w->load->sbStatus->text(), "Ready");
  EXPECT_TRUE(w->load->chToolFinished->isVisible());
  EXPECT_EQ(w->load->chToolFinished->text(), "Load operation finished");
  // A run over before the chart's third tick still draws its speed, and the
  // speed row holds the run's average.
  EXPECT_GT(w->load->serTotSpeed->points().constLast().y(), 0);
  EXPECT_GT(w->load->vgProgAvgSpeed->text().toLongLong(), 0);
  // Every series has a colour of its own from the chart's theme.
  ASSERT_EQ(w->load->ch->series().size(), 2);
  const QColor overall = w->load->serTotSpeed->pen().color();
  const QColor worker = qobject_cast<QLineSeries*>(w->load->ch->series().at(1))->pen().color();
  EXPECT_NE(overall, worker);
  EXPECT_NE(overall, QColor(Qt::black));
  EXPECT_NE(worker, QColor(Qt::black));
  EXPECT_EQ(w->load->serTotSpeed->pen().width(), 3);
  EXPECT_TRUE(w->actStart->isEnabled());
  EXPECT_FALSE(w->actStop->isEnabled());
  EXPECT_TRUE(w->pc->isTabVisible(w->pc->indexOf(w->tsGeneral)));
  // The log file was appended to and holds every memo line.
  const std::string log = fileText(logFile());
  EXPECT_EQ(log.rfind("kept line\r\n", 0), 0u);
  for (const QString& l : memo()) EXPECT_NE(log.find(l.toStdString()), std::string::npos) << l.toStdString();
  EXPECT_NE(fileText(outFile()).find("\"n25\""), std::string::npos);

  // "Clear log" resets the memo, the rows and the chart.
  messages.clear();
  w->load->bClearLog->click();
  EXPECT_EQ(messages.at(0).second, "Are you sure to clear log?");
  EXPECT_TRUE(w->mLog->toPlainText().isEmpty());
  EXPECT_EQ(w->load->vgProgLoaded->text(), "0");
  EXPECT_EQ(w->load->vgProgTime->text(), "00:00:00");
  EXPECT_EQ(w->load->serTotSpeed->count(), 0);
  EXPECT_EQ(w->load->ch->series().size(), 1);
  EXPECT_FALSE(w->load->chToolFinished->isVisible());
  EXPECT_EQ(w->load->peakMeter->value(), 0);
}

TEST_F(ProjectLoad, ChecksOfAnOracleSourceAndACountThatFails) {
  rows(10);
  oracleProject("select * from t", true, 2);
  w->actStartExecute();
  EXPECT_EQ(errors(), QStringList{"Root data source \"ORD\" does not have ORDER BY clause. This clause is required "
                                  "for root data sources when parallel degree > 1 "})
      << shown();
  EXPECT_FALSE(w->load->busy());
  EXPECT_TRUE(w->isEnabled());
  // A data source the mapping names without a query.
  messages.clear();
  GridRow* nested = w->project.map().addRow(w->project.map().topRow(0));
  w->project.map().setValue(nested, tlMapTarget, Variant(std::string("items")));
  w->project.map().setValue(nested, tlMapSource, Variant(std::string("X")));
  w->project.map().setValue(nested, tlMapType, Variant(std::string("Data Source (JSON List)")));
  w->actStartExecute();
  EXPECT_EQ(errors(), QStringList{"Data source \"X\" is not found or not defined."});
  w->project.map().freeRow(nested);

  // A count that fails ends the run phase: the window is idle again.
  messages.clear();
  w->project.setValue("vgGeneralTargetDegree", "1");
  w->project.ds().setValue(w->project.ds().topRow(0), tlDSJSON, Variant(std::string(R"({"query":"select * frm t"})")));
  w->actStartExecute();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].startsWith("Data source ORD caused the following error: ")) << errors()[0].toStdString();
  EXPECT_TRUE(w->load->sbStatus->text().startsWith("Error encountered: Data source ORD"));
  EXPECT_EQ(w->load->run(), nullptr);
  EXPECT_FALSE(w->load->busy());
  EXPECT_TRUE(w->actStart->isEnabled());
  EXPECT_FALSE(w->actStop->isEnabled());
  EXPECT_TRUE(w->pc->isTabVisible(w->pc->indexOf(w->tsMap)));
  w->changed = false;
  EXPECT_TRUE(w->closeProject());
  w = nullptr;
}

// The run finds its data sources by name, blanks around it and letter case
// aside: a second row of such a name is refused before anything is touched,
// rather than one of the two being read for the other.
TEST_F(ProjectLoad, ADataSourceNameTwoRowsShareIsRefusedAtTheStart) {
  rows(3);
  oracleProject("select * from t order by id", false);
  answer = true;
  const struct {
    std::string twin;
    QString error;
  } cases[] = {
      {"ord ", "More than one data source is named \"ord\"."},
      {"\tORD", "More than one data source is named \"ORD\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.twin);
    messages.clear();
    GridRow* twin = w->project.ds().addRow();
    w->project.ds().setValue(twin, tlDSName, Variant(c.twin));
    w->project.ds().setValue(twin, tlDSJSON, Variant(json{{"query", "select * from t where id = 1"}}.dump()));
    w->actStartExecute();
    EXPECT_EQ(errors(), QStringList{c.error}) << shown();
    EXPECT_EQ(w->load->run(), nullptr);
    EXPECT_FALSE(w->load->busy());
    EXPECT_FALSE(fs::exists(outFile()));
    w->project.ds().freeRow(twin);
  }
}

TEST_F(ProjectLoad, ALoadThresholdStopsTheSecondWorkerThenTheFirst) {
  rows(20000);
  oracleProject(keyQuery(), true, 2);
  w->project.setValue("vgGeneralLoadNum", "1000");
  w->actStartExecute();
  ASSERT_TRUE(w->load->busy()) << errors().join("\n").toStdString();
  ASSERT_EQ(w->load->run()->workers.size(), 2u);
  EXPECT_EQ(w->load->run()->workers[1]->threadCount, 2);
  ASSERT_TRUE(waitForEnd());
  const QStringList lines = plainLines();
  const int reached = lines.indexOf("Reached threshold of 1000 rows/documents to load.");
  ASSERT_GE(reached, 0) << lines.join("\n").toStdString();
  EXPECT_EQ(lines.value(reached + 1), "Stopping loading threads...");
  int second = -1, first = -1;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith("Thread#2: Cancelled loading") && second < 0) second = i;
    if (lines[i].startsWith("Thread#1: Cancelled loading") && first < 0) first = i;
  }
  ASSERT_GE(second, 0) << lines.join("\n").toStdString();
  ASSERT_GE(first, 0) << lines.join("\n").toStdString();
  EXPECT_LT(second, first);
  EXPECT_LT(w->load->vgProgLoaded->text().toLongLong(), 20000);
  EXPECT_GE(w->load->vgProgLoaded->text().toLongLong(), 1000);
}

TEST_F(ProjectLoad, StopCommandAndTheMemosTenThousandLines) {
  // Before any run the stop command does nothing, not even ask.
  w->load->actStopExecute();
  EXPECT_TRUE(messages.empty());

  rows(20000);
  oracleProject(keyQuery(), true, 1);
  w->actStartExecute();
  ASSERT_TRUE(w->load->busy()) << errors().join("\n").toStdString();
  for (int i = 1; i <= 10005; ++i) w->load->log(std::string("memo line ").append(std::to_string(i)));
  EXPECT_EQ(w->mLog->blockCount(), 10000);
  messages.clear();
  answer = false;
  w->load->actStopExecute();
  EXPECT_EQ(messages.at(0).second, "Are you sure to stop load operation?");
  EXPECT_FALSE(w->load->run()->workers[0]->term);
  answer = true;
  // A close request while the stop waits (the monitor is off then) is refused too.
  TProjectLoad::TTimings slowStop = TProjectLoad::timings();
  slowStop.stopWait = 300;
  TProjectLoad::setTimings(slowStop);
  bool closedDuringStop = true;
  // Asked at the stop's first event-loop turn after its line, not at a fixed
  // time that a busy machine can put after the stop's end.
  bool stopSaid = false;
  const QMetaObject::Connection said = QObject::connect(w->mLog, &QPlainTextEdit::textChanged, [&] {
    stopSaid = stopSaid || w->mLog->document()->lastBlock().text().endsWith("Stopping loading threads...");
  });
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, w, [&] {
    if (!stopSaid) return;
    closer.stop();
    closedDuringStop = w->closeProject();
  });
  closer.start(0);
  w->load->actStopExecute();
  QObject::disconnect(said);
  EXPECT_TRUE(stopSaid && !closer.isActive()) << "no close was asked during the stop";
  closer.stop();
  EXPECT_FALSE(closedDuringStop);
  EXPECT_TRUE(w->load->run() == nullptr || w->load->run()->workers[0]->term);
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(plainLines().contains("Stopping loading threads..."));
  EXPECT_EQ(w->load->chToolFinished->text(), "Load operation stopped");
  // The note stands inside the plot area (clear of the title and the axes'
  // labels, which lie outside it) at the main window's usual sizes.
  for (const QSize size : {QSize(1024, 768), QSize(800, 600)}) {
    frm->resize(size);
    QTest::qWait(50);
    const QRectF plot = w->load->ch->plotArea();
    const QRectF note = w->load->chToolFinished->mapRectToParent(w->load->chToolFinished->boundingRect());
    EXPECT_TRUE(w->load->chView->isVisible());
    EXPECT_TRUE(plot.contains(note)) << size.width() << ": note at " << note.x() << "," << note.y() << " "
                                     << note.width() << "x" << note.height() << ", plot at " << plot.x() << ","
                                     << plot.y() << " " << plot.width() << "x" << plot.height();
  }
  EXPECT_LT(w->load->vgProgLoaded->text().toLongLong(), 20000);
  const std::string log = fileText(logFile());
  // The user's stop leaves rows unread: the run ends short and says how many.
  EXPECT_NE(log.find(" of 20000 rows/documents, "), std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_NE(log.find("Load operation ended short: not every record was read for "), std::string::npos);
  EXPECT_NE(log.find("memo line 1\r\n"), std::string::npos);  // the file keeps every line
  EXPECT_NE(log.find("memo line 10005\r\n"), std::string::npos);
  EXPECT_FALSE(w->mLog->toPlainText().contains("memo line 1\n"));
  w->changed = false;
  EXPECT_TRUE(w->closeProject());
  w = nullptr;
}

// The Oracle source stops answering in the middle of the run: the user's
// Stop ends the run all the same (the window can close again), with the rows
// read before the held fetch loaded and counted, as the JSON file holds
// them, and the rest told as not read.
TEST_F(ProjectLoad, AStopWhileTheOracleSourceDoesNotAnswerEndsTheRun) {
  rows(3000);
  oracleProject("select * from t order by id", false);
  w->project.setValue("vgGeneralSourceFetchLimit", "10");
  w->actStartExecute();
  ASSERT_TRUE(w->load->busy()) << shown();
  // Rows reach the file; then every call of the server waits.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return fileText(outFile()).find("\":\"n") != std::string::npos; }, 60000));
  driver->hold();
  ASSERT_TRUE(QTest::qWaitFor([&] { return driver->heldCalls() == 1; }, 60000)) << "no fetch was held";
  messages.clear();
  w->load->actStopExecute();
  const bool ended = waitForEnd(30000);
  driver->release();  // a run the stop did not end goes on to its end
  ASSERT_TRUE(ended) << "the stop did not end the run while the source did not answer";
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(w->load->chToolFinished->text(), "Load operation stopped");
  const std::string written = fileText(outFile());
  std::int64_t records = 0;
  for (std::size_t at = written.find("\":\"n"); at != std::string::npos; at = written.find("\":\"n", at + 1))
    ++records;
  EXPECT_GT(records, 0);
  EXPECT_LT(records, 3000);
  EXPECT_EQ(w->load->vgProgLoaded->text().toLongLong(), records);
  EXPECT_EQ(w->load->vgProgDisc->text(), "0");
  EXPECT_EQ(w->load->vgProgSkip->text(), "0");
  const QStringList lines = plainLines();
  EXPECT_TRUE(lines.contains("ORD -> JSON File total loaded documents " + QString::number(records)))
      << lines.join("\n").toStdString();
  for (const QString& line : lines)
    EXPECT_FALSE(line.contains("The source cannot be read further")) << line.toStdString();
  const std::string log = fileText(logFile());
  EXPECT_NE(log.find(" of 3000 rows/documents, "), std::string::npos)
      << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  w->changed = false;
  EXPECT_TRUE(w->closeProject());
  w = nullptr;
}

TEST_F(ProjectLoad, AStopPickedWhileTheRunIsStartedStopsItOnceItsWorkersAre) {
  // The stop command stands in the main window's "Action" menu, which takes
  // input while the project window starts its run (the window itself is
  // disabled then).
  rows(20000);
  const struct {
    const char* what;
    const char* pickedAt;  // the start's line after which the stop is picked
    bool anyRead;          // a worker was running when the stop was picked
  } cases[] = {
      {"before any worker exists", "Initializing loading threads...", false},
      {"between the starts of two workers", "Starting thread Thread#2...", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frm->actNewProject->trigger();
    w = project_forms_test::projectWindows(*frm).back();
    oracleProject(keyQuery(), true, 2);
    QAction* stop = nullptr;
    for (QAction* a : frm->Action1->actions())
      if (a == w->actStop) stop = a;
    ASSERT_NE(stop, nullptr);
    bool picked = false, offered = false;
    const QMetaObject::Connection pick = QObject::connect(w->mLog, &QPlainTextEdit::textChanged, w, [&] {
      if (picked || !w->mLog->toPlainText().contains(c.pickedAt)) return;
      picked = true;
      QTimer::singleShot(0, w, [&] {
        offered = stop->isEnabled() && stop->isVisible();
        stop->trigger();
      });
    });
    messages.clear();
    answer = true;
    w->actStartExecute();
    ASSERT_TRUE(waitForEnd()) << shown();
    QObject::disconnect(pick);
    ASSERT_TRUE(picked);
    EXPECT_TRUE(offered);
    QStringList asked;
    for (const auto& m : messages) asked << m.second;
    EXPECT_TRUE(asked.contains("Are you sure to stop load operation?")) << asked.join("\n").toStdString();
    const QStringList lines = plainLines();
    EXPECT_TRUE(lines.contains("Stopping loading threads...")) << lines.join("\n").toStdString();
    EXPECT_EQ(w->load->chToolFinished->text(), "Load operation stopped");
    const std::int64_t loaded = w->load->vgProgLoaded->text().toLongLong();
    EXPECT_LT(loaded, 20000);
    if (!c.anyRead) {
      EXPECT_EQ(loaded, 0);
    }
    // The second worker, started after the stop, read nothing.
    for (const QString& l : lines) {
      if (l.startsWith("Thread#2: Loaded ")) {
        EXPECT_EQ(l, "Thread#2: Loaded 0 documents.");
      }
    }
    const std::string log = fileText(logFile());
    EXPECT_NE(log.find("Load operation ended short: not every record was read for "), std::string::npos)
        << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    w->changed = false;
    EXPECT_TRUE(w->closeProject());
    w = nullptr;
    fs::remove(logFile());
    fs::remove(discFile());
  }
}

TEST_F(ProjectLoad, NestedOracleDataSourcesBuiltWithPlSql) {
  exec("create table orders (id number(10), name varchar2(20))");
  exec("insert into orders values (1, 'one'), (2, 'two')");
  exec("create table items (order_id number(10), sku varchar2(20))");
  exec("insert into items values (1, 'a'), (1, 'b')");
  oracleProject("select id, name from orders order by id", false, 1);
  ProjectModel& p = w->project;
  p.setValue("vgGeneralNestedPLSQL", "True");
  GridRow* ds = p.ds().addRow();
  p.ds().setValue(ds, tlDSName, Variant(std::string("ITEMS")));
  p.ds().setValue(ds, tlDSJSON, Variant(std::string(R"({"query":"select sku from items where order_id = :ID"})")));
  GridRow* top = p.map().topRow(0);
  p.map().setValue(top, tlMapType, Variant(std::string("Data Source (JSON List)")));
  auto attr = [&](GridRow* parent, const char* target, const char* source, const char* type) {
    GridRow* a = p.map().addRow(parent);
    p.map().setValue(a, tlMapTarget, Variant(std::string(target)));
    p.map().setValue(a, tlMapSource, Variant(std::string(source)));
    p.map().setValue(a, tlMapType, Variant(std::string(type)));
    return a;
  };
  attr(top, "id", "ORD.ID", "Number");
  attr(attr(top, "items", "ITEMS", "Data Source (JSON List)"), "sku", "ITEMS.SKU", "String");

  // No server function and no script beside the test program: refused.
  w->actStartExecute();
  ASSERT_EQ(errors().size(), 1) << shown();
  EXPECT_TRUE(errors()[0].startsWith("Unable to find ")) << shown();
  EXPECT_TRUE(errors()[0].endsWith("sql/getJsonFromSQL.sql")) << shown();
  EXPECT_FALSE(w->load->busy());

  // Installed from the program's script: the run builds the combined query.
  messages.clear();
  ASSERT_EQ(checkJsonFunction(kOracle, false, nullptr, jsonFunctionScriptPath(rudo::test::sourceDir().string())), "");
  w->actStartExecute();
  ASSERT_TRUE(waitForEnd()) << shown();
  EXPECT_TRUE(errors().isEmpty()) << shown();
  EXPECT_TRUE(plainLines().contains("Building Oracle data sources...")) << plainLines().join("\n").toStdString();
  std::string out = fileText(outFile());
  std::erase_if(out, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  EXPECT_NE(out.find(R"("id":1,"items":[{"sku":"a"},{"sku":"b"}])"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("id":2,"items":[])"), std::string::npos) << out;
}

TEST_F(ProjectLoad, ALogFileThatCannotBeWrittenEndsTheRunPhase) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  rows(3);
  oracleProject("select * from t order by id", false, 1);
  w->project.setValue("vgGeneralLogFile", "/dev/full");
  w->actStartExecute();
  ASSERT_EQ(errors().size(), 1) << shown();
  EXPECT_TRUE(errors()[0].startsWith("Unable to write log file /dev/full: ")) << shown();
  EXPECT_FALSE(w->load->busy());
  EXPECT_EQ(w->load->run(), nullptr);
  EXPECT_TRUE(w->actStart->isEnabled());
  EXPECT_TRUE(w->isEnabled());
}

// A worker's lines whose write to the log failed (the disk full for a
// moment) stay with the worker and go to the file again at its next
// hand-over; the memo, which showed them at the first, shows them once.
TEST_F(ProjectLoad, LinesWrittenAgainAfterAFailedLogWriteAreShownOnce) {
  if (!fs::exists("/dev/full") || !fs::exists("/proc/self/fd"))
    GTEST_SKIP() << "no /dev/full or /proc/self/fd";
  rows(30);
  oracleProject("select * from t order by id", false, 1);
  // The log file's descriptor turned to a full device as the worker's
  // "Loading" line reaches the memo, before it is written; the file opened
  // again after the failed write is the log file itself.
  const fs::path log = fs::canonical(fs::path(logFile()).parent_path()) / fs::path(logFile()).filename();
  const auto fillTheLog = [&] {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(entry.path(), ec) != log) continue;
      const int full = ::open("/dev/full", O_WRONLY);
      ASSERT_GE(full, 0);
      ASSERT_GE(::dup2(full, std::stoi(entry.path().filename().string())), 0);
      ::close(full);
      return;
    }
    ADD_FAILURE() << "the log file is not open";
  };
  bool filled = false;
  const QMetaObject::Connection hook = QObject::connect(w->mLog, &QPlainTextEdit::textChanged, w, [&] {
    if (filled || !w->mLog->toPlainText().contains("Thread#1: Loading ORD -> JSON File")) return;
    filled = true;
    fillTheLog();
  });
  w->actStartExecute();
  ASSERT_TRUE(waitForEnd()) << shown();
  QObject::disconnect(hook);
  ASSERT_TRUE(filled);

  const QStringList lines = plainLines();
  EXPECT_EQ(lines.count("Thread#1: Loading ORD -> JSON File"), 1) << lines.join("\n").toStdString();
  // No line of the worker twice (each carries its time).
  QStringList workerLines;
  for (const QString& l : memo())
    if (l.contains(": Thread#1: ")) workerLines << l;
  EXPECT_EQ(workerLines.removeDuplicates(), 0) << lines.join("\n").toStdString();
  bool failureShown = false;
  for (const QString& l : lines)
    failureShown |= l.contains("Unable to write log file " + QString::fromStdString(logFile()));
  EXPECT_TRUE(failureShown) << lines.join("\n").toStdString();
  // The file holds the line written again, once.
  const std::string text = fileText(logFile());
  const std::string loading = "Thread#1: Loading ORD -> JSON File";
  const std::size_t at = text.find(loading);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(loading, at + 1), std::string::npos) << text;
}

// A log or discard file that is a named pipe would keep the run waiting
// for a reader: the run is refused, saying why.
TEST_F(ProjectLoad, ALogOrDiscardFileThatIsANamedPipeIsRefused) {
  rows(3);
  oracleProject("select * from t order by id", false, 1);
  const std::string pipe = (tmp.path() / "pipe.log").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const char* setting : {"vgGeneralLogFile", "vgGeneralDiscFile"}) {
    SCOPED_TRACE(setting);
    messages.clear();
    w->project.setValue("vgGeneralLogFile", "");
    w->project.setValue("vgGeneralDiscFile", "");
    w->project.setValue(setting, pipe);
    w->actStartExecute();
    ASSERT_EQ(errors().size(), 1) << shown();
    EXPECT_EQ(errors()[0].toStdString(), std::string("Unable to open ") +
                                             (setting == std::string("vgGeneralLogFile") ? "log" : "discard") +
                                             " file " + pipe + ": it is a named pipe, not a file.");
    EXPECT_FALSE(w->load->busy());
    EXPECT_EQ(w->load->run(), nullptr);
    EXPECT_TRUE(w->actStart->isEnabled());
    EXPECT_TRUE(w->isEnabled());
  }
}

// A log file that another program replaces by a named pipe while the run
// opens it: what the name holds when it is opened decides. The name holds a
// file and a named pipe in turn, as fast as they can be put there (the
// discard file is a folder, so that no run starts); every start ends at
// once, refusing the pipe or the folder, and none holds the window waiting
// for a reader of the pipe.
TEST_F(ProjectLoad, ALogFileReplacedByANamedPipeWhileItIsOpenedIsRefusedWithoutWaiting) {
  rows(3);
  oracleProject("select * from t order by id", false, 1);
  const fs::path file = tmp.path() / "file.log", pipe = tmp.path() / "pipe", log = tmp.path() / "run.log",
                 put = tmp.path() / "put.log", folder = tmp.path() / "folder";
  { std::ofstream{file}; }
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_hard_link(file, log);
  fs::create_directory(folder);
  w->project.setValue("vgGeneralLogFile", log.string());
  w->project.setValue("vgGeneralDiscFile", folder.string());
  std::atomic<bool> swapping{true};
  std::thread swapper([&] {
    for (bool asPipe = true; swapping; asPipe = !asPipe) {
      ::unlink(put.c_str());
      if (::link((asPipe ? pipe : file).c_str(), put.c_str()) == 0) ::rename(put.c_str(), log.c_str());
    }
  });
  // A start that waits is let go by a reader of the pipe (it stays under
  // its own name), kept open to the end so that nothing written there fails.
  std::atomic<bool> starting{false}, waited{false}, watching{true};
  std::atomic<std::int64_t> starts{0};
  std::thread watchdog([&] {
    std::int64_t seen = -1;
    auto since = std::chrono::steady_clock::now();
    while (watching) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!starting || starts != seen) {
        seen = starts;
        since = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - since < std::chrono::seconds(10) || waited) continue;
      waited = true;
      ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    }
  });
  const std::string pipeRefused =
                        "Unable to open log file " + log.string() + ": it is a named pipe, not a file.",
                    folderRefused =
                        "Unable to open discard file " + folder.string() + ": it is a folder, not a file.",
                    pipeFailed = "Unable to open log file " + log.string() + " because of the error " +
                                 std::strerror(ENXIO) +
                                 " Please ensure that this file is not used by other processes.";
  int opened = 0, refused = 0;
  // Fifty starts, and on until both outcomes were seen.
  const auto start = std::chrono::steady_clock::now();
  for (const auto took = [&start] { return std::chrono::steady_clock::now() - start; };
       !waited && (starts < 50 || ((opened == 0 || refused == 0) && took() < std::chrono::seconds(60)));) {
    messages.clear();
    starting = true;
    w->actStartExecute();
    starting = false;
    ++starts;
    ASSERT_EQ(errors().size(), 1) << shown();
    // The pipe refused by its kind, or by the error its open met (no
    // reader) when the name held the file again by the time it was looked at.
    if (errors()[0].toStdString() == pipeRefused || errors()[0].toStdString() == pipeFailed) {
      ++refused;
    } else {
      EXPECT_EQ(errors()[0].toStdString(), folderRefused);
      ++opened;
    }
    EXPECT_FALSE(w->load->busy());
  }
  watching = false;
  watchdog.join();
  swapping = false;
  swapper.join();
  EXPECT_FALSE(waited) << "a start waited for a reader of the named pipe after " << opened + refused
                       << " starts";
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(ProjectLoad, BatchFailureLogsTheBatchLinesAndEndsWithExitCodeOne) {
  rows(3);
  oracleProject("select * from t order by id", true, 1);
  w->projectFile = (tmp.path() / "p.kvx").string();
  GridRow* top = w->project.map().addRow();
  w->project.map().setValue(top, tlMapTarget, Variant(std::string("Nowhere")));
  batchMode = true;
  w->actStartExecute();
  EXPECT_EQ(exitCodes, std::vector<int>{1});
  const std::string log = fileText(logFile());
  EXPECT_NE(log.find("Batch execution error for project " + w->projectFile +
                     ": Unable to find data target: Nowhere\r\nTerminating processing with exit code 1\r\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(discFile()));  // opened (and emptied) before the checks in batch mode
  batchMode = false;
  w = nullptr;  // closed with the main window
}

// Oracle rows added or removed between the count of the start and the read,
// and a source not counted whose first entry has fewer blocks than workers:
// every row there is when the workers read is stored once in the Couchbase
// bucket, in the project window and in a batch run, and the counters, the
// summary and the exit code say the run succeeded. (A worker whose share
// of an entry held no row used to end its run: the run ended short for
// rows that were no longer there, or, uncounted, its blocks of the next
// entry were left unread without a word.)
TEST_F(ProjectLoad, RowsChangedAfterTheCountAreLoadedOnceAndTheRunSucceeds) {
  const std::string pid = std::to_string(::getpid());
  // The bucket's value under the key, or nothing.
  const auto bucketValue = [](const std::string& key) -> std::optional<std::string> {
    TcpSocket data;
    data.connect("127.0.0.1", std::stoi(rudo::test::peerValue("couchbase", "dataport")), 5000);
    data.writeAll("get " + key + "\r\n");
    const std::string head = data.readLine();
    if (head == "END") return std::nullopt;
    const std::string value = data.readLine();
    EXPECT_EQ(data.readLine(), "END");
    return value;
  };
  const auto table = [&](const std::string& name, int count) {
    exec("create table " + name + " (id number(10), name varchar2(20))");
    for (int i = 1; i <= count; ++i)
      exec("insert into " + name + " values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
  };
  struct Case {
    const char* what;
    int degree;
    bool counted;
    int rows;         // rows of the table when counted
    int after;        // rows when read (added or removed after the count)
    int firstRows;    // >0: a first entry over a table of this many rows
  };
  const Case cases[] = {
      {"rows added after the count", 2, true, 10, 15, 0},
      {"rows removed after the count", 5, true, 10, 6, 0},
      {"not counted, a first entry with fewer blocks than workers", 5, false, 20, 20, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (batch ? ", batch run" : ", project window"));
      const std::string tag = "chg" + std::to_string(++n);
      const std::string keyPrefix = "w" + pid + "_" + tag + "_";
      table(tag, c.rows);
      oracleProject("select '" + keyPrefix + "' || id as key, name from " + tag + " order by id", true, c.degree);
      w->project.setValue("vgGeneralSourceFetchLimit", "2");
      w->project.setValue("vgGeneralSkipCount", c.counted ? "False" : "True");
      GridModel& map = w->project.map();
      GridRow* top = map.topRow(0);
      GridRow* name = map.addRow(top);
      map.setValue(name, tlMapTarget, Variant(std::string("name")));
      map.setValue(name, tlMapSource, Variant(std::string("ORD.NAME")));
      map.setValue(name, tlMapType, Variant(std::string("String")));
      const std::string firstPrefix = "w" + pid + "_" + tag + "f_";
      if (c.firstRows > 0) {
        // A first entry: the data source FIRST over a small table.
        table(tag + "f", c.firstRows);
        GridRow* ds = w->project.ds().addRow();
        w->project.ds().setValue(ds, tlDSName, Variant(std::string("FIRST")));
        w->project.ds().setValue(
            ds, tlDSJSON,
            Variant(json{{"query", "select '" + firstPrefix + "' || id as key, name from " + tag + "f order by id"}}
                        .dump()));
        // The entries' order: FIRST, then ORD.
        map.setValue(top, tlMapSource, Variant(std::string("FIRST")));
        map.setValue(map.topRow(0)->child(0), tlMapSource, Variant(std::string("FIRST.KEY")));
        map.setValue(name, tlMapSource, Variant(std::string("FIRST.NAME")));
        GridRow* second = map.addRow();
        map.setValue(second, tlMapTarget, Variant(std::string("Bucket")));
        map.setValue(second, tlMapSource, Variant(std::string("ORD")));
        for (const char* member : {"id", "name"}) {
          GridRow* child = map.addRow(second);
          map.setValue(child, tlMapTarget, Variant(std::string(member)));
          map.setValue(child, tlMapSource, Variant(std::string(member == std::string("id") ? "ORD.KEY" : "ORD.NAME")));
          map.setValue(child, tlMapType, Variant(std::string("String")));
        }
      }
      // The table changes once the rows are counted.
      bool changed = false;
      const QMetaObject::Connection hook = QObject::connect(w->mLog, &QPlainTextEdit::textChanged, [&] {
        if (changed || !w->mLog->toPlainText().contains("Initializing data targets...")) return;
        changed = true;
        if (c.after > c.rows)
          for (int i = c.rows + 1; i <= c.after; ++i)
            exec("insert into " + tag + " values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
        else if (c.after < c.rows)
          exec("delete from " + tag + " where id > " + std::to_string(c.after));
      });
      exitCodes.clear();
      messages.clear();
      batchMode = batch;
      w->projectFile = (tmp.path() / (tag + ".kvx")).string();
      w->actStartExecute();
      const int total = c.after + c.firstRows;
      if (batch) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !exitCodes.empty(); }, 60000)) << shown();
        EXPECT_EQ(exitCodes, std::vector<int>{0});
        w = nullptr;  // closed with the main window
      } else {
        ASSERT_TRUE(waitForEnd()) << shown();
        QObject::disconnect(hook);
        EXPECT_EQ(w->load->vgProgLoaded->text().toStdString(), std::to_string(total));
        EXPECT_EQ(w->load->vgProgTotal->text().toStdString(), std::to_string(total));
      }
      batchMode = false;
      EXPECT_TRUE(changed);
      const std::string log = fileText(logFile());
      EXPECT_NE(log.find("Total loaded rows/documents " + std::to_string(total) + "\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find("ORD -> Bucket total loaded documents " + std::to_string(c.after) + "\r\n"), std::string::npos)
          << log;
      EXPECT_EQ(log.find("ended short"), std::string::npos) << log;
      EXPECT_EQ(log.find("exit code 1"), std::string::npos) << log;
      if (batch) {
        EXPECT_NE(log.find("Processing successfully completed with exit code 0"), std::string::npos) << log;
      }
      // The bucket holds every row there was, and none that was removed.
      for (int i = 1; i <= std::max(c.rows, c.after); ++i) {
        const std::optional<std::string> value = bucketValue(keyPrefix + std::to_string(i));
        if (i > c.after) {
          EXPECT_FALSE(value) << i;
          continue;
        }
        ASSERT_TRUE(value) << i;
        EXPECT_EQ(json::parse(*value).value("name", ""), std::string("n").append(std::to_string(i)))
            << *value;
      }
      for (int i = 1; i <= c.firstRows; ++i) EXPECT_TRUE(bucketValue(firstPrefix + std::to_string(i))) << i;

      fs::remove(logFile());
      fs::remove(discFile());
      if (w) {
        w->changed = false;
        EXPECT_TRUE(w->closeProject());
      } else {
        frm = std::make_unique<TfrmMain>();
        frm->exitProcess = [this](int code) { exitCodes.push_back(code); };
        frm->show();
      }
      frm->actNewProject->trigger();
      w = project_forms_test::projectWindows(*frm).back();
    }
  }
}

// A source or target server that does not answer while a run starts: the
// connection checks wait off the user-interface thread, so another window
// takes a click and repaints; Cancel ends the wait, nothing starts (no log,
// no worker) and the message says so. Once the server answers again the
// same window runs the load to its end.
TEST_F(ProjectLoad, AServerThatDoesNotAnswerBeforeARunCanBeCancelledAndTheRunStartsOnceItAnswers) {
  rows(10);
  // Ten documents of this run in the Couchbase bucket, for a Couchbase source.
  const std::string suite = std::string("waitrun").append(std::to_string(::getpid()));
  {
    TcpSocket data;
    data.connect("127.0.0.1", std::stoi(rudo::test::peerValue("couchbase", "dataport")), 5000);
    for (int i = 1; i <= 10; ++i) {
      const std::string value = json{{"suite", suite}, {"n", i}}.dump();
      data.writeAll("set " + suite + std::string("_").append(std::to_string(i)) +
                    std::string(" 0 0 ").append(std::to_string(value.size())) + "\r\n" + value + "\r\n");
      ASSERT_EQ(data.readLine(), "STORED");
    }
  }
  std::unique_ptr<rudo::test::TcpProxy> admin, views;
  // The Couchbase server through proxies that can pause (both of its ports).
  const auto proxiedCouchbase = [&] {
    admin = std::make_unique<rudo::test::TcpProxy>(rudo::test::peerPort("couchbase"));
    views = std::make_unique<rudo::test::TcpProxy>(std::stoi(rudo::test::peerValue("couchbase", "restport")));
    json d = json::parse(couchbaseConnection());
    d["port"] = admin->port();
    d["restport"] = views->port();
    return d.dump();
  };
  const auto pauseCouchbase = [&] {
    admin->pause();
    views->pause();
  };
  const auto unpauseCouchbase = [&] {
    admin->unpause();
    views->unpause();
  };
  // A source that answers the run's checks and stops answering once the
  // run phase reads its data sources (their row counts).
  QMetaObject::Connection pauseAtTheCount;
  const auto stopAtTheCount = [&] {
    pauseAtTheCount = QObject::connect(w->mLog, &QPlainTextEdit::textChanged, [&] {
      if (w->mLog->toPlainText().contains("Initializing data sources...")) pauseCouchbase();
    });
  };
  const auto answerTheCount = [&] {
    QObject::disconnect(pauseAtTheCount);
    unpauseCouchbase();
  };
  const QString notStarted = QString(kServerWaitCancelled) + " The load was not started.";
  const QString countCancelled = QString("Data source ORD caused the following error: ") + kServerWaitCancelled;
  const struct {
    const char* what;
    bool couchbase;
    QString status;
    std::function<void()> stop, answerAgain;
    QString said;
    bool logOpened;        // the run phase had begun
    bool couchbaseSource;  // the source is the Couchbase bucket (else the Oracle table)
  } cases[] = {
      {"the Oracle source", false, "Connecting to the Oracle server...", [&] { driver->hold(); },
       [&] { driver->release(); }, notStarted, false, false},
      {"the Couchbase target", true, "Connecting to the Couchbase server...",
       pauseCouchbase, unpauseCouchbase, notStarted, false, false},
      // The source's catalog connection passes; its test is not answered.
      {"the connection test of the Oracle source", false, "Testing the connection to the Oracle server...",
       [&] { driver->hold(1); }, [&] { driver->release(); },
       QString("Unable to connect to source database: ") + kServerWaitCancelled + " The connection was not tested.",
       false, false},
      // The source's catalog connection and its test pass; the row count
      // is not answered.
      {"the row count of the Oracle source", false, "Waiting for the Oracle server...", [&] { driver->hold(2); },
       [&] { driver->release(); }, countCancelled, true, false},
      // The row count of the other kind of source a run reads (its failed
      // requests are named as the HTTP helpers name them).
      {"the row count of the Couchbase source", false, "Waiting for the Couchbase server...", stopAtTheCount,
       answerTheCount, QString("Data source ORD caused the following error: Error: ") + kServerWaitCancelled, true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frm->actNewProject->trigger();
    w = project_forms_test::projectWindows(*frm).back();
    oracleProject(keyQuery(), c.couchbase);
    if (c.couchbase) w->project.setValue("vgGeneralTargetConn", proxiedCouchbase());
    if (c.couchbaseSource) {
      w->project.setValue("vgGeneralSourceDBType", "Couchbase");
      w->project.setValue("vgGeneralSourceConn", proxiedCouchbase());
      const json source = {
          {"bucket", "default"},
          {"query", "function(doc, meta) { if (doc.suite == \"" + suite + "\") emit(meta.id, doc); }"},
          {"parameters", ""}};
      w->project.ds().setValue(w->project.ds().topRow(0), tlDSJSON, Variant(source.dump()));
    }
    c.stop();
    messages.clear();
    {
      rudo::test::ServerWaitCheck wait(c.status);
      w->actStartExecute();
      wait.expectSeen();
    }
    ASSERT_EQ(errors().size(), 1) << shown();
    EXPECT_TRUE(errors()[0].startsWith(c.said)) << shown();
    EXPECT_FALSE(w->load->busy());
    EXPECT_EQ(w->load->run(), nullptr);
    EXPECT_EQ(fs::exists(logFile()), c.logOpened);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_TRUE(w->actStart->isEnabled());

    c.answerAgain();
    QCoreApplication::processEvents();
    messages.clear();
    w->actStartExecute();
    ASSERT_TRUE(waitForEnd()) << shown();
    EXPECT_TRUE(errors().isEmpty()) << shown();
    EXPECT_TRUE(plainLines().contains("Total loaded rows/documents 10")) << w->mLog->toPlainText().toStdString();
    w->changed = false;
    EXPECT_TRUE(w->closeProject());
    w = nullptr;
    fs::remove(logFile());
    fs::remove(discFile());
  }
}

}  // namespace
