// The Oracle query window, offscreen, over the SQLite test driver: paging,
// a failed run, the "Action" menu, the picker, templates and the result-set
// export.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOciDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSQL.h"
#include "platform/oracle/TOraSession.h"
#include "platform/widgets/GridView.h"
#include "projects/core/OracleQuery.h"
#include "projects/forms/TfrmOracleView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/Settings.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmConnList.h"
#include "shell/forms/TfrmDBConfig.h"
#include "shell/forms/TfrmMain.h"
#include "support/EditorTyping.h"
#include "support/FileSizeLimit.h"
#include "support/FullDevice.h"
#include "support/NextModal.h"
#include "support/QueryFileForms.h"
#include "support/RowsRead.h"
#include "support/StoppedExport.h"
#include "support/WindowFit.h"
#include "support/oracle/LogoffHold.h"
#include "support/oracle/TSqliteOraDriver.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kConnection =
    R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"testdb"})";

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OracleView : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    fs::create_directories(tmp.path() / "db");
    driver = std::make_shared<TSqliteOraDriver>(tmp.path() / "db");
    previousDriver = setOraDriver(driver);
    previousKind = registerDBWindowKind("Oracle", {});
    registerOracleWindow();
    frm = std::make_unique<TfrmMain>();
    frm->show();
    session.Username = "scott";
    session.Password = "tiger";
    session.Server = "testdb";
    session.Connect();
    exec("create table nums (id number(6), name varchar2(20))");
    exec("insert into nums (id, name) with recursive c(x) as (select 1 union all select x + 1 from c where x < 250) "
         "select x, 'row ' || x from c");
  }
  void TearDown() override {
    driver->release();
    frm.reset();
    session.Disconnect();
    registerDBWindowKind("Oracle", std::move(previousKind));
    setOraDriver(previousDriver);
    ShellFormsEnv::TearDown();
  }
  void exec(const std::string& sql) {
    TOraSQL s(&session);
    s.setSQL(sql);
    s.Execute();
  }
  TfrmOracleView* openChild() {
    auto* w = dynamic_cast<TfrmOracleView*>(frm->openDBWindow("Oracle", kConnection, "MDIChildType"));
    EXPECT_NE(w, nullptr);
    return w;
  }
  // Lets a call left running by a cancelled wait end, as a server that
  // answers again does; true once the window's session takes requests.
  // The program is back in its event loop then, as before any click of
  // the user's (the cancelled command's mark is gone), also when the call
  // had ended before the first look.
  bool answerAgain(TfrmOracleView* w) {
    driver->release();
    for (int i = 0; i < 6000 && w->session && w->session->Busy(); ++i) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
    QApplication::processEvents();
    return w->session && !w->session->Busy();
  }
  int idAt(TfrmOracleView* w, int row) const {
    return static_cast<int>(w->tlQuery->topRow(row)->value(0).asInt64());
  }
  // Scrolls the grid to its last row once its rows are laid out.
  static void toBottom(TfrmOracleView* w) {
    QApplication::processEvents();
    w->tlQueryView->scrollToBottom();
    QApplication::processEvents();
  }
  QStringList errors() const {
    QStringList list;
    for (const auto& [kind, text] : messages)
      if (kind == TMessageKind::Error) list << text;
    return list;
  }
  QList<QAction*> taggedActions() const {
    QList<QAction*> list;
    for (QAction* a : frm->Action1->actions())
      if (menuItemTag(a)) list << a;
    return list;
  }

  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previousDriver;
  TDBWindowFactory previousKind;
  std::unique_ptr<TfrmMain> frm;
  TOraSession session;
};

// Without the Oracle client library "Open Connection" says so (the
// connector's own message, as the Oracle-to-JSON wizard shows it), and no
// window opens.
TEST_F(OracleView, OpenConnectionWithoutTheClientLibrarySaysWhy) {
  setOraDriver(std::make_shared<TOciDriver>(std::vector<std::string>{"libclntsh-not-installed.so"}));
  frm->actConnList->trigger();
  TfrmConnList* list = TfrmConnList::openWindow(*frm);
  ASSERT_NE(list, nullptr);
  list->list->appendConnection(kConnection);
  list->setFocusedRow(0);
  const int before = static_cast<int>(frm->mdiArea->subWindowList().size());
  list->bOpenConn->trigger();
  ASSERT_EQ(errors().size(), 1) << errors().join("; ").toStdString();
  EXPECT_TRUE(errors()[0].startsWith(
      "Oracle client library not found: none of libclntsh-not-installed.so could be loaded."))
      << errors()[0].toStdString();
  EXPECT_EQ(frm->mdiArea->subWindowList().size(), before);
  EXPECT_TRUE(list->isEnabled());
}

// Connections typed in the connection dialog with quotes, backslashes,
// braces, every printable character, letters beyond ASCII and an emoji, and
// two that differ only in the letter case of the password: the list file
// holds no password in the clear; after the list is read back, editing a row
// and pressing OK leaves its description as it was, and "Open Connection"
// logs in with the password as typed (the server refuses the wrong case).
TEST_F(OracleView, ConnectionsTypedInTheDialogLogInWithThePasswordAsTyped) {
  QString printable;
  for (char16_t c = 0x21; c < 0x7f; ++c) printable += QChar(c);
  struct Case {
    QString user, password;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"scott", printable, true},
      {QString::fromUtf8("Ann \"Q\" O'Brien\\{x}"), QString::fromUtf8("pä ß \"{\\}\" 日本 🙂 x"), true},
      {"casey", "Secret-Case", true},
      {"casey", "secret-case", false},
      {"long", QString(1500, 'w') + "\"}", true},
  };
  driver->addUser("scott", printable.toStdString());
  for (const Case& c : cases)
    if (c.opens) driver->addUser(c.user.toStdString(), c.password.toStdString());

  frm->actConnList->trigger();
  TfrmConnList* list = TfrmConnList::openWindow(*frm);
  ASSERT_NE(list, nullptr);
  for (const Case& c : cases) {
    rudo::test::onNextModal<TfrmDBConfig>([&](TfrmDBConfig* d) {
      rudo::test::typeIntoLine(d->vgOracleUser, c.user);
      rudo::test::typeIntoLine(d->vgOraclePwd, c.password);
      rudo::test::typeIntoLine(d->vgOracleDB, "testdb");
      d->bOK->click();
    });
    list->bNewConn->trigger();
  }
  ASSERT_EQ(list->list->rowCount(), static_cast<int>(cases.size()));
  std::vector<std::string> descriptions;
  for (int i = 0; i < list->list->rowCount(); ++i) descriptions.push_back(list->list->connection(i));
  ASSERT_TRUE(list->closeConnListWindow());
  QTest::qWait(10);
  const std::string sealed = fileText(connListPath());
  for (const Case& c : cases) EXPECT_EQ(sealed.find(c.password.toStdString()), std::string::npos);
  EXPECT_EQ(sealed.find("Secret-Case"), std::string::npos);

  frm->actConnList->trigger();
  list = TfrmConnList::openWindow(*frm);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->list->rowCount(), static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].user.toStdString());
    const int row = static_cast<int>(i);
    EXPECT_EQ(list->list->connection(row), descriptions[i]);
    list->setFocusedRow(row);
    QString shownUser, shownPassword;
    rudo::test::onNextModal<TfrmDBConfig>([&](TfrmDBConfig* d) {
      shownUser = d->vgOracleUser->text();
      shownPassword = d->vgOraclePwd->text();
      d->bOK->click();
    });
    list->bEditConn->trigger();
    EXPECT_EQ(shownUser, cases[i].user);
    EXPECT_EQ(shownPassword, cases[i].password);
    EXPECT_EQ(list->list->connection(row), descriptions[i]);

    messages.clear();
    const auto before = frm->mdiArea->subWindowList().size();
    list->bOpenConn->trigger();
    QTest::qWait(10);
    auto* w = frm->mdiArea->activeSubWindow()
                  ? dynamic_cast<TfrmOracleView*>(frm->mdiArea->activeSubWindow()->widget())
                  : nullptr;
    if (cases[i].opens) {
      ASSERT_NE(w, nullptr) << errors().join("; ").toStdString();
      ASSERT_TRUE(w->session && w->session->Connected());
      EXPECT_EQ(w->session->Password, cases[i].password.toStdString());
      w->parentWidget()->close();
      QTest::qWait(10);
    } else {
      EXPECT_EQ(frm->mdiArea->subWindowList().size(), before);
      ASSERT_EQ(errors().size(), 1);
      EXPECT_TRUE(errors()[0].contains("ORA-01017")) << errors()[0].toStdString();
    }
  }
  ASSERT_TRUE(list->closeConnListWindow());
}

