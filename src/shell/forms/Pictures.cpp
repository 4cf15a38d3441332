/*
 * Turns command names and image numbers into icons. Two fixed tables pair a theme icon name with a
 * standard picture of Qt, and a name or number outside them gets a generic pair. Tool bar commands
 * are served in two steps: those already on the bar at once, later ones by an event filter as they
 * are added. An icon that a command already has is kept.
 */
#include "shell/forms/Pictures.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QMdiSubWindow>
#include <QStyle>
#include <QToolBar>
#include <map>

namespace {

// The theme name must outlive the table, as the string literals here do, because only the pointer
// is kept.
struct Picture {
  const char* theme;
  QStyle::StandardPixmap fallback;
};

// The fallback comes from the application's current style and is fetched on each call, even when
// the theme has the picture, so a QApplication must exist by then.
QIcon pictureIcon(const Picture& p) {
  return QIcon::fromTheme(QString::fromLatin1(p.theme), QApplication::style()->standardIcon(p.fallback));
}

// Keys are object names compared with case: "actSave" is found, while "actsave" would get the
// generic picture of commandIcon.
const std::map<QString, Picture>& commandPictures() {
  static const std::map<QString, Picture> pictures = {
      {"actNewProject", {"document-new", QStyle::SP_FileIcon}},
      {"actOpenProject", {"document-open", QStyle::SP_DialogOpenButton}},
      {"actSave", {"document-save", QStyle::SP_DialogSaveButton}},
      {"actSaveAs", {"document-save-as", QStyle::SP_DialogSaveButton}},
      {"actConnList", {"network-server", QStyle::SP_DriveNetIcon}},
      {"actOraToJson", {"tools-wizard", QStyle::SP_FileDialogContentsView}},
      {"actOption", {"preferences-system", QStyle::SP_FileDialogDetailedView}},
      {"actPageSetup", {"document-page-setup", QStyle::SP_FileDialogInfoView}},
      // Help is the question mark; support the life ring.
      {"actTechSupport", {"help-browser", QStyle::SP_DialogHelpButton}},
      {"actHelp", {"help-faq", QStyle::SP_MessageBoxQuestion}},
      {"actProdInfo", {"internet-web-browser", QStyle::SP_ComputerIcon}},
      {"actAbout", {"help-about", QStyle::SP_MessageBoxInformation}},
      {"bNewConn", {"list-add", QStyle::SP_FileDialogNewFolder}},
      {"bEditConn", {"document-properties", QStyle::SP_FileDialogDetailedView}},
      {"bDelConn", {"list-remove", QStyle::SP_TrashIcon}},
      {"bOpenConn", {"network-connect", QStyle::SP_DialogOpenButton}},
  };
  return pictures;
}

// The numbers have gaps: 5 is found, while 6 is not and gets the generic picture of mainImageIcon.
const std::map<int, Picture>& mainImages() {
  static const std::map<int, Picture> images = {
      {5, {"network-server", QStyle::SP_DriveNetIcon}},
      // Grid commands (copy, exports, print, JSON view) and cell pictures.
      {11, {"edit-select-all", QStyle::SP_FileDialogListView}},
      {16, {"x-office-spreadsheet", QStyle::SP_FileDialogDetailedView}},
      {17, {"text-html", QStyle::SP_FileLinkIcon}},
      {18, {"text-x-generic", QStyle::SP_FileIcon}},
      {19, {"text-xml", QStyle::SP_FileDialogContentsView}},
      {23, {"view-refresh", QStyle::SP_BrowserReload}},
      {31, {"document-export", QStyle::SP_DialogSaveButton}},
      {32, {"document-import", QStyle::SP_DialogOpenButton}},
      {37, {"folder-documents", QStyle::SP_DirIcon}},
      {38, {"x-office-spreadsheet", QStyle::SP_FileDialogListView}},
      {39, {"x-office-spreadsheet", QStyle::SP_FileDialogDetailedView}},
      {40, {"folder-remote", QStyle::SP_DirLinkIcon}},
      {41, {"folder-remote", QStyle::SP_DriveNetIcon}},
      {42, {"application-octet-stream", QStyle::SP_DriveHDIcon}},
      {53, {"folder-new", QStyle::SP_FileDialogNewFolder}},
      {54, {"text-x-script", QStyle::SP_FileDialogContentsView}},
      {55, {"document-print", QStyle::SP_ComputerIcon}},
      {56, {"document-print-preview", QStyle::SP_FileDialogInfoView}},
      {57, {"application-pdf", QStyle::SP_FileIcon}},
      {65, {"text-x-script", QStyle::SP_FileDialogContentsView}},
      {66, {"edit-copy", QStyle::SP_FileDialogListView}},
      {91, {"drive-harddisk", QStyle::SP_DriveHDIcon}},
  };
  return images;
}

// Puts pictures on commands as they are added to a tool bar.
class ToolBarPictures : public QObject {
 public:
  using QObject::QObject;

 protected:
  // The filter runs before the tool bar handles the event, so the action has its icon by the time
  // the bar reacts to it. The event is passed on, since the bar still has to show the command.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ActionAdded) {
      QAction* action = static_cast<QActionEvent*>(event)->action();
      // The name is looked up at this moment only, so an action needs its object name before it is
      // added; without one it gets the generic picture, which later additions then keep.
      if (action && !action->isSeparator() && action->icon().isNull())
        action->setIcon(commandIcon(action->objectName()));
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

QIcon commandIcon(const QString& commandName) {
  const auto& pictures = commandPictures();
  auto it = pictures.find(commandName);
  return pictureIcon(it != pictures.end() ? it->second : Picture{"system-run", QStyle::SP_CommandLink});
}

QIcon mainImageIcon(int index) {
  const auto& images = mainImages();
  auto it = images.find(index);
  return pictureIcon(it != images.end() ? it->second : Picture{"window-new", QStyle::SP_TitleBarNormalButton});
}

void setTabImage(QMdiSubWindow& sub, int index) {
  // The number is stored as well because it cannot be read back from the icon.
  sub.setProperty("imageIndex", index);
  sub.setWindowIcon(mainImageIcon(index));
}

void giveToolBarCommandsPictures(QToolBar& toolBar) {
  // These actions were added before the filter existed and send it no ActionAdded event.
  for (QAction* action : toolBar.actions())
    if (!action->isSeparator() && action->icon().isNull()) action->setIcon(commandIcon(action->objectName()));
  // The tool bar owns the filter as its child, so both end together and nothing has to be deleted
  // here.
  toolBar.installEventFilter(new ToolBarPictures(&toolBar));
}
