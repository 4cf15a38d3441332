#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStringList>
#include <utility>
#include <vector>

#include "projects/forms/TfrmProject.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmMain.h"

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

}  // namespace project_forms_test