TEST_F(OracleView, OpensWithTheSessionTheInitialQueryAndTheRowLimit) {
  fetchSize = 40;
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Oracle :: scott@testdb");
  EXPECT_EQ(w->mQuery->toPlainText(), "select * from");
  EXPECT_EQ(w->seRowLimit->value(), 40);
  ASSERT_TRUE(w->session);
  EXPECT_TRUE(w->session->Connected());
}

TEST_F(OracleView, PagesByTheRowLimit) {
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select id, name\nfrom nums order by id");
  w->seRowLimit->setValue(100);
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 100);
  EXPECT_EQ(w->statusText(), "Query Status :: 100 of total 250 rows loaded. ");

  // "Go to next page" past the last row loads the next page.
  toBottom(w);
  w->bNextPageClick();
  ASSERT_EQ(w->tlQuery->topRowCount(), 200);
  EXPECT_EQ(idAt(w, 100), 101);
  toBottom(w);
  w->bNextPageClick();
  ASSERT_EQ(w->tlQuery->topRowCount(), 250);
  EXPECT_EQ(idAt(w, 249), 250);

  // From the first page "Go to last row" loads every remaining row.
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 100);
  w->bLastClick();
  ASSERT_EQ(w->tlQuery->topRowCount(), 250);
  EXPECT_EQ(idAt(w, 100), 101);
  EXPECT_EQ(w->tlQuery->focusedRow(), w->tlQuery->topRow(249));

  w->seRowLimit->setValue(0);
  w->bRun->click();
  EXPECT_EQ(w->tlQuery->topRowCount(), 250);
}

// A statement that changes data, run with F8, is carried out once and the
// status says so, with no error: the grid keeps the rows it shows. The
// result-set export, which only reads, refuses it before it runs.
TEST_F(OracleView, AStatementThatChangesDataIsToldAsDoneAndTheExportDoesNotRunIt) {
  const auto countOf = [&](const std::string& where) {
    TOraQuery q(&session);
    q.setSQL("select count(*) from nums where " + where);
    q.Open();
    return q.Fields(0).AsInteger();
  };
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  w->mQuery->setPlainText("select id, name from nums order by id");
  w->seRowLimit->setValue(100);
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 100);

  w->mQuery->setPlainText("insert into nums (id, name) values (999, 'new')");
  messages.clear();
  QApplication::setActiveWindow(frm.get());
  w->mQuery->setFocus();
  QTest::keyClick(w->mQuery, Qt::Key_F8);
  EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
  EXPECT_EQ(w->statusText(), kOraStatementDone);
  EXPECT_EQ(w->tlQuery->topRowCount(), 100);
  EXPECT_EQ(countOf("id = 999"), 1);
  EXPECT_EQ(countOf("1 = 1"), 251);

  w->mQuery->setPlainText("delete from nums where id <= 10");
  messages.clear();
  w->bSaveToJSONClick();
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  ASSERT_EQ(errors().size(), 1);
  EXPECT_EQ(errors()[0].toStdString(), std::string("Unable to export SQL result set: ") + kOraNoRowsText);
  EXPECT_EQ(countOf("id <= 10"), 10);
}

// Further pages are read by the query whose rows the grid shows: a text
// changed in the editor since is not run as their page (a statement that
// changes data is not run at all), and the rows stay as they are.
TEST_F(OracleView, PagingAfterTheEditorChangedReadsOnlyTheShownQuery) {
  exec("create table other (id number(6), name varchar2(20))");
  exec("insert into other (id, name) values (-1, 'other')");
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select id, name from nums order by id");
  w->seRowLimit->setValue(100);
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 100);
  for (const char* text : {"delete from nums", "select id, name from other", "select name, id from nums"}) {
    SCOPED_TRACE(text);
    w->mQuery->setPlainText(text);
    for (const bool last : {false, true}) {
      messages.clear();
      toBottom(w);
      if (last)
        w->bLastClick();
      else
        w->bNextPageClick();
      EXPECT_EQ(w->tlQuery->topRowCount(), 100);
      EXPECT_EQ(w->tlQuery->columnCount(), 3) << "two fields and the hidden change status";
      ASSERT_EQ(errors().size(), 1);
      EXPECT_TRUE(errors()[0].startsWith("The rows shown were read by another query")) << errors()[0].toStdString();
    }
  }
  TOraQuery count(&session);
  count.setSQL("select count(*) from nums");
  count.Open();
  EXPECT_EQ(count.Fields(0).AsInteger(), 250);

  // Their own query pages on, with or without blanks around it.
  w->mQuery->setPlainText("  select id, name from nums order by id\n");
  toBottom(w);
  w->bNextPageClick();
  ASSERT_EQ(w->tlQuery->topRowCount(), 200);
  EXPECT_EQ(idAt(w, 199), 200);
}

