#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QToolButton>
#include <functional>

#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "json_forms_env.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonTree.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TextPageDocument.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/CellEditing.h"
#include "support/EditorTyping.h"
#include "support/FileSizeLimit.h"
#include "support/WindowFit.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/mongodb/MongoEditCorpusRecords.h"

namespace {

using json = nlohmann::ordered_json;

class ViewerTest : public JsonFormsEnv {
 protected:
  json text(const TfrmViewJSON& v) { return json::parse(v.memoJSON->toPlainText().toStdString()); }
  // A JSON file's value with every number's kind and digits, as one text.
  static std::string exactValue(const std::string& bytes) {
    return jsonTextWithNumbers(parseExactJsonText(bytes), -1);
  }
  void writeFile(const std::string& name, const std::string& bytes) {
    chosenFile = QString::fromStdString((tmp.path() / name).string());
    QFile f(chosenFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(bytes));
  }
  std::string readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<unreadable>");
  }
  void showTree(TfrmViewJSON& v) { v.pc->setCurrentWidget(v.tsTree); }
  void showText(TfrmViewJSON& v) { v.pc->setCurrentWidget(v.tsText); }
  GridRow* treeRow(TfrmViewJSON& v, const std::string& name) {
    for (int i = 0; i < v.tlJSON->topRowCount(); ++i)
      if (cellTextOf(v.tlJSON->topRow(i)->value(kTreeNameColumn)) == name) return v.tlJSON->topRow(i);
    return nullptr;
  }
  // The member "case" of the file the viewer shows changed in the tree,
  // saved as `saved`: the file holds the change and every other value as it
  // was in `file`.
  void changeCaseInTheTreeAndSave(TfrmViewJSON& viewer, const std::string& file, const std::string& saved) {
    showTree(viewer);
    GridRow* row = treeRow(viewer, "case");
    ASSERT_TRUE(row);
    ASSERT_TRUE(viewer.tlJSON->setData(viewer.tlJSON->indexOf(row, kTreeValueColumn), "changed", Qt::EditRole));
    showText(viewer);
    writeFile(saved, "");
    viewer.bSaveClick();
    json expected = parseExactJsonText(file);
    expected["case"] = "changed";
    EXPECT_EQ(exactValue(readFile(chosenFile)), jsonTextWithNumbers(expected, -1));
  }
};

TEST_F(ViewerTest, PagesRebuildEachOther) {
  TfrmViewJSON viewer(nullptr);
  const json doc = json::parse(R"({"a":{"b":[1,2]},"bin":"&base64;AAEC","none":null,"zip":"01234"})");
  viewer.setup(nullptr, doc, false);
  EXPECT_EQ(viewer.windowTitle(), "View/Modify JSON Document");
  EXPECT_EQ(viewer.memoJSON->toPlainText().toStdString(), readableJsonText(doc));
  showTree(viewer);
  ASSERT_EQ(viewer.tlJSON->topRowCount(), 4);
  GridRow* a = treeRow(viewer, "a");
  EXPECT_TRUE(viewer.tlJSONView->isExpanded(viewer.tlJSON->indexOf(a)));
  EXPECT_TRUE(viewer.tlJSONView->isExpanded(viewer.tlJSON->indexOf(a->child(0))));
  // Untouched, the tree gives back the text it came from.
  showText(viewer);
  EXPECT_EQ(text(viewer), doc);
  // An edit in the tree reaches the text.
  showTree(viewer);
  GridRow* item = treeRow(viewer, "a")->child(0)->child(1);
  ASSERT_TRUE(viewer.tlJSON->setData(viewer.tlJSON->indexOf(item, kTreeValueColumn), "-5", Qt::EditRole));
  showText(viewer);
  EXPECT_EQ(text(viewer), json::parse(R"({"a":{"b":[1,-5]},"bin":"&base64;AAEC","none":null,"zip":"01234"})"));
}

TEST_F(ViewerTest, TextThatIsNoDocumentIsKept) {
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::object(), false);
  viewer.memoJSON->setPlainText("{ \"a\": 1, oops");
  showTree(viewer);
  EXPECT_EQ(viewer.tlJSON->topRowCount(), 0);
  EXPECT_TRUE(messages.empty());
  showText(viewer);
  EXPECT_EQ(viewer.memoJSON->toPlainText(), "{ \"a\": 1, oops");
}

TEST_F(ViewerTest, OkHandsBackAnObjectOnly) {
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"a":1})"), false);
  viewer.memoJSON->setPlainText("[1,2]");
  viewer.bOKClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Invalid JSON document.");
  EXPECT_NE(viewer.result(), QDialog::Accepted);
  EXPECT_FALSE(viewer.jsonObj);
  viewer.memoJSON->setPlainText(R"({"b":2})");
  showTree(viewer);
  viewer.bOKClick();
  EXPECT_EQ(viewer.result(), QDialog::Accepted);
  ASSERT_TRUE(viewer.jsonObj);
  EXPECT_EQ(*viewer.jsonObj, json::parse(R"({"b":2})"));
  EXPECT_TRUE(store()->contains("viewJson/geometry"));

  TfrmViewJSON cancelled(nullptr);
  cancelled.setup(nullptr, json::parse(R"({"a":1})"), false);
  cancelled.bCancelClick();
  EXPECT_FALSE(cancelled.jsonObj);
}

// Typed JSON is read as typed: a no-break space and a U+2028 (Shift+Enter)
// inside a string reach the document handed back, the formatted text and
// the saved file unchanged.
TEST_F(ViewerTest, TypedTextIsReadAsTyped) {
  const QString value = QStringLiteral("x\u00A0y\u2028z");
  const std::string expected = json{{"t", value.toStdString()}}.dump();
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::object(), false);
  viewer.memoJSON->clear();
  rudo::test::typeInto(viewer.memoJSON, "{\"t\":\n\"" + value + "\"}");
  viewer.bFormatClick();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(viewer.memoJSON->document()->toRawText().count(QChar(0x00A0)), 1);
  chosenFile = QString::fromStdString((tmp.path() / "typed.jsn").string());
  viewer.bSaveClick();
  QFile f(chosenFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(json::parse(f.readAll().toStdString()).dump(), expected);
  viewer.bOKClick();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(viewer.result(), QDialog::Accepted);
  ASSERT_TRUE(viewer.jsonObj);
  EXPECT_EQ(viewer.jsonObj->dump(), expected);
}

TEST_F(ViewerTest, ReadOnlyDocument) {
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"a":{"b":1}})"), true);
  EXPECT_TRUE(viewer.memoJSON->isReadOnly());
  EXPECT_FALSE(viewer.bLoad->isEnabled());
  showTree(viewer);
  EXPECT_FALSE(viewer.tbTree->isEnabled());
  for (int c = 0; c < viewer.tlJSON->columnCount(); ++c) EXPECT_TRUE(viewer.tlJSON->column(c).readOnly);
  viewer.bAddAttributeClick();
  EXPECT_EQ(viewer.tlJSON->topRowCount(), 1);
  viewer.bOKClick();
  EXPECT_EQ(viewer.result(), QDialog::Accepted);
  EXPECT_FALSE(viewer.jsonObj);
}

