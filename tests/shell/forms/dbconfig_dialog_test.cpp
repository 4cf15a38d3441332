/*
 * Drives the connection dialog through its widgets and compares the JSON text it writes, the
 * messages it raises and its tab and focus state with exact expectations. One table of fill steps
 * and expected texts feeds two tests, so writing a description and loading it back are held to the
 * same strings. The helpers find a page by its kind's position in connectionKinds() and a row by
 * an object name starting with "vg", so page order and row names are part of the contract. The
 * modal entry point blocks its caller, so those cases queue a timer first and work the dialog from
 * inside its event loop.
 */
#include "shell/forms/TfrmDBConfig.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/TestPaths.h"
#include "support/WindowFit.h"

namespace {

// A dialog whose messages are collected instead of shown.
struct Dialog {
  TfrmDBConfig form;
  std::vector<QString> messages;
  Dialog() {
    // The handler keeps the address of this object, so a Dialog must stay where it was
    // constructed.
    form.setMessageHandler([this](const QString& m) { messages.push_back(m); });
  }
};

// Replaces the text by simulated key presses, so the line edit's own input handling runs, which
// setText would bypass. Blanks are typed like other characters; the credential cases depend on
// that.
void type(QLineEdit* e, const QString& text) {
  e->clear();
  QTest::keyClicks(e, text);
}

// Selects an entry by its exact, case-sensitive text. The ASSERT leaves just this helper: with an
// unknown text the failure is recorded, the old selection stays and the calling test goes on.
void choose(QComboBox* c, const QString& text) {
  const int i = c->findText(text);
  ASSERT_GE(i, 0) << text.toStdString();
  c->setCurrentIndex(i);
}

// Tries the widget types in turn to give each row a comparable text. A new type of row widget
// needs its own line here, because the fallback text carries no value.
QString rowValue(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* s = qobject_cast<const QSpinBox*>(w)) return QString::number(s->value());
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  return "<no row>";
}

// The rows of one page, by name.
std::vector<const QWidget*> rowsOf(const QWidget* page) {
  std::vector<const QWidget*> rows;
  // The search covers all depths, and the prefix leaves out inner widgets such as the line edit of
  // a spin box. The result follows the object tree, not the screen: two dialogs built alike give
  // matching positions, but a test that needs the visual order has to sort.
  for (const QWidget* w : page->findChildren<QWidget*>())
    if (w->objectName().startsWith("vg")) rows.push_back(w);
  return rows;
}

// The index of the name in connectionKinds() is used as the page index, so the list and the
// stacked pages must keep the same order. An unknown name gives the size of the list, one past the
// last kind.
QWidget* pageOf(TfrmDBConfig& f, const std::string& kind) {
  const auto& kinds = connectionKinds();
  return f.pcDBConfig->widget(static_cast<int>(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin()));
}

// Finds the header by its text and clicks its middle, so the page changes through the tab bar's
// own handling, as it would for a user.
void clickTab(TfrmDBConfig& f, const std::string& kind) {
  for (int i = 0; i < f.tabDBConfig->count(); ++i)
    if (f.tabDBConfig->tabText(i).toStdString() == kind) {
      // A hidden header still has an index and a text, but a user could not click it, so it counts
      // as a failure.
      ASSERT_TRUE(f.tabDBConfig->isTabVisible(i)) << kind;
      QTest::mouseClick(f.tabDBConfig, Qt::LeftButton, {}, f.tabDBConfig->tabRect(i).center());
      return;
    }
  FAIL() << "no tab " << kind;
}

// One way to fill a page and the text OK must write for it. The text is compared character by
// character, so member order, empty members and number format count as well. Several cases share a
// kind, which is why the tests label failures with the expected text.
struct FillCase {
  const char* kind;
  std::function<void(TfrmDBConfig&)> fill;
  std::string expected;
};