// Every field of a result has a column of its own, also fields whose names
// agree before a "(" or differ only in letter case.
TEST_F(OracleView, FieldsNamedAlikeKeepTheirOwnColumns) {
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select max(id), max(name), id \"a\", name \"A\" from nums where id = 7");
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 1);
  GridRow* row = w->tlQuery->topRow(0);
  std::vector<std::string> cells;
  for (int c = 0; c < w->tlQuery->columnCount(); ++c)
    if (w->tlQuery->column(c).caption != "$ChangeStatus$")
      cells.push_back(w->tlQuery->column(c).caption + "=" + cellTextOf(row->value(c)));
  EXPECT_EQ(cells, (std::vector<std::string>{"max(id)=7", "max(name)=row 7", "a=7", "A=row 7"}));


  // The exports keep "a" and "A" apart (members in reverse column order).
  const fs::path file = tmp.path() / "alike.jsn";
  auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file.string()); });
  w->exportJsonClick();
  JsonFormHooks::setFileChooser(std::move(previous));
  const nlohmann::ordered_json grid = nlohmann::ordered_json::parse(fileText(file));
  EXPECT_EQ(grid["a"], 7);
  EXPECT_EQ(grid["A"], "row 7");
  EXPECT_EQ(oracleRowDocument(*w->tlQuery, row)["a"], 7);

  w->bSaveToJSONClick();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  const fs::path set = tmp.path() / "alike-set.jsn";
  w->eJSONFile->setText(QString::fromStdString(set.string()));
  w->popupSaveToJSONButtonClick(1);
  const nlohmann::ordered_json exported = nlohmann::ordered_json::parse(fileText(set));
  EXPECT_EQ(exported["a"], 7);
  EXPECT_EQ(exported["A"], "row 7");

  // An unchecked "A" is left out, the checked "a" kept.
  w->bSaveToJSONClick();
  ASSERT_EQ(w->lbAttrList->count(), 4);
  ASSERT_EQ(w->lbAttrList->item(3)->text(), "A");
  w->lbAttrList->item(3)->setCheckState(Qt::Unchecked);
  w->eJSONFile->setText(QString::fromStdString(set.string()));
  w->popupSaveToJSONButtonClick(1);
  const nlohmann::ordered_json checked = nlohmann::ordered_json::parse(fileText(set));
  EXPECT_EQ(checked["a"], 7);
  EXPECT_FALSE(checked.contains("A")) << checked.dump();
}

TEST_F(OracleView, ASelectedPartRunsAlone) {
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select id from nums\nselect id from nums where id <= 5");
  QTextCursor c = w->mQuery->textCursor();
  c.setPosition(20);
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  w->mQuery->setTextCursor(c);
  EXPECT_EQ(w->getQueryText(), "select id from nums where id <= 5");
  // F8 runs the query like the run button.
  QApplication::setActiveWindow(frm.get());
  w->mQuery->setFocus();
  QTest::keyClick(w->mQuery, Qt::Key_F8);
  EXPECT_EQ(w->tlQuery->topRowCount(), 5);
  EXPECT_EQ(w->statusText(), "Query Status :: 5 of total 5 rows loaded. ");
}

// The query reaches the server as the user typed it: a no-break space, a
// U+2028 (Shift+Enter) and a line break inside a literal stay what they
// are, with or without a selection; the row holding exactly that text is
// the one found.
TEST_F(OracleView, TypedLiteralsReachTheServerAsTyped) {
  exec("create table words (id number(6), name varchar2(20))");
  const std::vector<std::pair<int, QString>> stored = {
      {1, QStringLiteral("x\u00A0y")}, {2, QStringLiteral("x y")},      {3, QStringLiteral("x\u2028y")},
      {4, QStringLiteral("x\ny")},     {5, QStringLiteral("x\r\ny")},   {6, QStringLiteral("x\u2029y")}};
  for (const auto& [id, name] : stored) {
    TOraSQL s(&session);
    s.setSQL("insert into words (id, name) values (" + std::to_string(id) + ", '" + name.toStdString() + "')");
    s.Execute();
  }
  TfrmOracleView* w = openChild();
  for (const auto& [id, literal] : std::vector<std::pair<int, QString>>{
           {1, QStringLiteral("x\u00A0y")}, {3, QStringLiteral("x\u2028y")}, {4, QStringLiteral("x\ny")}}) {
    for (bool selection : {false, true}) {
      SCOPED_TRACE(id);
      SCOPED_TRACE(selection);
      const QString query = "select id from words\nwhere name = '" + literal + "'";
      rudo::test::typeQuery(w->mQuery, query, selection ? "select id from nums" : "");
      EXPECT_EQ(w->getQueryText(), query.toStdString());
      w->bRun->click();
      ASSERT_EQ(w->tlQuery->topRowCount(), 1);
      EXPECT_EQ(idAt(w, 0), id);
    }
  }
  EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
}

TEST_F(OracleView, AFailedRunShowsTheMessageAndKeepsTheGrid) {
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select id from nums");
  w->seRowLimit->setValue(10);
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 10);
  w->mQuery->setPlainText("select id from no_such_table");
  w->bRun->click();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].contains("no_such_table")) << errors()[0].toStdString();
  EXPECT_EQ(w->tlQuery->topRowCount(), 10);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_TRUE(w->tlQueryView->isVisible());
}

TEST_F(OracleView, ActionMenuHoldsTheEightEntriesAndCopyAllCopiesEveryRow) {
  TfrmOracleView* w = openChild();
  QStringList captions;
  for (QAction* a : taggedActions()) {
    captions << a->text();
    EXPECT_EQ(menuItemTag(a), w);
  }
  EXPECT_EQ(captions, QStringList({"Execute Query (F8)", "Export Data To JSON File", "Export Grid Data",
                                   "Copy Selected", "Copy All", "View as JSON Document", "Print", "Print Preview"}));
  QStringList exports;
  for (QAction* a : taggedActions()[2]->menu()->actions()) exports << a->text();
  EXPECT_EQ(exports, QStringList({"Text", "Excel", "HTML", "XML", "JSON", "PDF"}));

  w->mQuery->setPlainText("select id from nums where id <= 3");
  taggedActions()[0]->trigger();
  ASSERT_EQ(w->tlQuery->topRowCount(), 3);
  w->tlQuery->setFocusedRow(w->tlQuery->topRow(1));
  taggedActions()[3]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "2\r\n");
  taggedActions()[4]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "1\r\n2\r\n3\r\n");

  frm->mdiArea->closeAllSubWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(taggedActions().isEmpty());
}

