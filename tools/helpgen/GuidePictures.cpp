/*
 * Drives the program's real windows to produce images. A table pairs each file name with a
 * function that opens one window and grabs it; findGuidePicture looks an entry up, and
 * takeGuidePicture runs it. Around that call it sets up defaults, canned answers and a fresh main
 * window, then takes them down in a fixed order. The table's functions rely on that setup and
 * report failure with a null image or an exception, which takeGuidePicture also turns into a null
 * image.
 */
#include "GuidePictures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTimer>
#include <QDialog>
#include <memory>
#include <thrift/transport/TSocket.h>

#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmOracleView.h"
#include "shell/core/Settings.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/TfrmConnList.h"
#include "shell/forms/TfrmDBConfig.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmOption.h"
#include "workspaces/couch/TfrmCouchBaseView.h"
#include "workspaces/couch/TfrmCouchDBView.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/widecolumn/TfrmCassView.h"
#include "workspaces/widecolumn/TfrmHBaseView.h"

namespace {

const QSize kMainSize(1100, 720);

// Lets the window lay itself out before it is grabbed.
void settle() {
  // Handling one event can post others, such as a layout request after a show, so the queue is run
  // more than once. The fixed count keeps this from waiting on timers.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

QImage grabMain(TfrmMain& frm) {
  settle();
  return frm.grab().toImage();
}

// A database window as the dispatcher shows it, before a query has run.
template <typename Window, typename... Args>
QImage grabDatabaseWindow(TfrmMain& frm, const QString& caption, Args&&... args) {
  // Created without a parent: addSubWindow wraps it in a QMdiSubWindow that takes ownership, and
  // WA_DeleteOnClose frees both when takeGuidePicture closes the sub-windows.
  auto* window = new Window(frm, std::forward<Args>(args)...);
  window->setWindowTitle(caption);
  QMdiSubWindow* sub = frm.mdiArea->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  sub->showMaximized();
  frm.mdiArea->setActiveSubWindow(sub);
  return grabMain(frm);
}

// Uses show() rather than exec(), which would block until somebody closed the dialog. The caller
// keeps ownership.
QImage grabDialog(QWidget& dialog, QSize size) {
  dialog.resize(size);
  dialog.show();
  settle();
  QImage image = dialog.grab().toImage();
  dialog.hide();
  return image;
}

// Parsed as ordered_json, so the keys keep this order in the picture. Malformed text here would
// throw and leave the picture null.
const char* const kSampleDocument = R"({
  "_id": "5f1d7c3e9a1b2c3d4e5f6a7b",
  "name": "Ada Lovelace",
  "born": "1815-12-10T00:00:00",
  "languages": ["English", "French"],
  "address": {"city": "London", "street": "St James's Square"}
})";

// The connection list as a user who has configured a few servers sees it:
// one row of each kind, the first one chosen, as a tab of the main window.
TfrmConnList* connListWithRows(TfrmMain& frm) {
  TfrmConnList* list = TfrmConnList::showConnList(frm);
  if (!list) return nullptr;
  // A list that already has rows is left alone, so the samples are never added twice.
  if (list->list->rowCount() == 0) {
    for (const char* description :
         {R"({"dbtype":"Oracle","host":"orahost","port":1521,"database":"ORCL","user":"scott"})",
          R"({"dbtype":"Couchbase","host":"cbhost","port":8091})",
          R"({"dbtype":"MongoDB","host":"localhost","port":27017,"database":"test"})",
          R"({"dbtype":"CouchDB","host":"localhost","port":5984})",
          R"({"dbtype":"Cassandra","host":"cashost","port":9160})",
          R"({"dbtype":"HBase","host":"hbhost","port":9090})"})
      list->list->appendConnection(description);
  }
  list->setFocusedRow(0);
  if (QMdiSubWindow* sub = frm.mdiArea->activeSubWindow()) sub->showMaximized();
  return list;
}

QString helpFolder() { return QDir(QCoreApplication::applicationDirPath()).filePath("Help"); }

}  // namespace