TEST_F(ViewerTest, TreeCommands) {
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"list":[1],"leaf":"x"})"), false);
  showTree(viewer);
  GridRow* list = treeRow(viewer, "list");
  viewer.tlJSON->setFocusedRow(list);
  EXPECT_TRUE(viewer.tlJSON->column(kTreeValueColumn).readOnly);
  EXPECT_FALSE(viewer.tlJSON->column(kTreeNameColumn).readOnly);
  viewer.tlJSON->setFocusedRow(list->child(0));
  EXPECT_TRUE(viewer.tlJSON->column(kTreeNameColumn).readOnly);
  EXPECT_FALSE(viewer.tlJSON->column(kTreeValueColumn).readOnly);
  viewer.bAddAttributeClick();
  GridRow* added = viewer.tlJSON->focusedRow();
  ASSERT_EQ(added->parent(), list);
  EXPECT_EQ(cellTextOf(added->value(kTreeNameColumn)), "<List Item 2>");
  viewer.tlJSON->setData(viewer.tlJSON->indexOf(added, kTreeValueColumn), "2", Qt::EditRole);
  viewer.tlJSON->setFocusedRow(treeRow(viewer, "leaf"));
  viewer.nestedObjectClick();
  GridRow* inner = viewer.tlJSON->focusedRow();
  viewer.tlJSON->setData(viewer.tlJSON->indexOf(inner, kTreeNameColumn), "k", Qt::EditRole);
  viewer.tlJSON->setData(viewer.tlJSON->indexOf(inner, kTreeValueColumn), "true", Qt::EditRole);
  showText(viewer);
  EXPECT_EQ(text(viewer), json::parse(R"({"list":[1,2],"leaf":{"k":true}})"));

  showTree(viewer);
  viewer.tlJSON->setFocusedRow(treeRow(viewer, "leaf"));
  viewer.bDeleteAttributeClick();
  EXPECT_EQ(viewer.tlJSON->topRowCount(), 1);
  answer = false;
  viewer.bDeleteAllClick();
  EXPECT_EQ(viewer.tlJSON->topRowCount(), 1);
  answer = true;
  viewer.bDeleteAllClick();
  EXPECT_EQ(messages.back().second, "Are you sure to delete all JSON document data?");
  EXPECT_EQ(viewer.tlJSON->topRowCount(), 0);
  showText(viewer);
  EXPECT_EQ(text(viewer), json::object());
}

TEST_F(ViewerTest, PreviousAndNextDocument) {
  GridModel grid;
  grid.addColumn("name");
  grid.addColumn("n (Number)");
  grid.addChangeStatusColumn();
  std::vector<GridRow*> rows;
  for (int i = 0; i < 3; ++i) {
    GridRow* r = grid.addRow();
    grid.setValue(r, 0, Variant::ansiText(std::string("row").append(std::to_string(i))));
    grid.setValue(r, 1, Variant(static_cast<double>(i)));
    grid.keepRowCopy(r);
    rows.push_back(r);
  }
  grid.setFocusedRow(rows[1]);
  TfrmViewJSON viewer(nullptr);
  viewer.setup(&grid, jsonDocumentOfRow(grid, rows[1], false), false);
  showTree(viewer);
  viewer.bNextClick();
  EXPECT_EQ(grid.focusedRow(), rows[2]);
  EXPECT_EQ(*viewer.jsonObj, json::parse(R"({"name":"row2","n":2})"));
  EXPECT_EQ(text(viewer), *viewer.jsonObj);
  EXPECT_EQ(cellTextOf(viewer.tlJSON->topRow(0)->value(kTreeValueColumn)), "row2");  // the tree follows
  viewer.bNextClick();  // the last document: nothing happens
  EXPECT_EQ(grid.focusedRow(), rows[2]);
  viewer.bPrevClick();
  viewer.bPrevClick();
  EXPECT_EQ(grid.focusedRow(), rows[0]);
  EXPECT_EQ(*viewer.jsonObj, json::parse(R"({"name":"row0","n":0})"));
}

// Edits of the document shown, typed in the text or in the tree (also in a
// tree cell whose editor is still open), are dropped by "Previous document"
// and "Next document" only when the user agrees; No keeps them.
TEST_F(ViewerTest, MovingToAnotherDocumentAsksBeforeDroppingEdits) {
  enum class Edit { none, text, treeCell, openTreeEditor };
  for (const Edit edit : {Edit::none, Edit::text, Edit::treeCell, Edit::openTreeEditor})
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(testing::Message() << "edit " << static_cast<int>(edit) << " answer " << yes);
      GridModel grid;
      grid.addColumn("name");
      grid.addChangeStatusColumn();
      std::vector<GridRow*> rows;
      for (int i = 0; i < 2; ++i) {
        GridRow* r = grid.addRow();
        grid.setValue(r, 0, Variant::ansiText("row" + std::to_string(i)));
        grid.keepRowCopy(r);
        rows.push_back(r);
      }
      grid.setFocusedRow(rows[0]);
      TfrmViewJSON viewer(nullptr);
      viewer.setup(&grid, jsonDocumentOfRow(grid, rows[0], false), false);
      viewer.show();
      if (edit == Edit::text) viewer.memoJSON->setPlainText(R"({"name":"typed"})");
      if (edit == Edit::treeCell || edit == Edit::openTreeEditor) {
        showTree(viewer);
        const QModelIndex value = viewer.tlJSON->indexOf(treeRow(viewer, "name"), kTreeValueColumn);
        ASSERT_NE(rudo::test::typeWithoutLeaving(viewer.tlJSONView, value, "typed"), nullptr);
        if (edit == Edit::treeCell) viewer.tlJSONView->setCurrentIndex(viewer.tlJSON->indexOf(treeRow(viewer, "name")));
      }
      messages.clear();
      answer = yes;
      viewer.bNextClick();
      if (edit == Edit::none) {
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(grid.focusedRow(), rows[1]);
        continue;
      }
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].first, TMessageKind::Question);
      EXPECT_EQ(messages[0].second, kDropDocumentEditsQuestion);
      if (yes) {
        EXPECT_EQ(grid.focusedRow(), rows[1]);
        EXPECT_EQ(text(viewer), json::parse(R"({"name":"row1"})"));
      } else {
        EXPECT_EQ(grid.focusedRow(), rows[0]);
        showText(viewer);
        EXPECT_EQ(text(viewer), json::parse(R"({"name":"typed"})"));
        viewer.bOKClick();
        EXPECT_EQ(*viewer.jsonObj, json::parse(R"({"name":"typed"})"));
      }
    }
}

TEST_F(ViewerTest, FileCommands) {
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"a":1})"), false);
  chosenFile = QString::fromStdString((tmp.path() / "doc.jsn").string());
  viewer.bSaveClick();
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].title, "Save JSON File");
  EXPECT_EQ(choices[0].defaultSuffix, "jsn");
  EXPECT_EQ(choices[0].filter, "JSON Files (*.jsn);;All Files (*.*)");
  {
    QFile f(chosenFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"from\":\"file\"}");
  }
  viewer.bLoadClick();
  EXPECT_EQ(choices.back().title, "Open JSON File");
  EXPECT_EQ(viewer.memoJSON->toPlainText(), "{\"from\":\"file\"}");
  viewer.bFormatClick();
  EXPECT_EQ(viewer.memoJSON->toPlainText(), "{\n  \"from\": \"file\"\n}");
  viewer.memoJSON->setPlainText("nonsense");
  viewer.bFormatClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Invalid JSON document.");
}