TEST_F(OracleView, PickerSavesTheQueryOnYesAndKeepsTheDescriptionOnNo) {
  for (bool yes : {true, false}) {
    answer = yes;
    QString editorText;
    // The picker shows once its session is connected (off the
    // user-interface thread): the answer waits for it.
    rudo::test::onNextModal<TfrmOracleView>([&](TfrmOracleView* w) {
      editorText = w->mQuery->toPlainText();
      w->close();
    });
    TfrmDBWindow* w = frm->openDBWindow("Oracle", kConnection, "{}");
    ASSERT_TRUE(w);
    EXPECT_EQ(editorText, "select * from");
    if (yes) {
      EXPECT_EQ(w->ModalResult, QDialog::Accepted);
      EXPECT_EQ(w->jsonDataSource, R"({"query":"select * from"})");
    } else {
      EXPECT_NE(w->ModalResult, QDialog::Accepted);
      EXPECT_EQ(w->jsonDataSource, "{}");
    }
    EXPECT_FALSE(dynamic_cast<TfrmOracleView*>(w)->session);
    delete w;
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Are you sure to save current query to data source?");

  QString editorTextSeen;
  rudo::test::onNextModal<TfrmOracleView>([&](TfrmOracleView* w) {
    editorTextSeen = w->mQuery->toPlainText();
    w->close();
  });
  delete frm->openDBWindow("Oracle", kConnection, R"({"query":"  select id from nums  "})");
  EXPECT_EQ(editorTextSeen, "select id from nums");
}

TEST_F(OracleView, TemplatesAddUseDeleteAndSave) {
  TfrmOracleView* w = openChild();
  const fs::path file = fs::path(dataFolder()) / "templates/oracle.tpl";
  w->mQuery->setPlainText("select a from t");
  w->bAddTemplClick();
  ASSERT_TRUE(w->popupQueryTempl->isVisible());
  ASSERT_EQ(w->tlQueryTempl->rowCount(), 1);
  EXPECT_EQ(w->tlQueryTempl->item(0, 1)->text(), "Selected");
  w->popupQueryTemplButtonClick(3);  // Add: "select * from", dropped on close
  ASSERT_EQ(w->tlQueryTempl->rowCount(), 2);
  EXPECT_EQ(w->tlQueryTempl->item(1, 0)->text(), "select * from");
  EXPECT_EQ(w->tlQueryTempl->item(0, 1)->text(), "");
  w->popupQueryTemplButtonClick(0);
  EXPECT_FALSE(w->popupQueryTempl->isVisible());
  ASSERT_EQ(readQueryTemplates(file.string()).size(), 1u);

  w->mQuery->setPlainText("select b from t");
  w->bAddTemplClick();
  w->mQuery->setPlainText("SELECT A FROM T");
  w->popupQueryTemplButtonClick(0);
  w->bAddTemplClick();  // found again: no new row
  ASSERT_EQ(w->tlQueryTempl->rowCount(), 2);
  EXPECT_EQ(w->tlQueryTempl->currentRow(), 0);
  w->popupQueryTemplButtonClick(0);
  auto saved = readQueryTemplates(file.string());
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].text, "select a from t");
  EXPECT_EQ(saved[1].text, "select b from t");
  EXPECT_TRUE(saved[0].selected);

  w->bQueryTemplClick();
  EXPECT_EQ(w->tlQueryTempl->currentRow(), 0);
  w->tlQueryTempl->setCurrentCell(1, 0);
  w->popupQueryTemplButtonClick(1);  // Use
  EXPECT_EQ(w->mQuery->toPlainText(), "select b from t");
  EXPECT_FALSE(w->popupQueryTempl->isVisible());
  w->bQueryTemplClick();
  EXPECT_EQ(w->tlQueryTempl->currentRow(), 1);
  w->popupQueryTemplButtonClick(2);  // Delete
  EXPECT_TRUE(w->popupQueryTempl->isVisible());
  w->popupQueryTemplButtonClick(0);
  saved = readQueryTemplates(file.string());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].text, "select a from t");
}

// A template file cut short is read as no templates; the save on close keeps
// its bytes beside it instead of replacing them.
TEST_F(OracleView, ATemplateFileCutShortIsKeptAsideByTheSave) {
  TfrmOracleView* w = openChild();
  const std::string file = (fs::path(dataFolder()) / "templates/oracle.tpl").string();
  const std::string cut = R"([["select a from t","Selected"],["select b fr)";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << cut;
  w->mQuery->setPlainText("select c from t");
  w->bAddTemplClick();
  ASSERT_TRUE(w->popupQueryTempl->isVisible());
  w->popupQueryTemplButtonClick(0);
  std::ifstream in(file + ".unreadable", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), cut);
  const auto saved = readQueryTemplates(file);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].text, "select c from t");
}

// A template file that is a link to a device taking no bytes: the pop-up
// opens without reading for ever, and closing it says the save failed and
// leaves the link and the device as they were.
TEST_F(OracleView, ATemplateSaveToAFullDeviceIsReportedAsFailed) {
  const fs::path device = rudo::test::makeFullDevice(tmp.path());
  if (device.empty()) GTEST_SKIP() << "no device nodes here";
  const fs::path file = fs::path(dataFolder()) / "templates/oracle.tpl";
  fs::remove(file);
  fs::create_symlink(device, file);
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select a from t");
  w->bAddTemplClick();
  ASSERT_TRUE(w->popupQueryTempl->isVisible());
  messages.clear();
  w->popupQueryTemplButtonClick(0);
  ASSERT_EQ(errors().size(), 1) << errors().join("; ").toStdString();
  EXPECT_TRUE(errors()[0].contains("No space left on device")) << errors()[0].toStdString();
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_TRUE(rudo::test::isCharDevice(device));
}

TEST_F(OracleView, ResultSetExportThroughThePopup) {
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select id, name from nums order by id");
  w->bSaveToJSONClick();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  ASSERT_EQ(w->lbAttrList->count(), 2);
  EXPECT_EQ(w->lbAttrList->item(0)->checkState(), Qt::Checked);
  w->lbAttrList->item(1)->setCheckState(Qt::Unchecked);

  w->popupSaveToJSONButtonClick(1);
  ASSERT_EQ(errors(), QStringList({"JSON file name is not specified."}));
  EXPECT_TRUE(w->popupSaveToJSON->isVisible());

  const fs::path file = tmp.path() / "rows.jsn";
  w->eJSONFile->setText(QString::fromStdString(file.string()));
  w->neJSONRows->setValue(5);
  w->popupSaveToJSONButtonClick(1);
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  const std::string text = fileText(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 5);
  EXPECT_EQ(text.find("name"), std::string::npos);

  w->mQuery->setPlainText("select id from nums where id < 0");
  w->bSaveToJSONClick();
  const fs::path none = tmp.path() / "none.jsn";
  w->eJSONFile->setText(QString::fromStdString(none.string()));
  w->popupSaveToJSONButtonClick(1);
  EXPECT_EQ(messages.back().first, TMessageKind::Information);
  EXPECT_EQ(messages.back().second, "There is nothing to export because no row returned by the query.");
  EXPECT_FALSE(fs::exists(none));
  w->popupSaveToJSONButtonClick(0);

  w->mQuery->setPlainText("select x from missing");
  w->bSaveToJSONClick();
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  EXPECT_TRUE(errors().back().startsWith("Unable to export SQL result set: ")) << errors().back().toStdString();
}

