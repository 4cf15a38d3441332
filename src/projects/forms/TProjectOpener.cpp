/*
 * Creates project windows, either with starting values or filled from a project file. Both
 * commands get their window from createProjectWindow, fill its ProjectModel, add a tab, load the
 * menu items and then show it. Opening first refuses an unsuitable name, then looks for a window
 * that already holds the file, and only then reads it, so no window is created until a document
 * has been read. In batch mode a refusal ends the run and a success starts the load.
 */
#include "projects/forms/TProjectOpener.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>

#include "access/bson/DocumentConversions.h"
#include "platform/widgets/GridView.h"
#include "projects/core/ProjectFile.h"
#include "projects/forms/TfrmProject.h"
#include "shell/core/CommandLine.h"
#include "shell/core/DataFolder.h"
#include "shell/core/Settings.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmMain.h"

using forms_detail::WaitCursor;

namespace {

TfrmProject* createProjectWindow(TfrmMain& frmMain) {
  auto* w = new TfrmProject(frmMain);
  // The name takes the counter before it is raised: with frmCnt at 3 this window is frm3 and the
  // next one frm4.
  w->setObjectName("frm" + QString::number(frmMain.frmCnt));
  ++frmMain.frmCnt;
  return w;
}

void refuse(TfrmMain& frmMain, const QString& message) {
  messageError(message, &frmMain);
  if (batchMode) frmMain.finishBatchRun(1);
}

}  // namespace

void TProjectOpener::newProject(TfrmMain& frmMain) {
  TfrmProject* w = createProjectWindow(frmMain);
  w->setCaption("NewProject :: ");
  w->projectFile.clear();
  ProjectModel& p = w->project;
  p.setValue("vgGeneralProjectName", "NewProject");
  p.setValue("vgGeneralSourceConn", "{}");
  p.setValue("vgGeneralTargetConn", "{}");
  p.setValue("vgGeneralLogFile", getDataFolder() + "logs/log.txt");
  p.setValue("vgGeneralDiscFile", getDataFolder() + "logs/discard.txt");
  w->changed = true;
  w->addTab();
  w->loadMenuItems();
  // The shared settings are copied as text at this moment, so changing them later does not alter
  // this project.
  p.setValue("vgGeneralSourceFetchLimit", std::to_string(fetchLimit));
  p.setValue("vgGeneralTargetDegree", std::to_string(loadDegree));
  p.setValue("vgGeneralLoadNum", std::to_string(loadNum));
  p.setValue("vgGeneralDiscNum", std::to_string(discardNum));
  p.setValue("vgGeneralSkipNum", std::to_string(skipNum));
  p.setValue("vgGeneralIgnoreNulls", ignoreNulls ? "True" : "False");
  p.setValue("vgGeneralBulkInsert", "0");
  p.setValue("vgGeneralNestedPLSQL", "False");
  p.setValue("vgGeneralSkipCount", "False");
  w->showChild();
}

void TProjectOpener::openProject(TfrmMain& frmMain, const std::string& fileName) {
  // A folder, a named pipe or a device is refused before anything reads it.
  if (const std::string why = fileOpenRefusal(fileName); !why.empty()) {
    refuse(frmMain, QString::fromStdString(why));
    return;
  }
  if (TfrmProject* open = findProjectWindow(frmMain, fileName)) {
    open->showChild();
    return;
  }
  WaitCursor hourglass;
  std::string readError, invalidReason;
  const auto document = readProjectFile(fileName, frmMain.ds, &readError, &invalidReason);
  if (!document) {
    // The normal cursor comes back before the message box waits for an answer.
    hourglass.restore();
    // An empty readError means the file was read but is not a project; otherwise the read itself
    // failed.
    refuse(frmMain, QString::fromStdString(readError.empty() ? invalidProjectFileMessage(fileName, invalidReason)
                                                             : projectFileReadMessage(fileName, readError)));
    return;
  }
  TfrmProject* w = createProjectWindow(frmMain);
  try {
    fillProjectModel(w->project, *document);
    w->setCaption(QString::fromStdString(w->project.trimmed("vgGeneralProjectName") + " :: " + fileName));
    w->setHeaderFile(fileName);
    w->projectFile = fileName;
    w->tlMap->expandAll();
    w->addTab();
    frmMain.saveFileToMenuFile(fileName);
    w->loadMenuItems();
    w->changed = false;
    w->showChild();
  } catch (...) {
    // Once the form sits in an MDI subwindow, that subwindow owns it and deleting the subwindow
    // takes the form along; before that the form has to be deleted directly.
    if (w->subWindow()) {
      delete w->subWindow();
    } else {
      delete w;
    }
    throw;
  }
  hourglass.restore();
  if (batchMode) w->actStartExecute();
}

void installProjectOpener() {
  setProjectOpenerFactory([] { return std::make_unique<TProjectOpener>(); });
}
