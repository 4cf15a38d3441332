#include <sys/stat.h>

#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "ShellFormsEnv.h"
#include "platform/oracle/OracleClientLibrary.h"
#include "shell/core/Settings.h"
#include "shell/core/ShellOpen.h"
#include "shell/forms/HelpCommands.h"
#include "shell/forms/Program.h"
#include "shell/forms/TfrmMain.h"
#include "support/PeerEnv.h"
#include "support/PipeWaitWatch.h"
#include "support/SilentPeer.h"
#include "support/WindowFit.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

namespace fs = std::filesystem;

const char* const kOracleWarning =
    "RudoriverAdivevaz cannot find the Oracle client library (libclntsh.so). Oracle database connections "
    "need "
    "Oracle client software, for example Oracle Instant Client, installed on this workstation, with its "
    "library "
    "folder in LD_LIBRARY_PATH or in the system library path.\n"
    "With the Oracle client installed, it is recommended to use the following Oracle database connection "
    "string "
    "syntax:\n"
    "<database host name or database IP address>:<port(by default,1521)>:<Oracle SID>\n"
    "For example, dbhost:1521:DBORA\n"
    "You can also use TNSNAMES.ORA alias for your Oracle database connection.\n"
    "Would you like to show this warning message again?";

const char* const kNewVersion =
    "New RudoriverAdivevaz version is available. Would you like to visit Fennadro Software web site to "
    "download "
    "the latest software release?";

// An address of the scripted server that answers with this status and body.
QString served(int status, const std::string& body) {
  return QString("http://127.0.0.1:%1/status/%2?body=").arg(rudo::test::peerPort("httpscript")).arg(status) +
         QString::fromLatin1(QByteArray::fromStdString(body).toPercentEncoding());
}

std::string downloadPage(const std::string& version) {
  return "<html><body><p>RudoriverAdivevaz version " + version +
         " released on 12 May</p>\n<a href=\"soft/rudoriveradivevaz_setup.zip\">Download</a></body></html>";
}

// The timer's tasks with the shell's openings recorded, on a machine with or
// without the Oracle client.
class UpdateTimerTasks : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setShellOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    withOracleClient(true);
  }
  void TearDown() override {
    setShellOpener({});
    setOracleClientLibraryNames({});
    ShellFormsEnv::TearDown();
  }
  static void withOracleClient(bool installed) {
    // libm stands in for a loadable client library.
    setOracleClientLibraryNames({installed ? "libm.so.6" : "libno-oracle-client-here.so"});
  }
  // One start of the program up to the update timer; the settings are
  // written when the window closes.
  void startAndRunTimer() {
    TProgramStart start = startProgram({});
    ASSERT_TRUE(start.frmMain);
    start.frmMain->tUpdateTimer();
    EXPECT_TRUE(start.frmMain->close());
  }

  std::vector<QUrl> opened;
};

TEST_F(UpdateTimerTasks, NewerVersionIsAnnouncedOnce) {
  store()->setValue("updateCheckURL", served(200, downloadPage("2.0.73")));
  answer = true;
  startAndRunTimer();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Question);
  EXPECT_EQ(messages[0].second, kNewVersion);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://www.fennadrosoftware.com/download.html"));
  EXPECT_EQ(store()->value("warnVersion").toString(), "2.0.73");
  EXPECT_FALSE(fs::exists(dataFolder() + "vr.tmp"));

  // The next start finds the same version and says nothing.
  messages.clear();
  opened.clear();
  startAndRunTimer();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(opened.empty());

  // A still newer one is announced; No opens nothing. The page offered is a setting too.
  store()->setValue("updateCheckURL", served(200, downloadPage("2.0.74")));
  store()->setValue("newVersionURL", "http://127.0.0.1:1/new.html");
  answer = false;
  startAndRunTimer();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(store()->value("warnVersion").toString(), "2.0.74");
  answer = true;
  messages.clear();
  store()->setValue("updateCheckURL", served(200, downloadPage("2.0.75")));
  startAndRunTimer();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("http://127.0.0.1:1/new.html"));
}