// Built on the first call and shared by the tests that loop over it. The fill steps capture
// nothing and take the dialog as an argument, so one case can fill several dialogs.
const std::vector<FillCase>& fillCases() {
  static const std::vector<FillCase> cases = {
      {"MongoDB",
       [](TfrmDBConfig& f) {
         type(f.vgMongoDBHost, "db1.example");
         // Differs from the default 27017 on purpose, as 9161 does from 9160 and 18091 from 8091
         // further down: a port written from the default instead of the row would not match.
         f.vgMongoDBPort->setValue(27018);
         type(f.vgMongoDBName, "sales");
         type(f.vgMongoDBUser, "ann");
         type(f.vgMongoDBPwd, "s3cret");
         choose(f.vgMongoDBAuthMech, "SCRAM-SHA-1");
         type(f.vgMongoDBAuthDB, "admin");
       },
       R"({"dbtype":"MongoDB","host":"db1.example","port":27018,"database":"sales","user":"ann","password":"s3cret","mechanism":"SCRAM-SHA-1","authdb":"admin"})"},
      {"MongoDB",
       [](TfrmDBConfig& f) {
         // With just the host and the database typed, the port comes out as the default 27017 and
         // the untouched rows as empty strings; their members are not left out.
         type(f.vgMongoDBHost, "h");
         type(f.vgMongoDBName, "d");
       },
       R"({"dbtype":"MongoDB","host":"h","port":27017,"database":"d","user":"","password":"","mechanism":"","authdb":""})"},
      {"Cassandra",
       [](TfrmDBConfig& f) {
         type(f.vgCassHost, "cass1");
         f.vgCassPort->setValue(9161);
         type(f.vgCassUser, "bob");
         type(f.vgCassPwd, "pw");
         choose(f.vgCassEncoding, "UTF16LE");
         choose(f.vgCassReadLevel, "LOCAL_QUORUM");
         choose(f.vgCassWriteLevel, "EACH_QUORUM");
       },
       R"({"dbtype":"Cassandra","host":"cass1","port":9161,"user":"bob","password":"pw","encoding":"UTF16LE","readlevel":"LOCAL_QUORUM","writelevel":"EACH_QUORUM"})"},
      {"Cassandra",
       [](TfrmDBConfig& f) { type(f.vgCassHost, "c"); },
       R"({"dbtype":"Cassandra","host":"c","port":9160,"user":"","password":"","encoding":"Default","readlevel":"","writelevel":""})"},
      {"HBase",
       [](TfrmDBConfig& f) {
         type(f.vgHBaseHost, "hb1");
         f.vgHBasePort->setValue(9091);
         f.vgHBaseInfoPort->setValue(60011);
         choose(f.vgHBaseEncoding, "Operating System Default");
       },
       R"({"dbtype":"HBase","host":"hb1","port":9091,"infoport":60011,"encoding":"Operating System Default"})"},
      {"CouchDB",
       [](TfrmDBConfig& f) {
         type(f.vgCouchDBHost, "couch1");
         f.vgCouchDBPort->setValue(5985);
         choose(f.vgCouchDBProt, "https");
         // Filled before the proxy rows, yet the expected text has user and password after them:
         // the member order does not follow the order of input.
         type(f.vgCouchDBUser, "cu");
         type(f.vgCouchDBPwd, "cp");
         choose(f.vgCouchDBProxyAuthType, "Ntlm");
         type(f.vgCouchDBProxyHost, "proxy1");
         f.vgCouchDBProxyPort->setValue(3128);
         type(f.vgCouchDBProxyUser, "pu");
         type(f.vgCouchDBProxyPwd, "pp");
       },
       R"({"dbtype":"CouchDB","host":"couch1","port":5985,"protocol":"https","proxyauthtype":"Ntlm","proxyhost":"proxy1","proxyport":3128,"proxyuser":"pu","proxypwd":"pp","user":"cu","password":"cp"})"},
      {"Couchbase",
       [](TfrmDBConfig& f) {
         type(f.vgCouchbaseHost, "cb1");
         f.vgCouchbasePort->setValue(18091);
         f.vgCouchbaseRestPort->setValue(18092);
         choose(f.vgCouchbaseProt, "https");
         type(f.vgCouchbaseUser, "Administrator");
         type(f.vgCouchbasePwd, "pw");
         choose(f.vgCouchbaseProxyAuthType, "Digest");
         type(f.vgCouchbaseProxyHost, "proxy2");
         f.vgCouchbaseProxyPort->setValue(8080);
         type(f.vgCouchbaseProxyUser, "pu2");
         type(f.vgCouchbaseProxyPwd, "pp2");
       },
       R"({"dbtype":"Couchbase","host":"cb1","port":18091,"restport":18092,"protocol":"https","proxyauthtype":"Digest","proxyhost":"proxy2","proxyport":8080,"proxyuser":"pu2","proxypwd":"pp2","user":"Administrator","password":"pw"})"},
      {"Couchbase",
       [](TfrmDBConfig& f) { type(f.vgCouchbaseHost, "cb"); },
       R"({"dbtype":"Couchbase","host":"cb","port":8091,"restport":8092,"protocol":"http","proxyauthtype":"None","proxyhost":"","proxyport":0,"proxyuser":"","proxypwd":"","user":"","password":""})"},
      {"Oracle",
       [](TfrmDBConfig& f) {
         type(f.vgOracleUser, "scott");
         type(f.vgOraclePwd, "tiger");
         // Host, port and service name stay one string, colons included; the dialog does not split
         // them into members.
         type(f.vgOracleDB, "orahost:1521:SN=sales");
       },
       R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"orahost:1521:SN=sales"})"},
      // Credentials are carried as typed, blanks at their ends included.
      {"MongoDB",
       [](TfrmDBConfig& f) {
         type(f.vgMongoDBHost, "db1");
         type(f.vgMongoDBName, "sales");
         type(f.vgMongoDBUser, " ann ");
         type(f.vgMongoDBPwd, " pw ");
       },
       R"({"dbtype":"MongoDB","host":"db1","port":27017,"database":"sales","user":" ann ","password":" pw ","mechanism":"","authdb":""})"},
      {"Couchbase",
       [](TfrmDBConfig& f) {
         type(f.vgCouchbaseHost, "cb");
         // The blanks sit at different ends, behind this user name and the proxy password, before
         // the other two, so trimming at either end would show. The case also has a proxy host
         // with port 0 and type "None", which OK accepts.
         type(f.vgCouchbaseUser, "Administrator ");
         type(f.vgCouchbasePwd, "  pw");
         type(f.vgCouchbaseProxyHost, "proxy");
         type(f.vgCouchbaseProxyUser, " pu");
         type(f.vgCouchbaseProxyPwd, "pp  ");
       },
       R"({"dbtype":"Couchbase","host":"cb","port":8091,"restport":8092,"protocol":"http","proxyauthtype":"None","proxyhost":"proxy","proxyport":0,"proxyuser":" pu","proxypwd":"pp  ","user":"Administrator ","password":"  pw"})"},
      {"Oracle",
       [](TfrmDBConfig& f) {
         type(f.vgOracleUser, "scott ");
         type(f.vgOraclePwd, " tiger ");
         type(f.vgOracleDB, "orahost:1521:ORCL");
       },
       R"({"dbtype":"Oracle","user":"scott ","password":" tiger ","database":"orahost:1521:ORCL"})"},
  };
  return cases;
}

