#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStringList>
#include <utility>
#include <vector>

#include "platform/oracle/OraDriver.h"
#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmProject.h"
#include "shell/core/Settings.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace project_forms_test {

// The main window's project windows in the order they were created.
inline std::vector<TfrmProject*> projectWindows(const TfrmMain& frm) {
  std::vector<TfrmProject*> list;
  for (QMdiSubWindow* sub : frm.mdiArea->subWindowList(QMdiArea::CreationOrder))
    if (auto* p = qobject_cast<TfrmProject*>(sub->widget())) list.push_back(p);
  return list;
}

// The texts of the error dialogs among the collected messages.
inline QStringList errorTexts(const std::vector<std::pair<TMessageKind, QString>>& messages) {
  QStringList list;
  for (const auto& [kind, text] : messages)
    if (kind == TMessageKind::Error) list << text;
  return list;
}

// A main window with one new project window, Oracle through the SQLite test
// driver in the temporary data folder.
class ProjectWindowEnv : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    installProjectOpener();
    driver = std::make_shared<TSqliteOraDriver>(tmp.path());
    previousDriver = setOraDriver(driver);
    frm = std::make_unique<TfrmMain>();
    frm->show();
    frm->actNewProject->trigger();
    w = projectWindows(*frm).back();
  }
  void TearDown() override {
    frm.reset();
    setProjectOpenerFactory({});
    setOraDriver(previousDriver);
    ShellFormsEnv::TearDown();
  }

  std::unique_ptr<TfrmMain> frm;
  TfrmProject* w = nullptr;
  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previousDriver;
};

}  // namespace project_forms_test