TEST_F(ViewerTest, AFileNestedTooDeeplyIsRefusedWithAMessage) {
  // 20,000 levels; and 201, the deepest a document may be.
  const auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    text += "1";
    for (int i = 0; i < levels; ++i) text += "}";
    return text;
  };
  chosenFile = QString::fromStdString((tmp.path() / "deep.jsn").string());
  {
    QFile f(chosenFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(nested(20000)));
  }
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"a":1})"), false);
  showTree(viewer);
  viewer.bLoadClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "JSON nested deeper than 200 levels cannot be shown.");
  EXPECT_EQ(viewer.tlJSON->topRowCount(), 0);
  // OK and Format refuse it the same way and keep the dialog open.
  viewer.bOKClick();
  EXPECT_FALSE(viewer.jsonObj);
  viewer.bFormatClick();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2].second, "JSON nested deeper than 200 levels cannot be shown.");
  EXPECT_EQ(viewer.result(), 0);

  // The deepest document the conversions take is shown as a tree.
  messages.clear();
  viewer.memoJSON->setPlainText(QString::fromStdString(nested(201)));
  showText(viewer);
  showTree(viewer);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(viewer.tlJSON->topRowCount(), 1);
  EXPECT_EQ(jsonTextNesting(R"({"s": "{[{[", "l": [[1], {"o": {}}]})"), 4);
}

// At its own size the viewer shows every control, the tree's captions whole
// and its columns over the tree's whole width.
TEST_F(ViewerTest, BothPagesFitAndTheTreeUsesItsWidth) {
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"name":"Ann","address":{"city":"Oslo"}})"), false);
  viewer.show();
  EXPECT_EQ(rudo::test::pagesFitProblems(&viewer, viewer.pc, &viewer, "json-viewer").join("\n").toStdString(), "");
  showTree(viewer);
  QTest::qWait(10);
  QHeaderView* header = viewer.tlJSONView->header();
  EXPECT_GE(header->length(), viewer.tlJSONView->viewport()->width() - 2);
}


// A file opened in the viewer, formatted and saved, keeps every value; with
// one member changed in the tree, every other member keeps its value and
// kind, though the tree shows it as a grid cell shows it (a quote, a blank
// text, control characters at a text's ends, a whole double, -0.0), and
// numbers a double does not hold keep every digit, whichever way the
// viewer's caller reads numbers.
TEST_F(ViewerTest, ATreeEditChangesOnlyThatMemberOfTheFile) {
  const std::string file =
      R"({"case":"x","quote":"he said \"hi\" \\ back","esc":"\u0022q","ctl":"\u0000\u001f\ud83d\ude00\u00e9 ",)"
      R"("lines":"a\r\n","empty":"","blank":" ","negzero":-0.0,"whole":7.0,"exp":1E2,"u64":18446744073709551615,)"
      R"("html":"<b>&amp;</b>","b64":"&base64;AAEC","when":"13 Sep 2020 12:26:40","t":"True","k":1,"K":2,)"
      R"("big":123456789012345678901234567890,"dec":0.30000000000000001,"n53":9007199254740993,)"
      R"("nested":{"q":"\"","l":["",{"z":" \u0001"},-0.0,2.50,-123456789012345678901234567890],"case":"x"}})";
  for (const bool byText : {false, true}) {
    SCOPED_TRACE(byText);
    TfrmViewJSON viewer(nullptr);
    viewer.numbersByText = byText;
    viewer.setup(nullptr, json::object(), false);
    writeFile("in.jsn", file);
    viewer.bLoadClick();
    viewer.bFormatClick();
    writeFile("formatted.jsn", "");
    viewer.bSaveClick();
    EXPECT_EQ(exactValue(readFile(chosenFile)), exactValue(file));
    changeCaseInTheTreeAndSave(viewer, file, "out.jsn");
    EXPECT_TRUE(messages.empty());
  }
}

// Zeros written with a minus ("-0", "-0.0", "-0e0") at the top, in a list
// and in a nested object keep their texts through Format and through a tree
// edit of another member, whichever way the viewer's caller reads numbers:
// only the layout and the member changed differ.
TEST_F(ViewerTest, ZerosWithAMinusKeepTheirTexts) {
  const std::string file =
      R"({"a":-0,"b":-0.0,"c":1,"e":-0e0,"l":[-0,-0.0,0,{"z":-0}],"o":{"z":-0,"y":-0.0,"x":0.0},"case":"x"})";
  const auto compact = [](const QString& page) {
    std::string out;
    for (const char c : page.toStdString())
      if (c != ' ' && c != '\n' && c != '\r') out += c;
    return out;
  };
  for (const bool byText : {false, true}) {
    SCOPED_TRACE(byText);
    TfrmViewJSON viewer(nullptr);
    viewer.numbersByText = byText;
    viewer.setup(nullptr, json::object(), false);
    writeFile("in.jsn", file);
    viewer.bLoadClick();
    viewer.bFormatClick();
    std::string formatted = file;
    formatted.replace(formatted.find("-0e0"), 4, "-0.0");  // the one spelling the layout writes anew
    EXPECT_EQ(compact(viewer.memoJSON->toPlainText()), formatted);
    showTree(viewer);
    GridRow* row = treeRow(viewer, "case");
    ASSERT_TRUE(row);
    ASSERT_TRUE(
        viewer.tlJSON->setData(viewer.tlJSON->indexOf(row, kTreeValueColumn), "changed", Qt::EditRole));
    showText(viewer);
    std::string changed = formatted;
    changed.replace(changed.find("\"x\"}"), 3, "\"changed\"");
    EXPECT_EQ(compact(viewer.memoJSON->toPlainText()), changed);
    EXPECT_TRUE(messages.empty());
  }
}

// A text holding U+2029 (a paragraph separator, which the page shows as a
// line break) comes through every path with its value: a document given to
// the viewer, a file opened in it, the Format and Save commands and OK.
TEST_F(ViewerTest, AParagraphSeparatorInsideATextKeepsItsValue) {
  const std::string file = "{\"p\":\"a\xE2\x80\xA9" "b\",\"e\":\"c\\u2029d\",\"l\":\"e\xE2\x80\xA8" "f\"}";
  const json doc = json::parse(file);
  TfrmViewJSON given(nullptr);
  given.setup(nullptr, doc, false);
  given.bOKClick();
  ASSERT_TRUE(given.jsonObj);
  EXPECT_EQ(*given.jsonObj, doc);

  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::object(), false);
  writeFile("in.jsn", file);
  viewer.bLoadClick();
  writeFile("saved.jsn", "");
  viewer.bSaveClick();
  EXPECT_EQ(json::parse(readFile(chosenFile)), doc);
  viewer.bFormatClick();
  showTree(viewer);
  EXPECT_EQ(cellTextOf(treeRow(viewer, "p")->value(kTreeValueColumn)), "a\xE2\x80\xA9" "b");
  showText(viewer);
  viewer.bOKClick();
  EXPECT_TRUE(messages.empty());
  ASSERT_TRUE(viewer.jsonObj);
  EXPECT_EQ(*viewer.jsonObj, doc);
}