TEST(DBConfigDialog, FilledPageGivesTheExactDescription) {
  for (const auto& c : fillCases()) {
    SCOPED_TRACE(c.expected);
    Dialog d;
    // A fresh dialog shows just the Oracle header, so the page is chosen by this call and not by a
    // click on a tab.
    d.form.setActiveKind(c.kind);
    c.fill(d.form);
    // The dialog is not shown here; click() works on a hidden button as well, and the result code
    // is still set.
    d.form.bOK->click();
    // The streamed front() is evaluated when the check fails, and then there is at least one
    // message to read.
    EXPECT_TRUE(d.messages.empty()) << d.messages.front().toStdString();
    EXPECT_EQ(d.form.result(), QDialog::Accepted);
    EXPECT_EQ(d.form.jsonConnection, c.expected);
  }
}

TEST(DBConfigDialog, DescriptionLoadsBackIntoTheSameRows) {
  for (const auto& c : fillCases()) {
    SCOPED_TRACE(c.expected);
    Dialog filled;
    filled.form.setActiveKind(c.kind);
    c.fill(filled.form);

    Dialog loaded;
    // Loads the table's text and not the output of the filled dialog, so an error in writing
    // cannot hide one in reading.
    ASSERT_TRUE(loaded.form.loadConnection(c.expected));
    EXPECT_EQ(loaded.form.activeKind(), c.kind);
    const auto want = rowsOf(pageOf(filled.form, c.kind));
    const auto got = rowsOf(pageOf(loaded.form, c.kind));
    // Equal sizes make the shared index below valid, and the next check keeps an empty list from
    // passing with nothing compared.
    ASSERT_EQ(want.size(), got.size());
    ASSERT_FALSE(want.empty());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i]->objectName(), want[i]->objectName());
      EXPECT_EQ(rowValue(got[i]).toStdString(), rowValue(want[i]).toStdString())
          << want[i]->objectName().toStdString();
    }
    // OK on the loaded dialog writes the very same text.
    loaded.form.bOKClick();
    EXPECT_EQ(loaded.form.jsonConnection, c.expected);
  }
}

