#pragma once

#include <QAction>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmDBWindow.h"
#include "shell/forms/TfrmMain.h"

// A database window kind for the tests: two commands, a data and a query
// page, and a source editor on the query page.
class TTestDBWindow : public TfrmDBWindow {
 public:
  explicit TTestDBWindow(TfrmMain& frmMain) : TfrmDBWindow(frmMain) {
    actRefresh = new QAction("Refresh Test", this);
    actRunQuery = new QAction("Run Test Query", this);
    pc = new QTabWidget(this);
    tsData = new QWidget;
    tsQuery = new QWidget;
    pc->addTab(tsData, "Data");
    pc->addTab(tsQuery, "Query");
    mQuery = new QPlainTextEdit(tsQuery);
    watchSourceEditor(frmMain, mQuery);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pc);
  }

  void loadMenuItems() override {
    ++menuLoads;
    loadChildMenuItems(frmMain(), this, {actRefresh, actRunQuery});
  }
  void populateDataSource(const std::string& jsonDS) override { shownDataSource = jsonDS; }
  void activateQueryPage() override { pc->setCurrentWidget(tsQuery); }
  bool hasUnpostedChanges() const override { return unposted; }

  QAction* actRefresh;
  QAction* actRunQuery;
  QTabWidget* pc;
  QWidget* tsData;
  QWidget* tsQuery;
  QPlainTextEdit* mQuery;
  std::string shownDataSource;
  int menuLoads = 0;
  bool unposted = false;  // stands for grid changes not yet posted
};

// Registers the test kind under a kind's name for the life of the object.
// The description's "host" steers the factory: "down" stands for a server
// that cannot be reached (the connector reports it and gives nothing),
// "broken" for a listing step that fails with an exception after the window
// was created.
struct TestDBWindowKind {
  explicit TestDBWindowKind(std::string kind) : kind(std::move(kind)) {
    previous = registerDBWindowKind(this->kind, [this](TDBWindowOpening& opening) -> TfrmDBWindow* {
      connections.push_back(opening.jsonConnection);
      const std::string host = opening.description.value("host", "");
      if (host == "down") {
        messageError("Unable to connect to " + QString::fromStdString(host), &opening.frmMain);
        return nullptr;
      }
      auto* w = new TTestDBWindow(opening.frmMain);
      opening.adopt(w);
      created.push_back(w);
      if (host == "broken") throw std::runtime_error("listing failed");
      return w;
    });
  }
  ~TestDBWindowKind() { registerDBWindowKind(kind, std::move(previous)); }

  std::string kind;
  TDBWindowFactory previous;
  std::vector<std::string> connections;
  std::vector<QPointer<TTestDBWindow>> created;
};