const std::vector<TGuidePicture>& guidePictures() {
  static const std::vector<TGuidePicture> pictures = {
      // The main window at work: a new project and the connection list in
      // their tabs.
      {"main.png",
       [](TfrmMain& frm) {
         frm.actNewProject->trigger();
         settle();
         return connListWithRows(frm) ? grabMain(frm) : QImage();
       }},
      {"connlist.png", [](TfrmMain& frm) { return connListWithRows(frm) ? grabMain(frm) : QImage(); }},
      {"dbconfig.png",
       [](TfrmMain& frm) {
         TfrmDBConfig dialog(&frm);
         dialog.presetNewConnection();
         // The environment variable wins whenever it is set, even to an empty value; otherwise the
         // Help folder beside the executable is used.
         dialog.loadHelpTexts(qEnvironmentVariable("RUDO_GUIDE_HELP_DIR", helpFolder()));
         return grabDialog(dialog, QSize(760, 560));
       }},
      {"options.png",
       [](TfrmMain& frm) {
         TfrmOption dialog(&frm);
         return grabDialog(dialog, QSize(640, 520));
       }},
      {"project.png",
       [](TfrmMain& frm) {
         frm.actNewProject->trigger();
         settle();
         if (QMdiSubWindow* sub = frm.mdiArea->activeSubWindow()) sub->showMaximized();
         return frm.mdiArea->activeSubWindow() ? grabMain(frm) : QImage();
       }},
      {"jsoneditor.png",
       [](TfrmMain& frm) {
         TfrmJSON dialog(&frm);
         dialog.loadJson(nlohmann::ordered_json::parse(kSampleDocument));
         return grabDialog(dialog, QSize(820, 560));
       }},
      {"oracle.png",
       [](TfrmMain& frm) { return grabDatabaseWindow<TfrmOracleView>(frm, "Oracle :: scott@ORCL"); }},
      {"mongodb.png",
       [](TfrmMain& frm) { return grabDatabaseWindow<TfrmMongoDBView>(frm, "MongoDB :: localhost:27017"); }},
      {"cassandra.png",
       [](TfrmMain& frm) { return grabDatabaseWindow<TfrmCassView>(frm, "Cassandra :: localhost:9042"); }},
      {"hbase.png",
       [](TfrmMain& frm) {
         // The arguments after the caption are forwarded to the window's constructor; the other
         // database windows need none.
         return grabDatabaseWindow<TfrmHBaseView>(
             frm, "HBase :: localhost:9090",
             // never opened: the window is shown before a server is asked anything
             std::static_pointer_cast<apache::thrift::transport::TTransport>(
                 std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", 9090)),
             std::string(R"({"dbtype":"HBase","host":"localhost","port":9090})"));
       }},
      {"couchdb.png",
       [](TfrmMain& frm) { return grabDatabaseWindow<TfrmCouchDBView>(frm, "CouchDB :: localhost:5984"); }},
      {"couchbase.png",
       [](TfrmMain& frm) { return grabDatabaseWindow<TfrmCouchBaseView>(frm, "Couchbase :: localhost:8091"); }},
  };
  // Built on the first call and never changed, so pointers into it from findGuidePicture stay
  // valid.
  return pictures;
}

const TGuidePicture* findGuidePicture(const QString& name) {
  // The match is exact and case-sensitive: "Main.png" does not find "main.png".
  for (const TGuidePicture& p : guidePictures())
    if (p.name == name) return &p;
  return nullptr;
}

QImage takeGuidePicture(const TGuidePicture& picture) {
  setDefaultSettings();
  installProjectOpener();
  // Nobody answers: questions (saving a new project on close ...) get No.
  TMessageHandler previous = setMessageHandler([](TMessageKind, const QString&) { return false; });
  // Nor does anybody fill in a dialog a window asks with on opening (the
  // MongoDB shell's path, say): it is cancelled.
  QTimer cancelAsks;
  // A blocking dialog runs its own event loop, where this timer still fires. Each tick rejects
  // only the topmost modal dialog, so two stacked ones take two ticks, about 200 ms.
  QObject::connect(&cancelAsks, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  cancelAsks.start(100);
  auto frm = std::make_unique<TfrmMain>();
  frm->resize(kMainSize);
  frm->show();
  settle();
  QImage image;
  // A failing picture must not skip the cleanup below.
  try {
    image = picture.take(*frm);
  } catch (...) {
    image = QImage();
  }
  // Closing can raise questions, so the windows and then the main window go while the handler that
  // answers No is still installed. The earlier handler returns only after that.
  frm->mdiArea->closeAllSubWindows();
  settle();
  frm.reset();
  setMessageHandler(std::move(previous));
  return image;
}