TEST(DBConfigDialog, FailedValidationShowsTheMessageAndStaysOpen) {
  Dialog d;
  // Shown because the test later asks whether the dialog is still visible after a refused OK, and
  // gone after an accepted one.
  d.form.show();
  ASSERT_EQ(d.form.activeKind(), "Oracle");
  // Each press reports the first missing value and stops there, so the messages arrive in the
  // order user, password, database.
  d.form.bOK->click();
  type(d.form.vgOracleUser, "scott");
  d.form.bOK->click();
  // A password of blanks alone counts as missing, so the same message comes a second time,
  // although blanks around other characters are kept.
  type(d.form.vgOraclePwd, "   ");
  d.form.bOK->click();
  type(d.form.vgOraclePwd, "tiger");
  d.form.bOK->click();
  EXPECT_EQ(d.messages, (std::vector<QString>{"Please specify Oracle database user.",
                                               "Please specify Oracle database user password.",
                                               "Please specify Oracle database user password.",
                                               "Please specify Oracle database service name."}));
  EXPECT_TRUE(d.form.isVisible());
  EXPECT_NE(d.form.result(), QDialog::Accepted);
  EXPECT_TRUE(d.form.jsonConnection.empty());

  // Validation looks at the active page only: a Couchbase host with a prefix.
  clickTab(d.form, "Couchbase");
  type(d.form.vgCouchbaseHost, "  http://cb  ");
  d.form.bOK->click();
  EXPECT_EQ(d.messages.back(), "Do not use http: or https: protocol prefixes in the host name.");
  // Unlike credentials, the host loses its outer blanks: "  cb  " is written as "cb".
  type(d.form.vgCouchbaseHost, "  cb  ");
  d.form.bOK->click();
  // Four messages from the Oracle page and one for the prefix make five, so the last OK added
  // none.
  EXPECT_EQ(d.messages.size(), 5u);
  EXPECT_FALSE(d.form.isVisible());
  EXPECT_EQ(d.form.result(), QDialog::Accepted);
  // rfind from position 0 can match at the start alone, which makes this a prefix check; the full
  // text is covered by the fill cases.
  EXPECT_EQ(d.form.jsonConnection.rfind(R"({"dbtype":"Couchbase","host":"cb","port":8091,)", 0), 0u);
}