// A file opened in the viewer and saved keeps the form it was written in:
// its line breaks (CR LF or LF), its byte-order mark and encoding. Saved
// unchanged it keeps every byte; with one value changed on the text page,
// every byte but that value's.
TEST_F(ViewerTest, ASavedFileKeepsItsLineBreaksAndByteOrderMark) {
  const std::string lines =
      "{\n  \"case\": \"x\",\n  \"n\": [1.10, 18446744073709551616],\n  \"k\": \"K\"\n}\n";
  auto withBreaks = [&](const std::string& text, const std::string& brk) {
    std::string out;
    for (char c : text) out += c == '\n' ? brk : std::string(1, c);
    return out;
  };
  auto utf16le = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out.append(1, c).append(1, '\0');
    return out;
  };
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> bytes;
  };
  const std::vector<Case> cases = {
      {"LF", [&](const std::string& t) { return withBreaks(t, "\n"); }},
      {"CR LF", [&](const std::string& t) { return withBreaks(t, "\r\n"); }},
      {"BOM, CR LF", [&](const std::string& t) { return bom + withBreaks(t, "\r\n"); }},
      {"BOM, LF", [&](const std::string& t) { return bom + withBreaks(t, "\n"); }},
      {"UTF-16 with BOM, CR LF", [&](const std::string& t) { return utf16le(withBreaks(t, "\r\n")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmViewJSON viewer(nullptr);
    viewer.setup(nullptr, json::object(), false);
    writeFile("in.jsn", c.bytes(lines));
    viewer.bLoadClick();
    writeFile("same.jsn", "");
    viewer.bSaveClick();
    EXPECT_EQ(readFile(chosenFile), c.bytes(lines));
    // One value changed where the user types it.
    QTextCursor at = viewer.memoJSON->document()->find("\"x\"");
    ASSERT_FALSE(at.isNull());
    at.insertText("\"changed\"");
    writeFile("changed.jsn", "");
    viewer.bSaveClick();
    std::string expected = lines;
    expected.replace(expected.find("\"x\""), 3, "\"changed\"");
    EXPECT_EQ(readFile(chosenFile), c.bytes(expected));
    EXPECT_TRUE(messages.empty());
  }
}

// A file whose lines are not all broken alike (CR LF beside LF, a lone CR)
// keeps the break of every line the user left as it was. Saved unchanged it
// keeps every byte; after one character changed on the text page, a line
// added there, one member changed in the tree or a Format, every other line
// keeps its bytes: a changed line keeps the break of the line it took the
// place of (the lines of a text the tree or Format laid out anew, those of
// the lines they replaced in their order), an added one takes the file's
// most usual break. Files whose lines all end alike, and the line breaks
// and blanks before the document's first character and after its last, are
// kept the same way; Format drops those before it (a layout change), and
// keeps those after it.
TEST_F(ViewerTest, ASavedFileKeepsTheLineBreakOfEveryLineLeftAsItWas) {
  const json doc = json::parse(R"({"case":"x","n":[1,2],"k":"K"})");
  json changedDoc = doc;
  changedDoc["case"] = "changed";
  // A document's lines in the viewer's readable layout.
  const auto layoutOf = [](const json& d) {
    const std::string text = readableJsonText(d);
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = 0; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
      lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    return lines;
  };
  const std::vector<std::string> layout = layoutOf(doc), changedLayout = layoutOf(changedDoc);
  ASSERT_EQ(layout.size(), 8u);
  std::vector<std::string> withBlanksAfter = layout;
  withBlanksAfter.back() += " \t";
  withBlanksAfter.insert(withBlanksAfter.end(), {"", "  "});
  std::vector<std::string> withLinesBefore = layout, withBlanksBefore = layout;
  withLinesBefore.insert(withLinesBefore.begin(), {"", " \t"});
  withBlanksBefore.front().insert(0, " \t ");
  const std::vector<std::string> tokens = {R"({"case":"x",)", R"("n":[1,)", "2],", R"("k":)", R"("K"})"};
  const std::string crlf = "\r\n", lf = "\n", cr = "\r";
  const auto utf16le = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out.append(1, c).append(1, '\0');
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::string> lines, breaks;  // the file: each line followed by its break
    std::string usual;                       // its most usual break
    bool utf16 = false;
  };
  const std::vector<Case> cases = {
      {"CR LF and LF", layout, {crlf, lf, crlf, crlf, lf, lf, crlf, ""}, crlf},
      {"UTF-16, CR LF and LF", layout, {lf, lf, crlf, crlf, lf, crlf, lf, ""}, lf, true},
      {"CR LF, LF and lone CRs", layout, {crlf, cr, crlf, lf, cr, cr, cr, ""}, cr},
      {"lone CRs only", layout, {cr, cr, cr, cr, cr, cr, cr, ""}, cr},
      {"the last line broken too", layout, {lf, crlf, lf, lf, crlf, lf, lf, crlf}, lf},
      {"CR LF only, the last line broken too",
       layout,
       {crlf, crlf, crlf, crlf, crlf, crlf, crlf, crlf},
       crlf},
      {"LF only, the last line broken too", layout, {lf, lf, lf, lf, lf, lf, lf, lf}, lf},
      {"blanks and empty lines after the document",
       withBlanksAfter,
       {crlf, lf, crlf, crlf, lf, lf, crlf, crlf, lf, crlf},
       crlf},
      {"empty lines and blanks before the document",
       withLinesBefore,
       {lf, crlf, crlf, lf, crlf, crlf, lf, lf, crlf, ""},
       crlf},
      {"LF only, blanks before the document, the last line broken",
       withBlanksBefore,
       {lf, lf, lf, lf, lf, lf, lf, lf},
       lf},
      {"CR LF only, an empty line and blanks before the document, the last line broken",
       withLinesBefore,
       {crlf, crlf, crlf, crlf, crlf, crlf, crlf, crlf, crlf, crlf},
       crlf},
      {"breaks between tokens", tokens, {crlf, cr, crlf, lf, ""}, crlf},
  };
  const size_t layoutCaseLine = 1;
  ASSERT_NE(layout[layoutCaseLine].find("\"x\""), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytesOf = [&c, &utf16le](const std::vector<std::string>& lines,
                                        const std::vector<std::string>& breaks) {
      std::string text;
      for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + breaks[i];
      return c.utf16 ? utf16le(text) : text;
    };
    const std::string file = bytesOf(c.lines, c.breaks);
    size_t caseLine = 0;
    while (c.lines[caseLine].find("\"x\"") == std::string::npos) ++caseLine;
    struct Step {
      const char* name;
      std::function<void(TfrmViewJSON&)> act;
      std::string expected;
    };
    std::vector<Step> steps;
    steps.push_back({"unchanged", [](TfrmViewJSON&) {}, file});
    {
      std::vector<std::string> lines = c.lines;
      lines[caseLine].replace(lines[caseLine].find("\"x\""), 3, "\"y\"");
      steps.push_back({"one character changed",
                       [](TfrmViewJSON& v) {
                         QTextCursor at = v.memoJSON->document()->find("x");
                         ASSERT_FALSE(at.isNull());
                         at.insertText("y");
                       },
                       bytesOf(lines, c.breaks)});
    }
    {
      std::vector<std::string> lines = c.lines, breaks = c.breaks;
      lines.insert(lines.begin() + caseLine + 1, "  \"new\":1,");
      breaks.insert(breaks.begin() + caseLine + 1, c.usual);
      steps.push_back({"a line added",
                       [caseLine](TfrmViewJSON& v) {
                         QTextCursor at(v.memoJSON->document()->findBlockByNumber(int(caseLine)));
                         at.movePosition(QTextCursor::EndOfBlock);
                         at.insertText("\n  \"new\":1,");
                       },
                       bytesOf(lines, breaks)});
    }
    // The tree's text is the document laid out anew, between what preceded
    // the document's first character and what followed its last in the file
    // (blanks, line breaks): in a file laid out as the viewer lays out, only
    // the member's bytes change. Format lays out the same way, but drops
    // what preceded the document.
    const bool laidOut = c.lines[caseLine] == layout[layoutCaseLine];
    // A file not laid out so is laid out anew: lines in the places of the
    // file's lines take their breaks, those added the usual one.
    const auto laidAnew = [&c, &bytesOf](const std::vector<std::string>& lines) {
      std::vector<std::string> breaks = c.breaks;
      breaks.pop_back();
      breaks.resize(lines.size(), c.usual);
      breaks.back() = c.breaks.back();
      return bytesOf(lines, breaks);
    };
    {
      std::vector<std::string> lines = c.lines;
      lines[caseLine] = changedLayout[layoutCaseLine];
      steps.push_back({"a member changed in the tree",
                       [this](TfrmViewJSON& v) {
                         showTree(v);
                         GridRow* row = treeRow(v, "case");
                         ASSERT_TRUE(row);
                         ASSERT_TRUE(v.tlJSON->setData(v.tlJSON->indexOf(row, kTreeValueColumn), "changed",
                                                       Qt::EditRole));
                         showText(v);
                       },
                       laidOut ? bytesOf(lines, c.breaks) : laidAnew(changedLayout)});
    }
    {
      std::string formatted = laidAnew(layout);
      if (laidOut) {
        // The file without the blanks and line breaks before its document.
        std::vector<std::string> lines = c.lines, breaks = c.breaks;
        while (lines.front().find_first_not_of(" \t") == std::string::npos) {
          lines.erase(lines.begin());
          breaks.erase(breaks.begin());
        }
        lines.front().erase(0, lines.front().find_first_not_of(" \t"));
        formatted = bytesOf(lines, breaks);
      }
      steps.push_back({"formatted", [](TfrmViewJSON& v) { v.bFormatClick(); }, formatted});
    }
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      TfrmViewJSON viewer(nullptr);
      viewer.setup(nullptr, json::object(), false);
      writeFile("in.jsn", file);
      viewer.bLoadClick();
      step.act(viewer);
      writeFile("out.jsn", "");
      viewer.bSaveClick();
      EXPECT_EQ(readFile(chosenFile), step.expected);
    }
  }
  EXPECT_TRUE(messages.empty());
}