// RAW and BLOB values of every byte reach both JSON exports whole: the RAW
// as the grid shows it, the BLOB as "&base64;" text of its bytes.
TEST_F(OracleView, BytesOfEveryValueReachBothJsonExports) {
  exec("create table bytes (r raw(256), b blob)");
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  std::string hex;
  for (unsigned char c : every) hex += QString::asprintf("%02X", c).toStdString();
  TOraSQL ins(&session);
  ins.setSQL("insert into bytes (r, b) values (:r, :b)");
  ins.ParamByName("r").setAsBlob(every);
  ins.ParamByName("b").setDataType(TFieldType::ftOraBlob);
  ins.ParamByName("b").setAsBlob(every);
  ins.Execute();

  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select r, b from bytes");
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 1);
  EXPECT_EQ(w->tlQuery->topRow(0)->value(0).text(), hex);
  const fs::path grid = tmp.path() / "bytes-grid.jsn", set = tmp.path() / "bytes-set.jsn";
  auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(grid.string()); });
  w->exportJsonClick();
  JsonFormHooks::setFileChooser(std::move(previous));
  w->bSaveToJSONClick();
  w->eJSONFile->setText(QString::fromStdString(set.string()));
  w->popupSaveToJSONButtonClick(1);
  for (const fs::path& file : {grid, set}) {
    SCOPED_TRACE(file.filename().string());
    // The files are the windows' display text: the Base64 is laid out in
    // lines, which the decoding skips.
    const std::string text = fileText(file);
    EXPECT_NE(text.find("\"r\": \"" + hex + "\""), std::string::npos) << text;
    const size_t at = text.find("\"b\": \"&base64;");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t from = at + 14, to = text.find('"', from);
    const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(text.substr(from, to - from)));
    EXPECT_EQ(decoded.toStdString(), every);
  }
}

TEST_F(OracleView, ValuePanelShowsJsonFormattedAndWritesNothingBack) {
  exec("create table docs (id number(6), body clob, pic blob)");
  exec("insert into docs (id, body, pic) values (1, '{\"a\":[1,2]}', x'00ff10')");
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select id, body, pic from docs");
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 1);
  GridRow* row = w->tlQuery->topRow(0);
  EXPECT_EQ(row->value(2).text(), "&base64;AP8Q");

  TValuePanel* panel = w->panelBlob;
  EXPECT_EQ(panel->bEditJson->text(), "View JSON");
  panel->popupInit(w->tlQuery, row, 1);
  panel->show();
  EXPECT_EQ(panel->text().toStdString(), readableJsonText(nlohmann::ordered_json::parse(R"({"a":[1,2]})")));
  EXPECT_TRUE(panel->bFormatJson->isEnabled());
  EXPECT_TRUE(panel->bEditJson->isEnabled());
  panel->bFormatJsonClick();
  panel->hide();
  panel->popupClose();
  EXPECT_EQ(row->value(1).text(), R"({"a":[1,2]})");

  panel->popupInit(w->tlQuery, row, 2);
  panel->show();
  EXPECT_FALSE(panel->bFormatJson->isEnabled());
  panel->cbBinaryType->setCurrentIndex(-1);
  panel->bOpenBinaryClick();
  panel->hide();
  panel->popupClose();
  ASSERT_FALSE(errors().isEmpty());
  EXPECT_EQ(errors().back(), "Please specify binary data type.");
}

TEST_F(OracleView, GridJsonExportWritesTheShownRows) {
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select id, COUNT(*) from nums where id <= 3 group by id");
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 3);
  EXPECT_EQ(w->tlQuery->column(1).caption, "COUNT(*)");
  const fs::path file = tmp.path() / "grid.jsn";
  auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice& choice) {
    EXPECT_EQ(choice.defaultSuffix, "jsn");
    return QString::fromStdString(file.string());
  });
  w->exportJsonClick();
  JsonFormHooks::setFileChooser(std::move(previous));
  const std::string text = fileText(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 3);
  EXPECT_NE(text.find("\"COUNT\": 1"), std::string::npos) << text;
  EXPECT_TRUE(w->isEnabled());
}

// A query file that another program replaces by a named pipe after it was
// chosen: what the name holds when it is opened is what is loaded. The name
// holds the query file and a named pipe in turn, as fast as they can be put
// there; every Load ends at once, with the query in the editor or with the
// refusal, and none holds the window waiting for a writer of the pipe.
TEST_F(OracleView, AQueryFileReplacedByANamedPipeAfterItIsChosenIsRefusedWithoutWaiting) {
  TfrmOracleView* w = openChild();
  const fs::path query = tmp.path() / "query.sql", pipe = tmp.path() / "pipe",
                 chosen = tmp.path() / "chosen.sql", put = tmp.path() / "put.sql";
  { std::ofstream(query, std::ios::binary) << "select id from nums"; }
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_hard_link(query, chosen);
  auto previous =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(chosen); });
  std::atomic<bool> swapping{true};
  std::thread swapper([&] {
    for (bool asPipe = true; swapping; asPipe = !asPipe) {
      ::unlink(put.c_str());
      if (::link((asPipe ? pipe : query).c_str(), put.c_str()) == 0) ::rename(put.c_str(), chosen.c_str());
    }
  });
  // A Load that waits is let go by a writer that comes and goes (the pipe
  // stays under its own name), so that the test ends.
  std::atomic<bool> loading{false}, waited{false};
  std::atomic<std::int64_t> loads{0};
  std::atomic<bool> watching{true};
  std::thread watchdog([&] {
    std::int64_t seen = -1;
    auto since = std::chrono::steady_clock::now();
    while (watching) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!loading || loads != seen) {
        seen = loads;
        since = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - since < std::chrono::seconds(10)) continue;
      waited = true;
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      since = std::chrono::steady_clock::now();
    }
  });
  int read = 0, refused = 0;
  // Two seconds of loads, and on until both outcomes were seen.
  const auto start = std::chrono::steady_clock::now();
  for (const auto took = [&start] { return std::chrono::steady_clock::now() - start; };
       !waited && (took() < std::chrono::seconds(2) ||
                   ((read == 0 || refused == 0) && took() < std::chrono::seconds(30)));) {
    w->mQuery->setPlainText("select 1 from dual");
    messages.clear();
    loading = true;
    w->bLoadQueryClick();
    loading = false;
    ++loads;
    if (errors().isEmpty()) {
      EXPECT_EQ(w->mQuery->toPlainText(), "select id from nums");
      ++read;
    } else {
      EXPECT_EQ(w->mQuery->toPlainText(), "select 1 from dual") << errors().join("\n").toStdString();
      ++refused;
    }
  }
  watching = false;
  watchdog.join();
  swapping = false;
  swapper.join();
  JsonFormHooks::setFileChooser(std::move(previous));
  EXPECT_FALSE(waited) << "a Load waited for a writer of the named pipe after " << read + refused << " loads";
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