TEST_F(UpdateTimerTasks, FailuresAndPagesWithoutANewVersionPassSilently) {
  answer = true;
  const QString slow = QString("http://127.0.0.1:%1/slow/3000").arg(rudo::test::peerPort("httpscript"));
  store()->setValue("httpTimeout", 1);
  for (const QString& url : {served(200, downloadPage("2.0.72")), served(200, "<html>Maintenance</html>"),
                             served(200, downloadPage("12345")), served(503, downloadPage("2.0.73")),
                             served(404, "{}"), slow, QString("http://127.0.0.1:1/download.html")}) {
    std::ofstream(dataFolder() + "vr.tmp") << downloadPage("2.0.99");  // left over: never read
    store()->setValue("updateCheckURL", url);
    startAndRunTimer();
    EXPECT_TRUE(messages.empty()) << url.toStdString();
    EXPECT_TRUE(opened.empty()) << url.toStdString();
    EXPECT_EQ(store()->value("warnVersion").toString(), "2.0.72") << url.toStdString();
    EXPECT_FALSE(fs::exists(dataFolder() + "vr.tmp")) << url.toStdString();
  }
}

// A download page that does not come: the check waits off the
// user-interface thread, so its progress shows while another window takes a
// click, and its Cancel ends the check without a word, leaving no file and
// the main window usable.
TEST_F(UpdateTimerTasks, ACheckWhosePageDoesNotComeCanBeCancelled) {
  answer = true;
  rudo::test::SilentPeer silent;
  store()->setValue("updateCheckURL", QString("http://127.0.0.1:%1/download.html").arg(silent.port()));
  store()->setValue("httpTimeout", 30);
  TProgramStart start = startProgram({});
  ASSERT_TRUE(start.frmMain);
  rudo::test::ServerWaitCheck wait("Checking for a new program version...");
  start.frmMain->tUpdateTimer();
  wait.expectSeen();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(fs::exists(dataFolder() + "vr.tmp"));
  EXPECT_TRUE(start.frmMain->isEnabled());
  EXPECT_EQ(serverWaitsRunning(), 0);
  EXPECT_TRUE(start.frmMain->close());
  EXPECT_EQ(store()->value("warnVersion").toString(), "2.0.72");
}

// A named pipe put under the page's file name while the page is downloaded
// is not written through (the check would wait for a reader, and the main
// window with it, for ever when there is none), nor read: the check ends
// without a word and leaves no file.
TEST_F(UpdateTimerTasks, APipePutUnderThePagesFileIsNeitherWaitedOnNorRead) {
  store()->setValue("updateCheckURL",
                    QString("http://127.0.0.1:%1/slow/1500").arg(rudo::test::peerPort("httpscript")));
  TProgramStart start = startProgram({});
  ASSERT_TRUE(start.frmMain);
  const std::string page = dataFolder() + "vr.tmp";
  // Put there once the download waits (the check removes an older file first).
  QTimer put;
  put.setInterval(10);
  QObject::connect(&put, &QTimer::timeout, [&] {
    if (serverWaitsRunning() == 0) return;
    put.stop();
    EXPECT_EQ(::mkfifo(page.c_str(), 0600), 0);
  });
  put.start();
  PipeWaitWatch watch(page);
  start.frmMain->tUpdateTimer();
  watch.end();
  EXPECT_FALSE(put.isActive()) << "the download did not wait";
  EXPECT_FALSE(watch.waited()) << "the check waited on the pipe";
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(page)));
  EXPECT_EQ(serverWaitsRunning(), 0);
}

TEST_F(UpdateTimerTasks, OracleClientWarningComesFirstUntilDeclined) {
  withOracleClient(false);
  store()->setValue("updateCheckURL", served(200, downloadPage("2.0.73")));
  answer = true;  // Yes: show the warning again
  startAndRunTimer();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].first, TMessageKind::WarningQuestion);
  EXPECT_EQ(messages[0].second, kOracleWarning);
  EXPECT_EQ(messages[1].second, kNewVersion);
  EXPECT_EQ(store()->value("bit64Warn").toString(), "1");

  messages.clear();
  answer = false;  // No: not again
  startAndRunTimer();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::WarningQuestion);
  EXPECT_EQ(store()->value("bit64Warn").toString(), "0");

  messages.clear();
  startAndRunTimer();
  EXPECT_TRUE(messages.empty());

  // With the client library at hand there is nothing to warn about.
  store()->setValue("bit64Warn", 1);
  withOracleClient(true);
  startAndRunTimer();
  EXPECT_TRUE(messages.empty());
}