// A file that holds bytes that are no UTF-8 text (also after a UTF-8
// byte-order mark), or cannot be read, is refused with a message: the page
// keeps the user's text.
TEST_F(ViewerTest, AFileThatIsNoTextIsRefusedAndThePageKept) {
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"mine":1})"), false);
  viewer.memoJSON->setPlainText("{\"typed\": 2}");
  const std::string notText = "The file does not hold UTF-8 text and is not opened.";
  for (const std::string& bytes :
       {std::string("{\"a\":\"\xFF\xFE\x80\"}"), std::string("{\"a\":\"x\xC3\"}"),
        std::string("\xEF\xBB\xBF{\"a\":\"\xED\xA0\x80\"}")}) {
    SCOPED_TRACE(bytes);
    messages.clear();
    writeFile("bad.jsn", bytes);
    viewer.bLoadClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second.toStdString(), notText);
    EXPECT_EQ(typedText(viewer.memoJSON).toStdString(), "{\"typed\": 2}");
  }
  messages.clear();
  chosenFile = QString::fromStdString((tmp.path() / "missing" / "x.jsn").string());
  viewer.bLoadClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "The file cannot be read: " + chosenFile);
  EXPECT_EQ(typedText(viewer.memoJSON).toStdString(), "{\"typed\": 2}");
}


// Large files: a member's text of 5 KB, 40 KB and 120 KB (escapes, non-ASCII,
// U+2028) beside a list of 5,000 numbers. Opened and saved unchanged they
// keep their bytes; formatted, every value; with one member changed in the
// tree, every other member.
TEST_F(ViewerTest, LargeFilesKeepTheirValues) {
  std::string list = "[";
  for (int i = 0; i < 5000; ++i) list.append(i ? "," : "").append(std::to_string(i)).append(i % 3 ? ".5" : "");
  list += "]";
  for (const size_t size : {5000u, 40000u, 120000u}) {
    SCOPED_TRACE(size);
    std::string big;
    for (size_t i = 0; big.size() < size; ++i) big += (i % 7 == 0) ? "\\u00e9\\\"\\n" : "ab\xC3\xA9\xE2\x80\xA8";
    const std::string file = "{\"case\":\"x\",\"big\":\"" + big + "\",\"list\":" + list + ",\"tail\":\" \"}";
    TfrmViewJSON viewer(nullptr);
    viewer.setup(nullptr, json::object(), false);
    writeFile("in.jsn", file);
    viewer.bLoadClick();
    writeFile("same.jsn", "");
    viewer.bSaveClick();
    EXPECT_EQ(readFile(chosenFile), file);
    viewer.bFormatClick();
    writeFile("formatted.jsn", "");
    viewer.bSaveClick();
    EXPECT_EQ(exactValue(readFile(chosenFile)), exactValue(file));
    changeCaseInTheTreeAndSave(viewer, file, "changed.jsn");
    EXPECT_TRUE(messages.empty());
  }
}