// A query saved to a full disk (here a size limit) says why and keeps the
// file of that name as it was; saved anew it holds the query.
TEST_F(OracleView, AQuerySavedToAFullDiskSaysWhyAndKeepsTheFile) {
  TfrmOracleView* w = openChild();
  const std::string query = "select id from nums where id in (" + std::string(3000, '1') + ")";
  w->mQuery->setPlainText(QString::fromStdString(query));
  const fs::path file = tmp.path() / "query.sql";
  { std::ofstream(file) << "kept"; }
  auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file.string()); });
  {
    rudo::test::FileSizeLimit full(1024);
    w->bSaveQueryClick();
  }
  ASSERT_EQ(errors().size(), 1);
  EXPECT_EQ(errors()[0].toStdString(), "Unable to write file " + file.string() + ": File too large");
  EXPECT_EQ(fileText(file), "kept");
  w->bSaveQueryClick();
  JsonFormHooks::setFileChooser(std::move(previous));
  EXPECT_EQ(fileText(file), query);
}

// A query file loaded and saved keeps the form it was written in (its line
// breaks, its byte-order mark): unchanged it keeps every byte, with one
// literal changed every byte but that literal's. A file that is no UTF-8
// text is refused and the query the editor holds is kept.
TEST_F(OracleView, AQueryFileKeepsItsFormAndAFileThatIsNoTextIsRefused) {
  TfrmOracleView* w = openChild();
  const std::string lf = "select id\nfrom nums\nwhere name = 'Ann'\n";
  const fs::path in = tmp.path() / "in.sql";
  fs::path chosen;
  auto previous = JsonFormHooks::setFileChooser(
      [&](const TFileChoice&) { return QString::fromStdString(chosen.string()); });
  rudo::test::expectQueryFileFormsKept(
      lf, tmp.path(), w->mQuery,
      [&](const std::string& path) {
        chosen = path;
        w->bLoadQueryClick();
      },
      [&](const std::string& path) {
        chosen = path;
        w->bSaveQueryClick();
      });
  EXPECT_TRUE(errors().isEmpty());

  w->mQuery->setPlainText("select 1 from dual");
  std::ofstream(in, std::ios::binary) << "select * from t where a = '\xFF\xFE'";
  chosen = in;
  w->bLoadQueryClick();
  EXPECT_EQ(errors(), QStringList{"The file does not hold UTF-8 text and is not opened."});
  EXPECT_EQ(w->mQuery->toPlainText(), "select 1 from dual");
  JsonFormHooks::setFileChooser(std::move(previous));
}

// Both JSON exports of the window (the grid's rows, the query's result set)
// to a full disk (here a size limit): the error says why, the file of that
// name is as it was, nothing is left beside it, and the window goes on. The
// result set's file is typed into the pop-up, not chosen: a named pipe
// there (which would keep the export waiting for a reader) and a folder are
// refused the same way. The same exports to a file that can be written hold
// every row.
TEST_F(OracleView, JsonExportsThatCannotBeWrittenSayWhyAndKeepTheFile) {
  TfrmOracleView* w = openChild();
  w->mQuery->setPlainText("select id, name from nums order by id");
  w->seRowLimit->setValue(300);
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 250);
  const fs::path folder = tmp.path() / "exports";
  fs::create_directory(folder);
  const fs::path kept = folder / "kept.jsn", pipe = folder / "pipe.jsn", sub = folder / "sub.jsn";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(sub);
  std::string chosen;
  auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(chosen); });
  struct Export {
    const char* name;
    bool typed;
    std::function<void()> run;
  };
  const Export exports[] = {{"grid", false, [&] { w->exportJsonClick(); }},
                            {"result set", true, [&] {
                               w->bSaveToJSONClick();
                               ASSERT_TRUE(w->popupSaveToJSON->isVisible());
                               w->eJSONFile->setText(QString::fromStdString(chosen));
                               w->neJSONRows->setValue(0);
                               w->popupSaveToJSONButtonClick(1);
                               EXPECT_FALSE(w->popupSaveToJSON->isVisible());
                             }}};
  struct Target {
    fs::path path;
    bool full;
    const char* why;
  };
  const Target targets[] = {{kept, true, "File too large"},
                            {pipe, false, "it is a named pipe, not a file"},
                            {sub, false, "it is a folder, not a file"}};
  for (const Export& e : exports)
    for (const Target& t : targets) {
      if (!t.full && !e.typed) continue;  // the file chooser refuses these itself
      SCOPED_TRACE(std::string(e.name) + " to " + t.path.string());
      { std::ofstream(kept) << "kept"; }
      chosen = t.path.string();
      messages.clear();
      if (t.full) {
        rudo::test::FileSizeLimit full(1024);
        e.run();
      } else {
        e.run();
      }
      ASSERT_EQ(errors().size(), 1) << errors().join("\n").toStdString();
      EXPECT_TRUE(errors()[0].endsWith(QString::fromStdString("The file cannot be written: " + t.path.string() + " (" +
                                                               t.why + ")\r\nThe file " + t.path.string() +
                                                               " is as it was before the export.")))
          << errors()[0].toStdString();
      EXPECT_EQ(fileText(kept), "kept");
      EXPECT_TRUE(fs::is_fifo(pipe));
      EXPECT_TRUE(fs::is_empty(sub));
      EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
      EXPECT_TRUE(w->isEnabled());
    }
  for (const Export& e : exports) {
    SCOPED_TRACE(e.name);
    chosen = kept.string();
    messages.clear();
    e.run();
    EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
    const std::string text = fileText(kept);
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 250);
  }
  JsonFormHooks::setFileChooser(std::move(previous));
}

// In the first-run main window the view shows every control and its grid's
// captions whole.
// Cancel pressed during either JSON export (after its first row) leaves the
// file the user chose as it was, or makes none, and says so; a complete
// export then replaces it.
TEST_F(OracleView, ACancelledJsonExportLeavesTheChosenFileAsItWas) {
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  w->mQuery->setPlainText("select id, name from nums order by id");
  w->seRowLimit->setValue(10);
  w->bRun->click();
  ASSERT_EQ(w->tlQuery->topRowCount(), 10);
  const fs::path folder = tmp.path() / "exports";
  fs::create_directory(folder);
  const fs::path file = folder / "rows.jsn";
  auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file.string()); });
  struct Export {
    const char* name;
    const char* status;  // after the first row
    int rows;            // a complete export's documents
    std::function<void()> run;
  };
  const Export exports[] = {{"grid", "Export Progress :: 1 of 10 ", 10, [&] { w->exportJsonClick(); }},
                            {"result set", "Export Progress :: 1 of 250 ", 250, [&] {
                               w->bSaveToJSONClick();
                               ASSERT_TRUE(w->popupSaveToJSON->isVisible());
                               w->eJSONFile->setText(QString::fromStdString(file.string()));
                               w->popupSaveToJSONButtonClick(1);
                             }}};
  for (const Export& e : exports)
    for (const bool existed : {true, false}) {
      SCOPED_TRACE(std::string(e.name) + (existed ? ", over a file" : ", no file"));
      fs::remove(file);
      if (existed) rudo::test::writeFileBytes(file, "{\"earlier\": 1}\r\n");
      const rudo::test::FolderState before = rudo::test::FolderState::of(file);
      messages.clear();
      {
        rudo::test::OnProgressStatus cancel(e.status);
        e.run();
        EXPECT_TRUE(cancel.seen());
      }
      EXPECT_EQ(rudo::test::FolderState::of(file), before);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].first, TMessageKind::Information);
      EXPECT_EQ(messages[0].second.toStdString(),
                "The export was cancelled. " + (existed ? "The file " + file.string() + " is as it was before the export."
                                                        : "No file " + file.string() + " was made."));
      EXPECT_TRUE(w->isEnabled());
      EXPECT_TRUE(frm->isEnabled());
      if (w->popupSaveToJSON->isVisible()) w->popupSaveToJSONButtonClick(0);

      messages.clear();
      e.run();
      EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
      const std::string text = fileText(file);
      EXPECT_EQ(std::count(text.begin(), text.end(), '{'), e.rows);
    }
  JsonFormHooks::setFileChooser(std::move(previous));
}