TEST(DBConfigDialog, MissingKeysLeaveRowsEmpty) {
  Dialog d;
  ASSERT_TRUE(d.form.loadConnection(R"({"dbtype":"CouchDB","host":"couch1","port":5984})"));
  EXPECT_EQ(d.form.activeKind(), "CouchDB");
  // Loading puts no default in place of a missing key: the combo box ends up with nothing selected
  // (-1) and the proxy port at 0. OK therefore has to ask for the protocol.
  EXPECT_EQ(d.form.vgCouchDBProt->currentIndex(), -1);
  EXPECT_EQ(d.form.vgCouchDBProxyAuthType->currentIndex(), -1);
  EXPECT_EQ(d.form.vgCouchDBProxyPort->value(), 0);
  d.form.bOKClick();
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0], "Please specify protocol.");

  // A value the list does not offer is kept as it was stored.
  Dialog c;
  ASSERT_TRUE(c.form.loadConnection(
      R"({"dbtype":"Cassandra","host":"c","port":"9042","encoding":"UTF-32","readlevel":"SERIAL"})"));
  // The port is stored as the string "9042"; it is read as a number and written back as one.
  EXPECT_EQ(c.form.vgCassPort->value(), 9042);
  c.form.bOKClick();
  EXPECT_EQ(c.form.jsonConnection,
            R"({"dbtype":"Cassandra","host":"c","port":9042,"user":"","password":"","encoding":"UTF-32","readlevel":"SERIAL","writelevel":""})");

  Dialog bad;
  // No text, a list instead of an object, an unknown kind and malformed JSON. One dialog takes all
  // four, so each refusal must leave the active kind as it was.
  for (const char* text : {"", "[]", "{\"dbtype\":\"Redis\",\"host\":\"r\"}", "{oops"}) {
    EXPECT_FALSE(bad.form.loadConnection(text)) << text;
    EXPECT_EQ(bad.form.activeKind(), "Oracle");
  }
}

// The header the tab bar marks is the shown page's.
std::string selectedTab(const TfrmDBConfig& f) {
  // Without a current tab the index is -1 and the result is an empty string.
  return f.tabDBConfig->tabText(f.tabDBConfig->currentIndex()).toStdString();
}

TEST(DBConfigDialog, ShowingHidesOnlyTabHeadersAndKeepsTheActivePage) {
  Dialog d;
  // Hiding all headers first means that the MongoDB header seen below was brought back by loading
  // the connection.
  d.form.setAllKindTabsVisible(false);
  ASSERT_TRUE(d.form.loadConnection(R"({"dbtype":"MongoDB","host":"m","port":27017,"database":"d"})"));
  EXPECT_TRUE(d.form.isKindTabVisible("MongoDB"));
  d.form.show();
  // The edited connection's page keeps its header, and that header is the
  // selected one.
  for (const std::string& kind : connectionKinds())
    EXPECT_EQ(d.form.isKindTabVisible(kind), kind == "Oracle" || kind == "Couchbase" || kind == "MongoDB") << kind;
  EXPECT_EQ(d.form.activeKind(), "MongoDB");
  // The active kind, the stacked page and the tab bar are checked separately, because bar and
  // pages are two widgets that have to be kept in step.
  EXPECT_EQ(d.form.pcDBConfig->currentWidget(), d.form.tsMongoDB);
  EXPECT_EQ(selectedTab(d.form), "MongoDB");

  // Every visible header can be reached, also the one the tab bar now marks.
  clickTab(d.form, "Couchbase");
  EXPECT_EQ(d.form.activeKind(), "Couchbase");
  clickTab(d.form, "Oracle");
  EXPECT_EQ(d.form.activeKind(), "Oracle");
  type(d.form.vgOracleUser, "u");
  type(d.form.vgOraclePwd, "p");
  type(d.form.vgOracleDB, "tns");
  d.form.bOK->click();
  EXPECT_TRUE(d.messages.empty());
  EXPECT_EQ(d.form.jsonConnection, R"({"dbtype":"Oracle","user":"u","password":"p","database":"tns"})");
}