// A JSON text of one long line (a compact export), below and above the size
// whose page is made off the user-interface thread: the page shows it as it
// is, wrapped at the page's width (a line shown whole was laid out anew at
// every paint), with no line break added. Saved unchanged it keeps its
// bytes; a character typed into it is the only change saved and handed back
// by OK; a tree edit changes only that member; Format and a tree edit show
// their lines whole again, as a text of many lines is always shown.
TEST_F(ViewerTest, AOneLineTextIsShownAsItIsAndKeptByteForByte) {
  for (const size_t size : {size_t(200000), size_t(1200000)}) {
    SCOPED_TRACE(size);
    const std::string file = oneLineJson(size);
    TfrmViewJSON viewer(nullptr);
    viewer.numbersByText = true;
    viewer.setup(nullptr, json::parse(R"({"mine":1})"), false);
    viewer.show();
    EXPECT_EQ(viewer.memoJSON->lineWrapMode(), QPlainTextEdit::NoWrap);
    writeFile("in.jsn", file);
    viewer.bLoadClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(typedText(viewer.memoJSON).toStdString() == file) << "the page differs from the file";
    EXPECT_EQ(viewer.memoJSON->document()->blockCount(), 1);
    EXPECT_EQ(viewer.memoJSON->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    writeFile("same.jsn", "");
    viewer.bSaveClick();
    EXPECT_TRUE(readFile(chosenFile) == file) << "the file saved unchanged differs";
    changeCaseInTheTreeAndSave(viewer, file, "changed.jsn");
    EXPECT_EQ(viewer.memoJSON->lineWrapMode(), QPlainTextEdit::NoWrap);

    // A character typed into the line.
    chosenFile = QString::fromStdString((tmp.path() / "in.jsn").string());
    viewer.bLoadClick();
    QCoreApplication::processEvents();
    QTextCursor at(viewer.memoJSON->document());
    at.setPosition(9);
    viewer.memoJSON->setTextCursor(at);
    rudo::test::typeInto(viewer.memoJSON, "y");
    QCoreApplication::processEvents();
    std::string typed = file;
    typed.insert(typed.begin() + 9, 'y');
    writeFile("typed.jsn", "");
    viewer.bSaveClick();
    EXPECT_TRUE(readFile(chosenFile) == typed) << "the file saved after typing differs";
    viewer.bOKClick();
    ASSERT_TRUE(viewer.jsonObj);
    EXPECT_TRUE(jsonTextWithNumbers(*viewer.jsonObj, -1) == exactValue(typed))
        << "OK handed back another document";

    viewer.show();
    chosenFile = QString::fromStdString((tmp.path() / "in.jsn").string());
    viewer.bLoadClick();
    viewer.bFormatClick();
    EXPECT_EQ(viewer.memoJSON->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(exactValue(typedText(viewer.memoJSON).toStdString()) == exactValue(file))
        << "Format changed a value";
    EXPECT_TRUE(messages.empty());
  }
}

// A one-line file opened in the shown viewer is laid out once, at the
// page's width (laying out a line of megabytes takes seconds on the
// window's thread): it was laid out twice, first at no width when the page
// took it. Its page scrolls through every line of it, and going to the tree
// and back lays it out no more.
TEST_F(ViewerTest, AOneLineTextIsLaidOutOnceWhenItIsOpened) {
  for (const size_t size : {size_t(200000), size_t(1200000)}) {
    SCOPED_TRACE(size);
    const std::string file = oneLineJson(size);
    TfrmViewJSON viewer(nullptr);
    viewer.setup(nullptr, json::parse(R"({"mine":1})"), false);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    writeFile("in.jsn", file);
    viewer.bLoadClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(typedText(viewer.memoJSON).toStdString() == file) << "the page differs from the file";
    EXPECT_EQ(longPageLineLayouts(*viewer.memoJSON), 1);
    const QTextLayout& lines = *viewer.memoJSON->document()->firstBlock().layout();
    const QScrollBar& bar = *viewer.memoJSON->verticalScrollBar();
    EXPECT_GT(lines.lineCount(), 100) << "not wrapped at the page's width";
    EXPECT_EQ(bar.maximum() + bar.pageStep(), lines.lineCount()) << "the scroll bar misses lines";
    showTree(viewer);
    QCoreApplication::processEvents();
    showText(viewer);
    QCoreApplication::processEvents();
    EXPECT_EQ(longPageLineLayouts(*viewer.memoJSON), 1);
    EXPECT_TRUE(messages.empty());
  }
}

// A file of tens of megabytes, opened and formatted: the text is made off
// the user-interface thread, with progress and Cancel while another window
// takes a click. Cancel leaves the page, and what Save writes, as they were;
// without Cancel the page holds the file, saved unchanged with its bytes
// (a cancelled save leaves the file chosen as it was), and Format lays it
// out anew with every value.
TEST_F(ViewerTest, ALargeFileOpensAndFormatsWithProgressAndCancel) {
  std::string file = "{\r\n\"case\":\"x\",\"list\":[";
  for (int i = 0; i < 20000; ++i)
    file += (i ? ",\r\n  \"" : "\r\n  \"") + std::string(1000, 'x') + std::to_string(i) + "\"";
  file += "]}\r\n";
  const std::string big = (tmp.path() / "big.jsn").string();
  writeFile("big.jsn", file);
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"mine":1})"), false);
  viewer.show();
  const QString before = viewer.memoJSON->toPlainText();
  {
    rudo::test::ServerWaitCheck wait("Preparing the JSON document...");
    viewer.bLoadClick();
    wait.expectSeen();
  }
  EXPECT_EQ(viewer.memoJSON->toPlainText(), before);
  writeFile("kept.jsn", "");
  QCoreApplication::processEvents();  // the user's next click comes from the event loop
  viewer.bSaveClick();
  EXPECT_EQ(readFile(chosenFile), before.toStdString());

  QCoreApplication::processEvents();  // the user's next click comes from the event loop
  chosenFile = QString::fromStdString(big);
  viewer.bLoadClick();
  // Saved, the text is encoded and written the same way: Cancel leaves the
  // file chosen with its old bytes.
  writeFile("same.jsn", "old bytes");
  QCoreApplication::processEvents();
  {
    rudo::test::ServerWaitCheck wait("Saving the JSON document...");
    viewer.bSaveClick();
    wait.expectSeen();
  }
  EXPECT_EQ(readFile(chosenFile), "old bytes");
  QCoreApplication::processEvents();
  viewer.bSaveClick();
  EXPECT_TRUE(readFile(chosenFile) == file) << "the file saved unchanged differs";
  {
    rudo::test::ServerWaitCheck wait("Preparing the JSON document...");
    viewer.bFormatClick();
    wait.expectSeen();
  }
  writeFile("same.jsn", "");
  QCoreApplication::processEvents();
  viewer.bSaveClick();
  EXPECT_TRUE(readFile(chosenFile) == file) << "a cancelled Format changed the page";
  QCoreApplication::processEvents();
  viewer.bFormatClick();
  EXPECT_EQ(viewer.memoJSON->document()->firstBlock().text(), "{");
  viewer.bSaveClick();
  EXPECT_TRUE(json::parse(readFile(chosenFile)) == json::parse(file));

  EXPECT_TRUE(messages.empty());
}

// A save whose Cancel came only once the file was written (it had its name)
// says that the file was saved: the user who pressed Cancel would take it
// for the file as it was.
TEST_F(ViewerTest, ASaveThatEndedBeforeCancelTookEffectSaysSo) {
  std::string file = "{\r\n\"case\":\"x\",\"list\":[";
  for (int i = 0; i < 20000; ++i)
    file += (i ? ",\r\n  \"" : "\r\n  \"") + std::string(1000, 'x') + std::to_string(i) + "\"";
  file += "]}\r\n";
  writeFile("big.jsn", file);
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"mine":1})"), false);
  viewer.show();
  viewer.bLoadClick();
  writeFile("saved.jsn", "old bytes");
  QCoreApplication::processEvents();  // the user's next click comes from the event loop
  {
    // Cancel is pressed once the file under the name holds the text.
    const QString saved = chosenFile;
    rudo::test::ServerWaitCheck wait("Saving the JSON document...", [&] {
      for (int i = 0; i < 12000 && QFileInfo(saved).size() != static_cast<qint64>(file.size()); ++i)
        QThread::msleep(10);
    });
    viewer.bSaveClick();
    wait.expectSeen();
  }
  EXPECT_TRUE(readFile(chosenFile) == file) << "the file was not saved whole";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Information);
  EXPECT_EQ(messages[0].second, "The JSON document was saved to " + chosenFile +
                                    ": the save had ended before Cancel took effect.");
}