TEST_F(OracleView, FitsTheFirstRunWindow) {
  frm->resize(rudo::test::screenFitSize());
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->showMaximized();
  QTest::qWait(20);
  EXPECT_EQ(rudo::test::fitProblems(frm.get(), w, "oracle-view").join("\n").toStdString(), "");

  // Its pop-ups, opened the user's way, lie on the screen with their
  // captions and short texts whole.
  w->mQuery->setPlainText("select id, name from nums order by id");
  w->seRowLimit->setValue(100);
  w->bRun->click();
  ASSERT_GT(w->tlQuery->topRowCount(), 0);
  const std::vector<rudo::test::PopupCase> cases = {
      {"panelBlob",
       [w] {
         const QRect cell = w->tlQueryView->visualRect(w->tlQuery->indexOf(w->tlQuery->topRow(0), 1));
         w->panelBlob->popup(w->tlQuery, w->tlQuery->topRow(0), 1,
                             w->tlQueryView->viewport()->mapToGlobal(cell.bottomLeft()));
         return static_cast<QWidget*>(nullptr);
       },
       w->panelBlob},
      {"popupQueryTempl",
       [w] {
         w->bQueryTemplClick();
         return static_cast<QWidget*>(w->popupQueryTempl);
       }},
      {"popupSaveToJSON",
       [w] {
         w->bSaveToJSONClick();
         return static_cast<QWidget*>(w->popupSaveToJSON);
       }},
  };
  EXPECT_EQ(rudo::test::popupNames(w), (QStringList{"panelBlob", "popupQueryTempl", "popupSaveToJSON"}));
  EXPECT_EQ(rudo::test::popupsFitProblems(cases, "oracle-view-popup").join("\n").toStdString(), "");
}

// Opening a window on a server that does not answer: while it is waited
// for another window takes a click and repaints, and Cancel ends the wait
// with no window and no message; once the server answers, the window opens.
TEST_F(OracleView, OpeningOnAServerThatDoesNotAnswerCanBeCancelled) {
  driver->hold();
  rudo::test::ServerWaitCheck wait("Connecting to the Oracle server...");
  messages.clear();
  EXPECT_EQ(frm->openDBWindow("Oracle", kConnection, "MDIChildType"), nullptr);
  wait.expectSeen();
  EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  EXPECT_TRUE(frm->isEnabled());
  driver->release();
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  w->mQuery->setPlainText("select id from nums where id <= 3");
  w->bRun->click();
  EXPECT_EQ(w->tlQuery->topRowCount(), 3);
}

// A server that stops answering in each step of the window's requests: the
// statement, the count, the reading of rows, the result-set export. During
// the wait another window takes a click and repaints; Cancel ends it, the
// message says what was done (a statement's outcome is unknown; rows read
// stay in the grid; the export's file is as it was), and the window is
// usable at once. Until
// the server has answered the cancelled call, the window refuses new
// requests and says so; then the same window runs again.
TEST_F(OracleView, RequestsToAServerThatStopsAnsweringCanBeCancelledAndTheWindowRunsOnceItAnswers) {
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  const fs::path exported = tmp.path() / "late.jsn";
  const struct {
    const char* what;
    int passing;  // calls of the driver answered before it stops answering
    std::function<void()> act;
    std::string said;  // what the message says after the cancel text
    int rowsKept;      // rows in the grid after the cancel
  } cases[] = {
      {"the statement", 0, [w] { w->bRun->click(); },
       " Whether the server carried out the statement is unknown; the grid is as it was.", 10},
      {"the count", 2, [w] { w->bRun->click(); }, " The rows were not counted; the grid is as it was.", 10},
      // Every remaining row: the query, its first block, the count, its row
      // and the block past the rows shown pass; the next block is not
      // answered.
      {"the rows", 5, [w] { w->bLastClick(); }, " 10 of 240 rows were loaded; the others were not read.", 20},
      {"the result-set export", 4,
       [&] {
         w->bSaveToJSONClick();
         w->eJSONFile->setText(QString::fromStdString(exported.string()));
         w->popupSaveToJSONButtonClick(1);
       },
       " The export stopped after 10 rows. The file " + exported.string() + " is as it was before the export.", 10},
  };
  { std::ofstream(exported, std::ios::binary) << "{\"earlier\": 1}\r\n"; }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w->mQuery->setPlainText("select id, name from nums order by id");
    w->seRowLimit->setValue(10);
    w->bRun->click();
    ASSERT_EQ(w->tlQuery->topRowCount(), 10);
    messages.clear();
    // The field names of the export's pop-up come before the server stops.
    driver->hold(std::string(c.what) == "the result-set export" ? c.passing + 2 : c.passing);
    rudo::test::ServerWaitCheck wait("");
    // The calls let pass may be slow enough on a busy machine to show a
    // wait of their own: the wait taken is the one the server holds.
    wait.ready = [this] { return driver->heldCalls() > 0; };
    c.act();
    wait.expectSeen();
    ASSERT_EQ(errors().size(), 1) << errors().join("; ").toStdString();
    const QString text = errors()[0];
    EXPECT_TRUE(text.startsWith(kOraCancelledText)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(c.said))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" The window takes new requests once the server has answered the cancelled one."))
        << text.toStdString();
    EXPECT_EQ(w->tlQuery->topRowCount(), c.rowsKept);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_TRUE(w->tlQueryView->isVisible());

    // A new request while the server still holds the cancelled one is
    // refused, with the reason, and waits for nothing.
    QCoreApplication::processEvents();
    messages.clear();
    w->bRun->click();
    EXPECT_EQ(errors(), QStringList({kOraSessionBusyText}));
    EXPECT_EQ(w->tlQuery->topRowCount(), c.rowsKept);

    ASSERT_TRUE(answerAgain(w));
    messages.clear();
    w->bLastClick();
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    EXPECT_EQ(w->tlQuery->topRowCount(), 250);
    EXPECT_EQ(idAt(w, 249), 250);
  }
  // The export's file is as it was before the cancelled export.
  EXPECT_EQ(fileText(exported), "{\"earlier\": 1}\r\n");
}