TEST(DBConfigDialog, FreshDialogAndNewConnectionPresets) {
  Dialog fresh;
  EXPECT_EQ(fresh.form.windowTitle(), "Configure Database");
  EXPECT_EQ(fresh.form.activeKind(), "Oracle");
  for (const std::string& kind : connectionKinds())
    EXPECT_EQ(fresh.form.isKindTabVisible(kind), kind == "Oracle") << kind;
  // A fresh dialog has no consistency level selected, and the last entry of the list is an empty
  // text.
  EXPECT_EQ(fresh.form.vgCassReadLevel->currentIndex(), -1);
  EXPECT_EQ(fresh.form.vgCassWriteLevel->currentIndex(), -1);
  EXPECT_EQ(fresh.form.vgCassReadLevel->itemText(fresh.form.vgCassReadLevel->count() - 1), "");
  for (QLineEdit* pwd : {fresh.form.vgMongoDBPwd, fresh.form.vgCassPwd, fresh.form.vgCouchDBPwd,
                         fresh.form.vgCouchDBProxyPwd, fresh.form.vgCouchbasePwd, fresh.form.vgCouchbaseProxyPwd,
                         fresh.form.vgOraclePwd})
    EXPECT_EQ(pwd->echoMode(), QLineEdit::Password) << pwd->objectName().toStdString();

  Dialog d;
  // Adds the Couchbase header beside Oracle and presets the Cassandra levels. With just a host
  // typed, the description then has "ONE" and "ANY", where the fill case without presets has two
  // empty strings.
  d.form.presetNewConnection();
  EXPECT_EQ(d.form.activeKind(), "Oracle");
  for (const std::string& kind : connectionKinds())
    EXPECT_EQ(d.form.isKindTabVisible(kind), kind == "Oracle" || kind == "Couchbase") << kind;
  d.form.setActiveKind("Cassandra");
  type(d.form.vgCassHost, "c");
  d.form.bOKClick();
  EXPECT_EQ(d.form.jsonConnection,
            R"({"dbtype":"Cassandra","host":"c","port":9160,"user":"","password":"","encoding":"Default","readlevel":"ONE","writelevel":"ANY"})");
}

// The widget Tab moves the focus to from `w`: the next one in the focus chain
// that is shown, enabled and takes the focus by Tab.
QWidget* nextByTab(QWidget* w) {
  // The focus chain is a ring, so the walk ends when it is back at the start and gives null if
  // nothing else qualifies. It also runs through the rows of hidden pages, which isVisible()
  // skips; the dialog must therefore be shown. A widget with a focus proxy hands the focus on and
  // is no stop of its own.
  for (QWidget* n = w->nextInFocusChain(); n && n != w; n = n->nextInFocusChain())
    if (n->isVisible() && n->isEnabled() && (n->focusPolicy() & Qt::TabFocus) && !n->focusProxy()) {
      // The text box inside a spin box stands for its row.
      for (QWidget* row = n; row; row = row->parentWidget())
        if (row->objectName().startsWith("vg")) return row;
      // Reached by stops outside the rows, such as OK, Cancel and the tab bar.
      return n;
    }
  return nullptr;
}

// A new connection and an edited one open with the shown page's header
// selected and its first row focused; on every page Tab walks the rows top to
// bottom, then OK and Cancel; choosing another header focuses its first row.
TEST(DBConfigDialog, ShownPageHasTheSelectedHeaderTheFocusAndTheTabOrder) {
  Dialog fresh;
  fresh.form.presetNewConnection();
  fresh.form.show();
  EXPECT_EQ(selectedTab(fresh.form), "Oracle");
  // Asks the dialog for its own focus widget and not the application, so the result does not
  // depend on the window being active.
  EXPECT_EQ(fresh.form.focusWidget(), fresh.form.vgOracleUser);
  clickTab(fresh.form, "Couchbase");
  EXPECT_EQ(selectedTab(fresh.form), "Couchbase");
  EXPECT_EQ(fresh.form.focusWidget(), fresh.form.vgCouchbaseHost);

  Dialog edited;
  edited.form.setAllKindTabsVisible(false);
  edited.form.loadAllowedDataSourceTypes();
  ASSERT_TRUE(edited.form.loadConnection(R"({"dbtype":"CouchDB","host":"c","port":5984,"protocol":"http"})"));
  edited.form.show();
  EXPECT_EQ(selectedTab(edited.form), "CouchDB");
  EXPECT_EQ(edited.form.focusWidget(), edited.form.vgCouchDBHost);

  for (const std::string& kind : connectionKinds()) {
    SCOPED_TRACE(kind);
    fresh.form.setActiveKind(kind);
    // Runs the event loop briefly, so that pending layout and focus work is done before positions
    // and focus are read.
    QTest::qWait(1);
    // The rows in the order the page shows them (top to bottom).
    std::vector<const QWidget*> rows = rowsOf(pageOf(fresh.form, kind));
    const QWidget* page = pageOf(fresh.form, kind);
    // Rows may have different parents, so their own y() values are not comparable; mapping them to
    // the page gives one common scale.
    std::sort(rows.begin(), rows.end(), [page](const QWidget* a, const QWidget* b) {
      return a->mapTo(page, QPoint(0, 0)).y() < b->mapTo(page, QPoint(0, 0)).y();
    });
    ASSERT_FALSE(rows.empty());
    // The focus can be on a widget inside a row, so the loop climbs to the row itself or ends with
    // null.
    const QWidget* focused = fresh.form.focusWidget();
    while (focused && !focused->objectName().startsWith("vg")) focused = focused->parentWidget();
    EXPECT_EQ(focused, rows.front());
    QWidget* at = const_cast<QWidget*>(rows.front());
    // Closes the ring: after Cancel, Tab starts again at the tab bar.
    EXPECT_EQ(nextByTab(fresh.form.bCancel), fresh.form.tabDBConfig);
    // Starts at 1 because `at` already stands on the first row. The ASSERT stops at the first
    // wrong stop, since later steps would start from the wrong widget or from null.
    for (size_t i = 1; i < rows.size(); ++i) {
      at = nextByTab(at);
      ASSERT_EQ(at, rows[i]) << (at ? at->objectName().toStdString() : "none");
    }
    EXPECT_EQ(nextByTab(at), fresh.form.bOK);
    EXPECT_EQ(nextByTab(fresh.form.bOK), fresh.form.bCancel);
  }
}