// A document of megabytes with many members shown as a tree: the tree is
// made off the user-interface thread, with progress and Cancel while another
// window takes a click. Cancel leaves the viewer on the text page, and a
// file opened while the tree shows leaves the page and the tree, as they
// were; without Cancel the tree holds every member. The text made from an
// edited tree is made the same way: Cancel leaves the tree shown with its
// edit; without Cancel the edit reaches the file with every other value
// kept. OK reads the text the same way: Cancel keeps the viewer open.
TEST_F(ViewerTest, ALargeDocumentsTreeIsMadeWithProgressAndCancel) {
  const auto document = [](const std::string& name) {
    std::string file = "{\"case\":\"" + name + "\",\"list\":[";
    for (int i = 0; i < 60000; ++i)
      file +=
          (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + ".50,\"s\":\"" + std::string(100, 'y') + "\"}";
    return file + "]}";
  };
  const std::string file = document("x");
  const std::string big = (tmp.path() / "big.jsn").string();
  writeFile("big.jsn", file);
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"mine":1})"), false);
  viewer.show();
  showTree(viewer);
  showText(viewer);
  viewer.bLoadClick();
  QCoreApplication::processEvents();
  {
    rudo::test::ServerWaitCheck wait("Preparing the JSON document...");
    showTree(viewer);
    wait.expectSeen();
  }
  EXPECT_EQ(viewer.pc->currentWidget(), viewer.tsText);
  EXPECT_EQ(viewer.tlJSON->topRowCount(), 1);
  EXPECT_TRUE(treeRow(viewer, "mine"));
  writeFile("kept.jsn", "");
  QCoreApplication::processEvents();
  viewer.bSaveClick();
  EXPECT_TRUE(readFile(chosenFile) == file) << "a cancelled tree changed the page";

  QCoreApplication::processEvents();
  showTree(viewer);
  ASSERT_EQ(viewer.tlJSON->topRowCount(), 2);
  GridRow* list = treeRow(viewer, "list");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->childCount(), 60000);
  EXPECT_EQ(cellTextOf(list->child(59999)->child(0)->value(kTreeValueColumn)), "59999.5");
  EXPECT_TRUE(viewer.tlJSONView->isExpanded(viewer.tlJSON->indexOf(list->child(59999))));

  writeFile("other.jsn", document("other"));
  QCoreApplication::processEvents();
  {
    rudo::test::ServerWaitCheck wait("Preparing the JSON document...");
    viewer.bLoadClick();
    wait.expectSeen();
  }
  EXPECT_EQ(cellTextOf(treeRow(viewer, "case")->value(kTreeValueColumn)), "x");
  EXPECT_EQ(treeRow(viewer, "list")->childCount(), 60000);

  // An edit in the tree: the text made from it is made off the
  // user-interface thread too; Cancel leaves the tree shown with its edit.
  QCoreApplication::processEvents();
  GridRow* row = treeRow(viewer, "case");
  ASSERT_TRUE(viewer.tlJSON->setData(viewer.tlJSON->indexOf(row, kTreeValueColumn), "changed", Qt::EditRole));
  {
    rudo::test::ServerWaitCheck wait("Preparing the JSON document...");
    showText(viewer);
    wait.expectSeen();
  }
  EXPECT_EQ(viewer.pc->currentWidget(), viewer.tsTree);
  EXPECT_EQ(cellTextOf(treeRow(viewer, "case")->value(kTreeValueColumn)), "changed");
  QCoreApplication::processEvents();
  writeFile("changed.jsn", "");
  viewer.bSaveClick();
  json expected = parseExactJsonText(file);
  expected["case"] = "changed";
  EXPECT_EQ(exactValue(readFile(chosenFile)), jsonTextWithNumbers(expected, -1));

  // OK reads the text the same way: Cancel keeps the viewer open; without
  // Cancel it hands the document back.
  QCoreApplication::processEvents();
  {
    rudo::test::ServerWaitCheck wait("Reading the JSON document...");
    viewer.bOKClick();
    wait.expectSeen();
  }
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_FALSE(viewer.jsonObj);
  QCoreApplication::processEvents();
  viewer.bOKClick();
  EXPECT_FALSE(viewer.isVisible());
  EXPECT_EQ(viewer.result(), QDialog::Accepted);
  ASSERT_TRUE(viewer.jsonObj);
  EXPECT_EQ(jsonTextWithNumbers(*viewer.jsonObj, -1), jsonTextWithNumbers(expected, -1));
  EXPECT_TRUE(messages.empty());
}

// A large document printed (to a PDF file): the page is laid out and
// printed off the user-interface thread, with progress and Cancel while
// another window takes a click. Cancelled, the viewer says it printed
// exactly when it did (pages begun are printed whole); a small document
// prints as before and says so, and says so only when it did.
TEST_F(ViewerTest, ALargeDocumentPrintsWithProgressAndCancel) {
  std::string file = "{\"list\":[";
  for (int i = 0; i < 3000; ++i)
    file += (i ? ",\"" : "\"") + std::string(1000, 'x') + std::to_string(i) + "\"";
  writeFile("big.jsn", file + "]}");
  const std::string printed = (tmp.path() / "printed.pdf").string();
  const auto printToFile = [printed](QWidget* modal) {
    if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
      // Accepting takes the dialog's choices: the file is named after it.
      dialog->accept();
      dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
      dialog->printer()->setOutputFileName(QString::fromStdString(printed));
    }
  };
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::object(), false);
  viewer.show();
  viewer.bLoadClick();
  QCoreApplication::processEvents();
  onNextModal(printToFile);
  {
    rudo::test::ServerWaitCheck wait("Printing the JSON document...");
    viewer.bPrintClick();
    wait.expectSeen();
  }
  const bool saidPrinted = !messages.empty();
  EXPECT_EQ(QFile::exists(QString::fromStdString(printed)), saidPrinted);
  if (saidPrinted) {
    EXPECT_EQ(messages[0].second, "JSON document has been printed.");
  }
  messages.clear();
  QFile::remove(QString::fromStdString(printed));

  viewer.setup(nullptr, json::parse(R"({"a":1})"), false);
  QCoreApplication::processEvents();
  onNextModal(printToFile);
  viewer.bPrintClick();
  EXPECT_EQ(readFile(QString::fromStdString(printed)).rfind("%PDF", 0), 0u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "JSON document has been printed.");
  messages.clear();

  // A file to print to that cannot be made (its folder is missing): nothing
  // is printed, and the viewer says so instead of telling it printed.
  const std::string unmade = (tmp.path() / "missing" / "printed.pdf").string();
  onNextModal([unmade](QWidget* modal) {
    if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
      dialog->accept();
      dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
      dialog->printer()->setOutputFileName(QString::fromStdString(unmade));
    }
  });
  viewer.bPrintClick();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(unmade)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_EQ(messages[0].second,
            "JSON document has not been printed: the printer or the file to print to could not be opened.");
}

