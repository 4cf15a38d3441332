/*
 * Keeps one window factory per database kind and opens connection windows through them. Opening
 * checks the description and the registry, then runs the factory with a record that remembers the
 * adopted window, so that a half-built one can be deleted on failure. The finished window gets its
 * caption and either becomes a tab of the MDI area, returned at once, or runs as a modal picker
 * before the call returns.
 */
#include "shell/forms/Pictures.h"
#include "shell/forms/DBWindowDispatcher.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <map>

#include "shell/core/ConnectionDescription.h"
#include "shell/core/DBWindowCaption.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmDBWindow.h"
#include "shell/forms/TfrmMain.h"

using forms_detail::WaitCursor;

namespace {

// Built on first use, so kinds can register during static initialisation whatever the order of the
// source files.
std::map<std::string, TDBWindowFactory>& factories() {
  static std::map<std::string, TDBWindowFactory> f;
  return f;
}

const char* const kChildMode = "MDIChildType";

}  // namespace

// With frmCnt at 3 the window is named "frm3" and the counter becomes 4. A repeated call for the
// same window returns early and uses up no number.
void TDBWindowOpening::adopt(TfrmDBWindow* window) {
  if (!window || adopted_ == window) return;
  adopted_ = window;
  if (window->parent() != &frmMain) window->setParent(&frmMain);
  window->hide();
  window->setObjectName("frm" + QString::number(frmMain.frmCnt));
  ++frmMain.frmCnt;
}

TDBWindowFactory registerDBWindowKind(const std::string& dbType, TDBWindowFactory factory) {
  TDBWindowFactory previous;
  auto it = factories().find(dbType);
  if (it != factories().end()) {
    previous = std::move(it->second);
    factories().erase(it);
  }
  if (factory) factories()[dbType] = std::move(factory);
  return previous;
}

// The pointer leads into the map: it holds until this kind is registered again or removed, and
// adding other kinds does not move it.
const TDBWindowFactory* findDBWindowKind(const std::string& dbType) {
  auto it = factories().find(dbType);
  return it == factories().end() ? nullptr : &it->second;
}

std::string dbWindowUnavailableMessage(const std::string& dbType) {
  return "The " + dbType + " window is not available in this build.";
}

TfrmDBWindow* TfrmMain::openDBWindow(const std::string& dbType, const std::string& jsonConnection,
                                     const std::string& jsonDS) {
  if (dbType == "JSON File") return nullptr;
  WaitCursor hourglass;
  if (!isUsableConnection(jsonConnection)) return nullptr;
  const TDBWindowFactory* factory = findDBWindowKind(dbType);
  if (!factory) {
    if (isConnectionKind(dbType)) {
      // The normal cursor must be back before the message waits for the user.
      hourglass.restore();
      messageError(QString::fromStdString(dbWindowUnavailableMessage(dbType)), this);
    }
    return nullptr;
  }

  TDBWindowOpening opening{*this, dbType, jsonConnection,
                           nlohmann::ordered_json::parse(jsonConnection, nullptr, false)};
  if (QWidget* modal = QApplication::activeModalWidget())
    opening.caller = modal;
  else if (QMdiSubWindow* active = mdiArea->activeSubWindow())
    opening.caller = active->widget();
  TfrmDBWindow* window = nullptr;
  try {
    window = (*factory)(opening);
  } catch (...) {
    // Null when the factory threw before adopting a window; deleting null does nothing.
    delete opening.adopted();
    throw;
  }
  if (!window) {
    delete opening.adopted();
    return nullptr;
  }
  // A factory may return a window it never adopted. Another one it did adopt is then deleted, and
  // the returned one gets its owner and name here.
  if (window != opening.adopted()) {
    delete opening.adopted();
    opening.adopt(window);
  }

  const QString caption = QString::fromStdString(dbWindowCaption(dbType, jsonConnection));
  window->setWindowTitle(caption);
  // The window is ready: what follows waits for the user, not for us.
  hourglass.restore();

  // `jsonDS` has two roles: this one value asks for a child window, any other text is the data
  // source the picker starts with.
  if (jsonDS == kChildMode) {
    addWindowMenuItem(*this, window, caption);
    window->loadMenuItems();
    QMdiSubWindow* sub = mdiArea->addSubWindow(window);
    // Closing the subwindow deletes the window inside it too, and its `destroyed` signal then
    // removes its Window item.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    setTabImage(*sub, dbWindowTabImage(dbType));
    window->show();
    // A new child takes its natural size, which may be wider than the tab
    // area (a row of tools on one line): it is fitted into the area.
    fitWindowOnScreen(*sub);
    mdiArea->setActiveSubWindow(sub);
    return window;
  }

  window->populateDataSource(jsonDS);
  window->setWindowFlags(Qt::Window);  // a normal window of its own, hidden until the modal show
  window->hide();
  window->activateQueryPage();
  // If the window is deleted while it runs modally, this reads null and the caller gets null, not
  // a dangling pointer.
  QPointer<TfrmDBWindow> alive(window);
  window->showModal();
  return alive.data();
}