TEST(DBConfigDialog, DeleteKeyEmptiesTheMechanism) {
  Dialog d;
  d.form.setActiveKind("MongoDB");
  d.form.show();
  // Something has to be selected first, or the -1 below would hold without the Delete key.
  choose(d.form.vgMongoDBAuthMech, "MONGODB-CR");
  QTest::keyClick(d.form.vgMongoDBAuthMech, Qt::Key_Delete);
  EXPECT_EQ(d.form.vgMongoDBAuthMech->currentIndex(), -1);
  type(d.form.vgMongoDBHost, "h");
  type(d.form.vgMongoDBName, "d");
  d.form.bOKClick();
  // A cleared mechanism is written as an empty string, just like one that was not chosen; the
  // member stays in the text.
  EXPECT_NE(d.form.jsonConnection.find(R"("mechanism":"",)"), std::string::npos);
}

TEST(DBConfigDialog, HelpBoxesShowTheHelpFilesOrNameTheMissingOne) {
  Dialog d;
  // Boxes, file names and titles are parallel arrays: index i stands for the same kind in all
  // three, so a new kind goes into each at the same place, and the loop bounds grow with it.
  QTextBrowser* boxes[] = {d.form.mMongoDB, d.form.mCass, d.form.mHBase,
                           d.form.mCouchDB, d.form.mCouchBase, d.form.mOracle};
  const char* files[] = {"mongodb.html", "cassandra.html", "hbase.html",
                         "couchdb.html", "couchbase.html", "oracle.html"};

  // An existing but empty folder makes all the files missing, and each box must name the full path
  // it looked for.
  rudo::test::TempDir empty;
  const QString folder = QString::fromStdString(empty.path().string());
  d.form.loadHelpTexts(folder);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(boxes[i]->toPlainText(), "No help file found: " + folder + "/" + files[i]);

  // The same dialog loads again, so the help texts have to replace the messages. The check covers
  // the title alone, which leaves the rest of a help file free to change.
  d.form.loadHelpTexts(QString::fromStdString((rudo::test::sourceDir() / "Help").string()));
  const char* titles[] = {"MongoDB connection", "Cassandra connection", "HBase connection",
                          "CouchDB connection", "Couchbase connection", "Oracle connection"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(boxes[i]->toPlainText().startsWith(titles[i])) << boxes[i]->toPlainText().toStdString();
    EXPECT_TRUE(boxes[i]->isReadOnly());
  }
}

// The modal entry point, driven from inside its own event loop. Whatever
// else is modal is closed so that a failure never blocks the run.
TfrmDBConfig* modalDialog() {
  QWidget* w = QApplication::activeModalWidget();
  auto* f = qobject_cast<TfrmDBConfig*>(w);
  if (!f) {
    // The cast gives null both for another window and for no modal window at all, hence the test
    // of w before closing. An ASSERT cannot be used here because the function returns a value.
    ADD_FAILURE() << "the dialog is not the modal window";
    if (w) w->close();
  }
  return f;
}