// A save that cannot be completed (the disk full) reports it and leaves the
// file it would have replaced as it was, with no partial file beside it.
TEST_F(ViewerTest, AFailedSaveLeavesTheOldFile) {
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(R"({"a":"a text longer than the old file"})"), false);
  const QString folder = QString::fromStdString((tmp.path() / "saves").string());
  ASSERT_TRUE(QDir().mkpath(folder));
  writeFile("saves/old.jsn", "{\"old\":1}");
  {
    rudo::test::FileSizeLimit limit(12);
    viewer.bSaveClick();
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].second.startsWith("Unable to write file ")) << messages[0].second.toStdString();
  EXPECT_EQ(readFile(chosenFile), "{\"old\":1}");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"old.jsn"});
}

// The edit corpus (the MongoDB records as Extended JSON files, the stored
// CouchDB and Couchbase texts) through the viewer's file commands, as a user
// edits a JSON file: each record opened from a file, its tree shown and every
// value opened and left, then saved, keeps every byte; formatted and saved,
// every value; with one member changed, one removed or the front element of
// a list removed in the tree, only that. Every saved file reopened shows what
// was saved and saves as it was. A text that is no JSON document is opened,
// left and saved as it is, and Format refuses it without changing the page;
// bytes that are no text are refused and the page kept.
TEST_F(ViewerTest, TheEditCorpusThroughOpenEditFormatSaveAndReopen) {
  struct Record {
    std::string bytes;
    std::string member;  // the member the change reaches
  };
  std::vector<Record> records;
  for (const std::string& line : rudo::test::mongoCorpusLines()) records.push_back({line + "\n", "case"});
  for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) records.push_back({v.bytes, "name"});
  ASSERT_GT(records.size(), 20u);
  const auto saveAs = [&](TfrmViewJSON& viewer, const std::string& name) {
    writeFile(name, "");
    viewer.bSaveClick();
    return readFile(chosenFile);
  };
  // The saved file opened again shows what was saved, and saves as it was.
  const auto reopen = [&](TfrmViewJSON& viewer, const std::string& saved) {
    writeFile("reopened.jsn", saved);
    viewer.bLoadClick();
    EXPECT_EQ(typedText(viewer.memoJSON).toStdString(), jsonPageText(saved).toStdString());
    EXPECT_EQ(saveAs(viewer, "resaved.jsn"), saved);
  };
  const auto removeRow = [&](TfrmViewJSON& viewer, GridRow* row) {
    viewer.tlJSON->setFocusedRow(row);
    viewer.bDeleteAttributeClick();
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& record = records[i];
    SCOPED_TRACE(record.bytes);
    for (const bool byText : {false, true}) {
      SCOPED_TRACE(byText);
      messages.clear();
      TfrmViewJSON viewer(nullptr);
      viewer.numbersByText = byText;
      viewer.setup(nullptr, json::parse(R"({"before":1})"), false);
      viewer.show();
      const std::string before = typedText(viewer.memoJSON).toStdString();
      writeFile("record.jsn", record.bytes);
      viewer.bLoadClick();
      if (!messages.empty()) {
        // Bytes that are no text: refused, the page as it was.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].second, "The file does not hold UTF-8 text and is not opened.");
        EXPECT_EQ(typedText(viewer.memoJSON).toStdString(), before);
        continue;
      }
      std::optional<json> value;
      try {
        value = parseExactJsonText(record.bytes);
      } catch (const std::exception&) {
      }
      const bool document = value && value->is_object();
      // Opened and left: the tree shown, the value panel and the cell
      // editors of every member and element of the top two levels (each
      // value type of the corpus is there) opened and left, the text page
      // again.
      showTree(viewer);
      if (!byText) {
        std::vector<GridRow*> rows;
        for (int r = 0; r < viewer.tlJSON->topRowCount(); ++r) {
          GridRow* top = viewer.tlJSON->topRow(r);
          rows.push_back(top);
          for (int c = 0; c < top->childCount(); ++c) rows.push_back(top->child(c));
        }
        for (GridRow* row : rows)
          rudo::test::openAndLeaveEveryCell(viewer.panelBlob, viewer.tlJSONView, viewer.tlJSON, row);
      }
      showText(viewer);
      EXPECT_EQ(saveAs(viewer, "left.jsn"), record.bytes);
      EXPECT_TRUE(messages.empty()) << messages[0].second.toStdString();
      if (!document) {
        viewer.bFormatClick();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].second, "Invalid JSON document.");
        EXPECT_EQ(saveAs(viewer, "unformatted.jsn"), record.bytes);
        reopen(viewer, record.bytes);
        continue;
      }
      const std::string exact = jsonTextWithNumbers(*value, -1);
      viewer.bFormatClick();
      const std::string formatted = saveAs(viewer, "formatted.jsn");
      EXPECT_EQ(exactValue(formatted), exact);
      reopen(viewer, formatted);

      // One member changed, on the file as it was opened.
      writeFile("record.jsn", record.bytes);
      viewer.bLoadClick();
      showTree(viewer);
      GridRow* changed = nullptr;
      for (int r = viewer.tlJSON->topRowCount() - 1; r >= 0 && !changed; --r)
        if (cellTextOf(viewer.tlJSON->topRow(r)->value(kTreeNameColumn)) == record.member)
          changed = viewer.tlJSON->topRow(r);
      ASSERT_TRUE(changed);
      ASSERT_TRUE(rudo::test::typeIntoCell(viewer.tlJSONView,
                                           viewer.tlJSON->indexOf(changed, kTreeValueColumn), "changed"));
      showText(viewer);
      json expected = *value;
      expected[record.member] = "changed";
      std::string saved = saveAs(viewer, "changed.jsn");
      EXPECT_EQ(exactValue(saved), jsonTextWithNumbers(expected, -1));
      reopen(viewer, saved);

      // The first member removed, and the front element of the first list
      // of the document (at the top or one level down).
      writeFile("record.jsn", record.bytes);
      viewer.bLoadClick();
      showTree(viewer);
      expected = *value;
      const std::string first = cellTextOf(viewer.tlJSON->topRow(0)->value(kTreeNameColumn));
      removeRow(viewer, viewer.tlJSON->topRow(0));
      expected.erase(first);
      for (int r = 0; r < viewer.tlJSON->topRowCount(); ++r) {
        GridRow* top = viewer.tlJSON->topRow(r);
        const std::string name = cellTextOf(top->value(kTreeNameColumn));
        json* list = nullptr;
        GridRow* listRow = nullptr;
        if (expected[name].is_array() && top->childCount() > 0) {
          list = &expected[name];
          listRow = top;
        } else if (expected[name].is_object()) {
          for (int c = 0; c < top->childCount() && !list; ++c) {
            const std::string inner = cellTextOf(top->child(c)->value(kTreeNameColumn));
            if (expected[name].contains(inner) && expected[name][inner].is_array() &&
                top->child(c)->childCount() > 0) {
              list = &expected[name][inner];
              listRow = top->child(c);
            }
          }
        }
        if (!list) continue;
        removeRow(viewer, listRow->child(0));
        list->erase(list->begin());
        break;
      }
      showText(viewer);
      saved = saveAs(viewer, "removed.jsn");
      EXPECT_EQ(exactValue(saved), jsonTextWithNumbers(expected, -1));
      reopen(viewer, saved);
      EXPECT_TRUE(messages.empty()) << messages[0].second.toStdString();
    }
  }
}

}  // namespace