// The start-up warning, shown for real, lies on the screen with Yes and No
// inside it, also on a small screen and at a scale factor of 2.
TEST_F(UpdateTimerTasks, TheStartUpWarningFitsTheScreen) {
  withOracleClient(false);
  store()->setValue("updateCheckURL", "http://127.0.0.1:1/download.html");  // refused: says nothing
  TMessageHandler collecting = setMessageHandler({});
  TProgramStart start = startProgram({});
  ASSERT_TRUE(start.frmMain);
  EXPECT_EQ(rudo::test::modalFitProblems([&] { start.frmMain->tUpdateTimer(); }, "startup-warning")
                .join("\n")
                .toStdString(),
            "");
  setMessageHandler(std::move(collecting));
  EXPECT_TRUE(start.frmMain->close());
}

TEST_F(UpdateTimerTasks, HelpMenuOpensTheHelpFileAndTheMakersPages) {
  store()->setValue("prodInfoURL", "http://127.0.0.1:1/product.html");
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  QStringList items;
  for (QAction* a : frm.Help1->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Help", "Technical Support", "Product Information", "", "About"}));
  EXPECT_EQ(frm.actHelp->shortcut(), QKeySequence(Qt::Key_F1));
  const QList<QAction*> tools = frm.tbMain->actions();
  ASSERT_GE(tools.size(), 3);
  EXPECT_TRUE(tools[tools.size() - 3]->isSeparator());
  EXPECT_EQ(tools[tools.size() - 2], frm.actTechSupport);
  EXPECT_EQ(tools.back(), frm.actHelp);

  frm.actTechSupport->trigger();
  frm.actProdInfo->trigger();
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://www.fennadrosoftware.com/support.html"),
                                       QUrl("http://127.0.0.1:1/product.html")}));
  EXPECT_TRUE(messages.empty());
  // Only web addresses are opened as the maker's pages.
  opened.clear();
  techSupportURL = "file:///usr/bin/xterm";
  frm.actTechSupport->trigger();
  EXPECT_TRUE(opened.empty());
  messages.clear();

  // The help file beside the program: opened when there, else named in an error.
  opened.clear();
  const QString folder = QString::fromStdString((tmp.path() / "program").string());
  openHelpFile(folder, &frm);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_EQ(messages[0].second, "Unable to find help file " + folder + "/Help/help_couchbase.pdf");
  EXPECT_TRUE(opened.empty());
  QDir().mkpath(folder + "/Help");
  QFile pdf(folder + "/Help/help_couchbase.pdf");
  ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
  pdf.close();
  messages.clear();
  openHelpFile(folder, &frm);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(folder + "/Help/help_couchbase.pdf")});

  // F1 looks beside this program.
  opened.clear();
  frm.actHelp->trigger();
  const QString beside = helpFilePath(QCoreApplication::applicationDirPath());
  if (QFile::exists(beside)) {
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(beside)});
  } else {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Unable to find help file " + beside);
  }
}

// A desktop that starts no program for the help file or the maker's page:
// each command names what it tried to open and why it did not.
TEST_F(UpdateTimerTasks, HelpAndSupportSayWhyTheyDidNotOpen) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  setShellOpener([this](const QUrl& url) {
    opened.push_back(url);
    return false;
  });
  const QString folder = QString::fromStdString((tmp.path() / "program").string());
  QDir().mkpath(folder + "/Help");
  QFile pdf(folder + "/Help/help_couchbase.pdf");
  ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
  pdf.close();
  messages.clear();
  openHelpFile(folder, &frm);  // what F1 runs for the program's folder
  techSupportURL = "https://www.fennadrosoftware.com/support.html";
  frm.actTechSupport->trigger();
  techSupportURL = "file:///usr/bin/xterm";
  frm.actTechSupport->trigger();
  QStringList errors;
  for (const auto& [kind, text] : messages) {
    EXPECT_EQ(kind, TMessageKind::Error);
    errors << text;
  }
  EXPECT_EQ(errors, (QStringList{
                        "Unable to open help file " + folder +
                            "/Help/help_couchbase.pdf: no program to open it could be started.",
                        "Unable to open web page https://www.fennadrosoftware.com/support.html: no web browser "
                        "could be started.",
                        "Unable to open web page file:///usr/bin/xterm: it is not a web address.",
                    }));
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
