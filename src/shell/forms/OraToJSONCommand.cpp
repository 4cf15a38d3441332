/*
 * Keeps one wizard callback in a function-local static, built on first use; installing swaps it,
 * and the main window's command calls it if set.
 */
#include "shell/forms/OraToJSONCommand.h"

#include "shell/forms/TfrmMain.h"

namespace {

TOraToJSONWizard& installedWizard() {
  static TOraToJSONWizard wizard;
  return wizard;
}

}  // namespace

TOraToJSONWizard setOraToJSONWizard(TOraToJSONWizard wizard) {
  TOraToJSONWizard previous = std::move(installedWizard());
  installedWizard() = std::move(wizard);
  return previous;
}

void TfrmMain::actOraToJSONExecute() {
  if (const TOraToJSONWizard& wizard = installedWizard()) wizard(*this);
}