TEST(DBConfigDialog, ConfigureConnectionReturnsTheNewDescriptionOnOk) {
  // The timer must be queued before configureConnection, which returns once the dialog is closed.
  // In the reverse order nothing would press OK and the call would wait forever.
  QTimer::singleShot(0, [] {
    auto* f = modalDialog();
    if (!f) return;
    // The dialog would otherwise show its messages itself, and nothing in this test would answer
    // them.
    f->setMessageHandler([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    EXPECT_EQ(f->activeKind(), "Couchbase");
    EXPECT_EQ(f->vgCouchbaseHost->text(), "old");
    type(f->vgCouchbaseHost, "new");
    f->bOK->click();
  });
  const auto edited = TfrmDBConfig::configureConnection(
      nullptr, R"({"dbtype":"Couchbase","host":"old","port":8091,"restport":8092,"protocol":"http"})");
  ASSERT_TRUE(edited.has_value());
  // Members missing from the given text come back empty or 0. The proxy type is "" here, while an
  // untouched Couchbase page writes "None".
  EXPECT_EQ(*edited,
            R"({"dbtype":"Couchbase","host":"new","port":8091,"restport":8092,"protocol":"http","proxyauthtype":"","proxyhost":"","proxyport":0,"proxyuser":"","proxypwd":"","user":"","password":""})");

  QTimer::singleShot(0, [] {
    auto* f = modalDialog();
    if (!f) return;
    EXPECT_EQ(f->activeKind(), "Oracle");
    // Called without a description, the dialog starts with the new-connection presets; the
    // Cassandra level proves it although the Oracle page is the one shown.
    EXPECT_EQ(f->vgCassWriteLevel->currentText(), "ANY");
    f->bCancel->click();
  });
  EXPECT_FALSE(TfrmDBConfig::configureConnection(nullptr).has_value());

  // No timer is queued for this call: a description that cannot be read must return no value
  // without opening the dialog, or the test would hang.
  EXPECT_FALSE(TfrmDBConfig::configureConnection(nullptr, "not a description").has_value());
}

TEST(DBConfigDialog, OraclePageFieldsAreWideAtTheDefaultSize) {
  Dialog d;
  d.form.show();
  // Widths are meaningful after the dialog has been shown and its layout has run, so the event
  // loop gets a moment first.
  QTest::qWait(20);
  for (const char* name : {"vgOracleUser", "vgOraclePwd", "vgOracleDB"}) {
    auto* field = d.form.findChild<QLineEdit*>(name);
    ASSERT_NE(field, nullptr) << name;
    EXPECT_GE(field->width(), 250) << name;
  }
}

// Every kind's page at the dialog's own size: captions whole on one line,
// every control inside; pictures in the tests' output folder.
TEST(DBConfigDialog, EveryPageShowsItsCaptionsWholeAndItsControlsInside) {
  Dialog d;
  d.form.setAllKindTabsVisible(true);
  d.form.show();
  for (QWidget* page : {d.form.tsMongoDB, d.form.tsCassandra, d.form.tsHBase, d.form.tsCouchDB,
                        d.form.tsCouchbase, d.form.tsOracle}) {
    // Switches the stacked pages directly; the wait after it lets the new page be laid out before
    // it is measured.
    d.form.pcDBConfig->setCurrentWidget(page);
    QTest::qWait(10);
    const QString name = "connection-" + page->objectName();
    // Joining the problems into one string and comparing it with "" makes a failure print the
    // whole list at once.
    EXPECT_EQ(rudo::test::fitProblems(&d.form, &d.form, name).join("\n").toStdString(), "");
    for (QLabel* label : page->findChildren<QLabel*>()) {
      // A label with a buddy is the caption of a row. Other labels, and those hidden within the
      // dialog, are not held to the one-line rule.
      if (!label->isVisibleTo(&d.form) || label->buddy() == nullptr) continue;
      EXPECT_FALSE(label->wordWrap()) << label->text().toStdString();
      // A label narrower than its size hint would cut its text. The hint stands for a single line
      // because word wrap was ruled out just before.
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
  }
}

}  // namespace
