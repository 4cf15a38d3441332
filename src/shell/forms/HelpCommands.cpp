/*
 * Fills the main window's Help menu, opens the help file and web pages, and runs the Oracle client
 * warning and the update check. Web addresses go through openPage, which checks them before
 * shellOpen passes them to the desktop; the help file goes to shellOpen directly, once it is known
 * to exist. The actions are stored in the main window, while the update check leaves the version
 * it found in the shared warnVersion.
 */
#include "shell/forms/HelpCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QToolBar>
#include <QUrl>

#include "shell/core/DataFolder.h"
#include "shell/core/OracleClientWarning.h"
#include "shell/core/Settings.h"
#include "shell/core/ShellOpen.h"
#include "shell/core/UpdateCheck.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmAbout.h"
#include "shell/forms/TfrmMain.h"

namespace {

const char* const kNewVersionQuestion =
    "New RudoriverAdivevaz version is available. Would you like to visit Fennadro Software web site to "
    "download "
    "the latest software release?";

// The maker's pages are web pages: an address of any other kind (a stored
// setting naming a local program, say) is not handed to the desktop. Either
// failure names the address and the reason.
void openPage(const std::string& address, QWidget* parent) {
  const QString text = QString::fromStdString(address);
  const QUrl url(text);
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http")) {
    messageError("Unable to open web page " + text + ": it is not a web address.", parent);
    return;
  }
  if (!shellOpen(url)) messageError("Unable to open web page " + text + ": no web browser could be started.", parent);
}

}  // namespace

void installHelpCommands(TfrmMain& frmMain) {
  // actHelp doubles as the mark that the commands are installed: a second call returns here and
  // adds no duplicate entries. It therefore has to be null before the first call.
  if (frmMain.actHelp) return;
  frmMain.actHelp = frmMain.Help1->addAction("Help");
  frmMain.actHelp->setObjectName("actHelp");
  frmMain.actHelp->setShortcut(QKeySequence(Qt::Key_F1));
  // The main window is also the context object of the connection, so Qt drops the connection when
  // the window is destroyed and the captured reference is not used after that.
  QObject::connect(frmMain.actHelp, &QAction::triggered, &frmMain,
                   [&frmMain] { openHelpFile(QCoreApplication::applicationDirPath(), &frmMain); });

  frmMain.actTechSupport = frmMain.Help1->addAction("Technical Support");
  frmMain.actTechSupport->setObjectName("actTechSupport");
  QObject::connect(frmMain.actTechSupport, &QAction::triggered, &frmMain, [&frmMain] { openPage(techSupportURL, &frmMain); });

  frmMain.actProdInfo = frmMain.Help1->addAction("Product Information");
  frmMain.actProdInfo->setObjectName("actProdInfo");
  QObject::connect(frmMain.actProdInfo, &QAction::triggered, &frmMain, [&frmMain] { openPage(prodInfoURL, &frmMain); });

  frmMain.Help1->addSeparator();
  frmMain.actAbout = frmMain.Help1->addAction("About");
  frmMain.actAbout->setObjectName("actAbout");
  QObject::connect(frmMain.actAbout, &QAction::triggered, &frmMain, [&frmMain] {
    auto* box = new TfrmAbout(&frmMain);
    // exec() blocks until the box is closed and then deletes it because of this attribute, so box
    // must not be used after that call.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
  });

  frmMain.tbMain->addSeparator();
  // The tool bar gets the same action objects as the menu, so a change to an action's text or
  // enabled state shows in both places.
  frmMain.tbMain->addAction(frmMain.actTechSupport);
  frmMain.tbMain->addAction(frmMain.actHelp);
}

void showOracleClientWarning(QWidget* parent) {
  if (!oracleClientWarningDue()) return;
  const bool showAgain =
      showMessage(TMessageKind::WarningQuestion, QString::fromStdString(oracleClientWarningText()), parent);
  oracleClientWarningAnswered(showAgain);
}

void checkForUpdate() {
  // The page is read off the user-interface thread: the program stays
  // usable meanwhile, and a Cancel ends the check without a word. No window
  // is held for it: the user did not ask for the check.
  const std::string version =
      findNewVersion(updateCheckURL, getDataFolder() + "vr.tmp", httpTimeout.load(), programVersion, warnVersion,
                     serverWaiterFor(nullptr, "Checking for a new program version..."));
  if (version.empty()) return;
  // Set before the question is asked, so the version is recorded whichever answer is given; the
  // next check passes it to findNewVersion.
  warnVersion = version;
  if (showMessage(TMessageKind::Question, kNewVersionQuestion)) openPage(newVersionURL, nullptr);
}

QString helpFilePath(const QString& programFolder) {
  return QDir(programFolder).filePath("Help/help_couchbase.pdf");
}

void openHelpFile(const QString& programFolder, QWidget* parent) {
  const QString path = helpFilePath(programFolder);
  // isFile() is also false for a folder of that name, which is then reported as a missing help
  // file.
  if (QFileInfo(path).isFile()) {
    if (!shellOpen(QUrl::fromLocalFile(path)))
      messageError("Unable to open help file " + QDir::toNativeSeparators(path) +
                       ": no program to open it could be started.",
                   parent);
  } else {
    messageError("Unable to find help file " + QDir::toNativeSeparators(path), parent);
  }
}