// The result-set export's pop-up lists the query's fields, read from the
// server first: a server that does not answer that read shows its wait with
// Cancel, and a Cancel opens no pop-up.
TEST_F(OracleView, TheExportsFieldReadOnAServerThatDoesNotAnswerCanBeCancelled) {
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  w->mQuery->setPlainText("select id, name from nums order by id");
  driver->hold();
  rudo::test::ServerWaitCheck wait("");
  messages.clear();
  w->bSaveToJSONClick();
  wait.expectSeen();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].startsWith("Unable to export SQL result set: ")) << errors()[0].toStdString();
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  ASSERT_TRUE(answerAgain(w));
  messages.clear();
  w->bSaveToJSONClick();
  EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
  EXPECT_TRUE(w->popupSaveToJSON->isVisible());
  EXPECT_EQ(w->lbAttrList->count(), 2);
  w->popupSaveToJSONButtonClick(0);
}

// A statement cancelled while the server holds it: the message says its
// outcome is unknown; the server carries it out all the same once it
// answers, and the window then shows the row it wrote.
TEST_F(OracleView, AStatementCancelledMidwaySaysItsOutcomeIsUnknown) {
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  w->mQuery->setPlainText("insert into nums (id, name) values (999, 'late')");
  // (The open that finds it returns no rows passes; the statement's own run
  // is held.)
  driver->hold(1);
  rudo::test::ServerWaitCheck wait("");
  // On a busy machine the open's own call can take long enough to show the
  // wait too: only the wait on the held statement is cancelled.
  wait.ready = [this] { return driver->heldCalls() > 0; };
  messages.clear();
  w->bRun->click();
  wait.expectSeen();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].contains("Whether the server carried out the statement is unknown"))
      << errors()[0].toStdString();
  ASSERT_TRUE(answerAgain(w));
  w->mQuery->setPlainText("select name from nums where id = 999");
  messages.clear();
  w->bRun->click();
  EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
  ASSERT_EQ(w->tlQuery->topRowCount(), 1);
  EXPECT_EQ(w->tlQuery->topRow(0)->value(0).asString(), "late");
}

// Closing the window, or the main window going with it open (as at the
// program's exit), waits for no log-off: it comes back while the server
// holds the session's log-off, which then runs once when the server answers.
TEST_F(OracleView, ClosingTheWindowWaitsForNoLogoff) {
  const struct {
    const char* how;
    std::function<void(TfrmOracleView*)> close;
  } cases[] = {
      {"the window closed", [](TfrmOracleView* w) { w->parentWidget()->close(); }},
      {"the main window gone", [this](TfrmOracleView*) { frm.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TfrmOracleView* w = openChild();
    ASSERT_TRUE(w);
    w->mQuery->setPlainText("select id, name from nums order by id");
    w->seRowLimit->setValue(10);
    w->bRun->click();
    ASSERT_EQ(w->tlQuery->topRowCount(), 10);
    rudo::test::LogoffHold hold(*driver);
    EXPECT_TRUE(hold.returnsWhileHeld([&] {
      c.close(w);
      QCoreApplication::processEvents();
    }));
    if (frm) {
      EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
    }
    EXPECT_TRUE(hold.held(1));
    EXPECT_TRUE(hold.release());
    EXPECT_EQ(hold.done(), 1);
  }
}

// Closing the window while the server still holds a cancelled request
// leaves that request to end on its own; the session goes with it.
TEST_F(OracleView, AWindowClosedWhileACancelledRequestRunsLeavesItToEnd) {
  // The driver's holders besides any window's session and its calls.
  const long holders = driver.use_count();
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  w->mQuery->setPlainText("select id from nums order by id");
  driver->hold();
  {
    rudo::test::ServerWaitCheck wait("");
    wait.ready = [this] { return driver->heldCalls() > 0; };  // the run's call has reached the server
    w->bRun->click();
    wait.expectSeen();
  }
  ASSERT_EQ(driver->heldCalls(), 1);
  w->parentWidget()->close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  driver->release();
  for (int i = 0; i < 1000 && driver.use_count() > holders; ++i) QThread::msleep(10);
  // The worker has ended and freed the window's session with it.
  EXPECT_EQ(driver.use_count(), holders);
  TfrmOracleView* again = openChild();
  ASSERT_TRUE(again);
  again->mQuery->setPlainText("select id from nums where id <= 4");
  again->bRun->click();
  EXPECT_EQ(again->tlQuery->topRowCount(), 4);
}

}  // namespace

namespace {

// A run, and the rest of the rows after a first page, cancelled while the
// second row of the load is read: the grid keeps the rows read up to it, as
// stored, and the status line counts them.
TEST_F(OracleView, ALoadCancelledDuringARowStopsAfterThatRow) {
  TfrmOracleView* w = openChild();
  ASSERT_TRUE(w);
  w->mQuery->setPlainText("select id, name\nfrom nums order by id");
  struct Case {
    const char* load;
    int limit;
    int before;  // rows shown by a first page
    std::function<void()> run;
    std::string status;  // (the last row is selected after "Go to last row")
  };
  const std::vector<Case> cases = {
      {"a run", 100, 0, [w] { w->bRun->click(); }, "Query Status :: 2 of total 250 rows loaded. "},
      {"the rest after a first page", 10, 10, [w] { w->bLastClick(); }, "Selected :: 1 of total 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    w->seRowLimit->setValue(c.limit);
    if (c.before > 0) {
      w->bRun->click();
      ASSERT_EQ(w->tlQuery->topRowCount(), c.before);
    }
    messages.clear();
    const int stop = c.before + 2;
    GridModel* grid = w->tlQuery;
    rudo::test::CancelOnceStored second([grid, stop] { return rudo::test::rowsRead(*grid) >= stop; });
    c.run();
    EXPECT_TRUE(second.pressed());
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(grid->topRowCount(), stop);
    TOraQuery q(&session);
    q.setSQL("select id, name from nums order by id");
    q.Open();
    for (int i = 0; i < stop; ++i, q.Next()) {
      EXPECT_EQ(grid->topRow(i)->value(0).asInt64(), q.Fields(0).AsInteger()) << i;
      EXPECT_EQ(grid->topRow(i)->value(1).asString(), q.Fields(1).AsString()) << i;
    }
    EXPECT_EQ(w->statusText().toStdString(), c.status);
    EXPECT_TRUE(w->isEnabled());
  }
}

}  // namespace
