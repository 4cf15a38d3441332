#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <filesystem>
#include <functional>
#include <memory>

#include "access/bson/Base64.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "json_forms_env.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/JsonTree.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TextPageDocument.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/CellEditing.h"
#include "support/EditorTyping.h"
#include "support/NextModal.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/mongodb/MongoEditCorpusRecords.h"

namespace {

class ValuePanelTest : public JsonFormsEnv {
 protected:
  void SetUp() override {
    JsonFormsEnv::SetUp();
    grid.addColumn("value");
    grid.addColumn("fixed");
    grid.setColumnReadOnly(1, true);
    row = grid.addRow();
  }
  Variant base64Of(const std::string& bytes) {
    return Variant::ansiText("&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  void chooseType(TValuePanel& panel, const QString& extension) {
    for (int i = 0; i < panel.cbBinaryType->count(); ++i)
      if (panel.cbBinaryType->itemText(i).startsWith(extension + " ") || panel.cbBinaryType->itemText(i) == extension) {
        panel.cbBinaryType->setCurrentIndex(i);
        return;
      }
    FAIL() << "no type " << extension.toStdString();
  }
  // The panel of an editor, shown on the cell holding `text`, a text kept as
  // stored; null when the panel refused the cell.
  std::unique_ptr<TfrmJSON> shownStoredText(const std::string& text) {
    grid.setValue(row, 0, Variant::ansiText(text));
    auto owner = std::make_unique<TfrmJSON>(nullptr);
    TValuePanel& panel = *owner->panelBlob;
    panel.keepsStoredText = true;
    if (!panel.popupInit(&grid, row, 0)) return nullptr;
    panel.show();
    QCoreApplication::processEvents();
    return owner;
  }
  // After the edit's OK: the panel's text and, once it closes, the cell are
  // `edited`, the text given with one member changed, and nothing was said.
  void expectOnlyTheMemberRewritten(TValuePanel& panel, const std::string& edited) {
    EXPECT_TRUE(panel.text().toStdString() == edited) << "more than the member changed was rewritten";
    EXPECT_TRUE(panel.changed());
    panel.hide();
    panel.popupClose();
    EXPECT_TRUE(cellTextOf(row->value(0)) == edited);
    EXPECT_TRUE(messages.empty());
  }
  std::string fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }

  // A compact JSON object of more than a megabyte (1.6 MB), a large value for
  // the panel: {"a":"x","big":[{"i":0,"s":"text"},...]}.
  static std::string largeJson() {
    std::string text = R"({"a":"x","big":[)";
    for (int i = 0; i < 75000; ++i)
      text += (i ? R"(,{"i":)" : R"({"i":)") + std::to_string(i) + R"(,"s":"text"})";
    return text + "]}";
  }

  GridModel grid;
  GridRow* row = nullptr;
};

TEST_F(ValuePanelTest, OpensOnThePageTheValueNeeds) {
  TValuePanel panel(TValuePanelKind::Viewer, nullptr);
  grid.setValue(row, 0, base64Of(pngBytes()));
  panel.popupInit(&grid, row, 0);
  EXPECT_EQ(panel.activePage(), TValuePage::Image);
  EXPECT_FALSE(panel.pageShown(TValuePage::DataValue));
  EXPECT_FALSE(panel.picture().isEmpty());
  panel.popupClose();

  grid.setValue(row, 0, base64Of("a few words"));
  panel.popupInit(&grid, row, 0);
  EXPECT_EQ(panel.activePage(), TValuePage::DataValue);
  EXPECT_FALSE(panel.pageShown(TValuePage::Image));
  EXPECT_EQ(panel.text(), "a few words");
  panel.popupClose();

  // After a binary value shown read-only, a plain text of an editable column
  // is editable again.
  grid.setValue(row, 0, base64Of(std::string("\x01\x02\x03zz", 5)));
  panel.popupInit(&grid, row, 0);
  EXPECT_EQ(panel.activePage(), TValuePage::BinaryData);
  EXPECT_TRUE(panel.memoBlob->isReadOnly());
  panel.popupClose();
  grid.setValue(row, 0, Variant::ansiText("plain"));
  panel.popupInit(&grid, row, 0);
  EXPECT_FALSE(panel.memoBlob->isReadOnly());
  EXPECT_TRUE(panel.bLoadBlob->isEnabled());
  EXPECT_TRUE(panel.bClearBlob->isEnabled());
  panel.popupClose();

  // A read-only column.
  grid.setValue(row, 1, Variant::ansiText("fixed"));
  panel.popupInit(&grid, row, 1);
  EXPECT_TRUE(panel.memoBlob->isReadOnly());
  EXPECT_FALSE(panel.bLoadBlob->isEnabled());
  panel.popupClose();
}

TEST_F(ValuePanelTest, WritesBackOnlyWhatChanged) {
  for (TValuePanelKind kind : {TValuePanelKind::Viewer, TValuePanelKind::Editor}) {
    TValuePanel panel(kind, nullptr);
    QSignalSpy edits(&grid, &GridModel::cellEdited);
    // A binary value whose bytes read as text is not turned into that text
    // by just opening and closing the panel.
    const Variant binary = base64Of("hello");
    grid.setValue(row, 0, binary);
    panel.popupInit(&grid, row, 0);
    EXPECT_EQ(panel.text(), "hello");
    panel.popupClose();
    EXPECT_EQ(row->value(0).text(), binary.text());
    EXPECT_EQ(edits.count(), 0);
    EXPECT_TRUE(panel.text().isEmpty());

    // Its text changed, it stays bytes: the bytes of the text as edited.
    panel.popupInit(&grid, row, 0);
    panel.memoBlob->setPlainText("  hello again ");
    EXPECT_TRUE(panel.changed());
    panel.popupClose();
    const Variant edited = base64Of("hello again");
    EXPECT_EQ(cellTextOf(row->value(0)), edited.text());
    EXPECT_EQ(edits.count(), 1);
    EXPECT_FALSE(panel.changed());

    // "Clear" empties the value when the panel closes.
    panel.popupInit(&grid, row, 0);
    panel.bClearBlobClick();
    EXPECT_TRUE(panel.pageShown(TValuePage::Image));
    EXPECT_EQ(cellTextOf(row->value(0)), edited.text());
    panel.popupClose();
    EXPECT_TRUE(row->value(0).isNull());
  }
}

// After "Clear" the text typed is the new value as typed (trimmed): nothing
// of the text shown before, its stored blanks, quotes or line breaks, comes
// back where the typed text matches it.
TEST_F(ValuePanelTest, AfterClearTheTypedTextIsTheValue) {
  const struct {
    const char* name;
    std::string stored;
    QString typed;
    std::string value;
  } cases[] = {
      {"blanks at the ends", "  x  ", "x y", "x y"},
      {"the same text typed back", "  x  ", "x", "x"},
      {"a CR LF", "a\r\nb", "a\nb c", "a\nb c"},
      {"a quote", "say &quot;hi&quot;", "say \"hi\" now", "say \"hi\" now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TValuePanel panel(TValuePanelKind::Editor, nullptr);
    grid.setValue(row, 0, Variant::ansiText(c.stored));
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.bClearBlobClick();
    rudo::test::typeInto(panel.memoBlob, c.typed);
    panel.popupClose();
    EXPECT_EQ(cellTextOf(row->value(0)), c.value);
  }
}

// "Clear", then "Edit JSON": the editor starts at an empty object, but the
// panel stays empty; Cancel, or OK without a change, leaves the value
// cleared (Null when the panel closes). Only OK with a change puts the
// editor's text into the panel.
TEST_F(ValuePanelTest, EditJsonAfterClearLeavesTheValueClearedUnlessChanged) {
  const struct {
    const char* name;
    std::function<void(TfrmJSON*)> act;
    const char* value;  // nullptr: Null
  } cases[] = {
      {"Cancel", [](TfrmJSON* editor) { editor->bCancelClick(); }, nullptr},
      {"OK without a change", [](TfrmJSON* editor) { editor->bOKClick(); }, nullptr},
      {"OK with a change",
       [](TfrmJSON* editor) {
         editor->loadJson(nlohmann::ordered_json{{"a", 1}});
         editor->bOKClick();
       },
       "{\n  \"a\": 1\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grid.setValue(row, 0, Variant::ansiText(R"({"x": 1})"));
    TfrmJSON owner(nullptr);
    TValuePanel& panel = *owner.panelBlob;
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.bClearBlobClick();
    int shown = 0;
    rudo::test::onNextModal<TfrmJSON>([&](TfrmJSON* editor) {
      ++shown;
      c.act(editor);
    });
    panel.bEditJsonClick();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(panel.text().isEmpty(), c.value == nullptr) << panel.text().toStdString();
    panel.popupClose();
    if (c.value)
      EXPECT_EQ(cellTextOf(row->value(0)), c.value);
    else
      EXPECT_TRUE(row->value(0).isNull()) << cellTextOf(row->value(0));
    EXPECT_TRUE(messages.empty());
  }
}

// "Edit JSON" with a change lays the value out anew between what stood
// before and after it in the panel (empty lines, blanks, a last line
// break): those stay as they were, in the panel and in the cell.
TEST_F(ValuePanelTest, EditJsonKeepsWhatSurroundsTheValue) {
  const struct {
    const char* name;
    std::string stored, value;
  } cases[] = {
      {"nothing around it", R"({"a":1})", "{\n  \"a\": 2\n}"},
      {"a last line break", "{\"a\":1}\n", "{\n  \"a\": 2\n}\n"},
      {"lines and blanks before it, CR LF after it", "\r\n \t\r\n  {\"a\":1} \r\n",
       "\r\n \t\r\n  {\r\n  \"a\": 2\r\n} \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grid.setValue(row, 0, Variant::ansiText(c.stored));
    TfrmJSON owner(nullptr);
    TValuePanel& panel = *owner.panelBlob;
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    rudo::test::onNextModal<TfrmJSON>([](TfrmJSON* editor) {
      GridModel& values = *editor->tlJson;
      const int a = values.columnOfCaption("a");
      ASSERT_GE(a, 0);
      EXPECT_TRUE(values.setData(values.indexOf(values.topRow(0), a), "2", Qt::EditRole));
      editor->bOKClick();
    });
    panel.bEditJsonClick();
    panel.popupClose();
    EXPECT_EQ(cellTextOf(row->value(0)), c.value);
    EXPECT_TRUE(messages.empty());
  }
}

// A binary value whose bytes read as text in the encoding a byte-order mark
// names keeps that encoding and that mark: typed into, the text is written
// back in it, every character the user left with the bytes it had. Opened
// and left, nothing is written. Bytes no text of their encoding gives back
// (no valid UTF-8, a UTF-16 character cut at the end or half a surrogate
// pair) are shown as binary data (read-only but in the JSON value editor,
// which takes the binary text typed over) and kept as they are.
TEST_F(ValuePanelTest, TypingIntoTheTextOfBytesKeepsTheirEncoding) {
  const auto bytesIn = [](const QString& text, QStringConverter::Encoding encoding, bool mark) {
    QStringEncoder encode(encoding,
                          mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    const QByteArray data = encode(text);
    return std::string(data.constData(), static_cast<size_t>(data.size()));
  };
  const QString text = QStringLiteral("caf\u00e9 own\r\nwords");
  const QString typed = QStringLiteral(" \u20ac!");
  const struct {
    const char* name;
    QStringConverter::Encoding encoding;
    bool mark;
  } encodings[] = {
      {"UTF-16LE", QStringConverter::Utf16LE, true},       {"UTF-16BE", QStringConverter::Utf16BE, true},
      {"UTF-32LE", QStringConverter::Utf32LE, true},       {"UTF-32BE", QStringConverter::Utf32BE, true},
      {"UTF-8 with a mark", QStringConverter::Utf8, true}, {"UTF-8", QStringConverter::Utf8, false},
  };
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.name);
    TValuePanel panel(TValuePanelKind::Editor, nullptr);
    QSignalSpy edits(&grid, &GridModel::cellEdited);
    const std::string stored = bytesIn(text, e.encoding, e.mark);
    grid.setValue(row, 0, base64Of(stored));
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    EXPECT_EQ(panel.activePage(), TValuePage::DataValue);
    EXPECT_EQ(panel.text(), QStringLiteral("caf\u00e9 own\nwords"));
    panel.popupClose();
    EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(stored.begin(), stored.end()));
    EXPECT_EQ(edits.count(), 0);

    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.memoBlob->moveCursor(QTextCursor::End);
    rudo::test::typeInto(panel.memoBlob, typed);
    panel.popupClose();
    const std::string expected = bytesIn(text + typed, e.encoding, e.mark);
    EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(expected.begin(), expected.end()))
        << cellTextOf(row->value(0));
    EXPECT_EQ(edits.count(), 1);

    // A binary value's text typed over the text is the bytes it names, as
    // it is on a plain text.
    grid.setValue(row, 0, base64Of(stored));
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.memoBlob->selectAll();
    rudo::test::typeInto(panel.memoBlob, QStringLiteral(" &BASE64;AAEC"));
    panel.popupClose();
    EXPECT_TRUE(binaryValueBytes(row->value(0)) == (TBytes{0, 1, 2})) << cellTextOf(row->value(0));
  }

  // "Format JSON" writes the laid-out text in the encoding read too.
  {
    TValuePanel panel(TValuePanelKind::Editor, nullptr);
    grid.setValue(row, 0, base64Of(bytesIn(QStringLiteral("[1,2]"), QStringConverter::Utf16BE, true)));
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.bFormatJsonClick();
    panel.popupClose();
    const std::string expected = bytesIn(QStringLiteral("[\n  1,\n  2\n]"), QStringConverter::Utf16BE, true);
    EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(expected.begin(), expected.end()))
        << cellTextOf(row->value(0));
  }

  // Bytes that are no valid UTF-8 (without a mark and after one), a UTF-16
  // character cut at the end, half a surrogate pair.
  const std::string unreadable[] = {
      std::string("caf\xC3 own words"),
      std::string("\xEF\xBB\xBF"
                  "caf\xC3 own words"),
      bytesIn(QStringLiteral("own words"), QStringConverter::Utf16LE, true) + "x",
      bytesIn(QStringLiteral("own words"), QStringConverter::Utf16BE, true) + std::string("\xD8\x00\x00w", 4),
  };
  for (const std::string& stored : unreadable) {
    SCOPED_TRACE(QByteArray::fromStdString(stored).toHex().toStdString());
    TValuePanel panel(TValuePanelKind::Viewer, nullptr);
    grid.setValue(row, 0, base64Of(stored));
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    EXPECT_EQ(panel.activePage(), TValuePage::BinaryData);
    EXPECT_FALSE(panel.pageShown(TValuePage::DataValue));
    EXPECT_TRUE(panel.memoBlob->isReadOnly());
    panel.popupClose();
    EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(stored.begin(), stored.end()));
  }
}

// A file loaded on the "Data value" page whose bytes the page's text would
// not give back is written as its bytes, shown read-only; a text file loaded
// over bytes shown as their text is written as its bytes too, and text typed
// after is written in the file's encoding, with its mark, keeping the line
// breaks and the end the user left.
TEST_F(ValuePanelTest, ALoadedFileKeepsItsBytesWhereTheTextWouldChangeThem) {
  const auto write = [this](const char* name, const std::string& bytes) {
    const QString path = QString::fromStdString((tmp.path() / name).string());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  };
  const auto utf16be = [](const QString& text) {
    QStringEncoder encode(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    const QByteArray data = encode(text);
    return std::string(data.constData(), static_cast<size_t>(data.size()));
  };
  const std::string binary("\x01\xFF\r\nz", 5);
  const std::string text = utf16be(QStringLiteral("caf\u00e9\r\nline\r\n"));
  const std::string utf16le("\xFF\xFEo\0w\0n\0", 8);
  const struct {
    const char* name;
    Variant before;
    std::string file;
    bool readOnly;
  } cases[] = {
      {"binary over a text", Variant::ansiText("plain"), binary, true},
      {"binary over an empty cell", Variant::Null(), binary, true},
      {"text over bytes shown as text", base64Of(utf16le), text, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TValuePanel panel(TValuePanelKind::Editor, nullptr);
    grid.setValue(row, 0, c.before);
    chosenFile = write("loaded.bin", c.file);
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    ASSERT_EQ(panel.activePage(), TValuePage::DataValue);
    panel.bLoadBlobClick();
    EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(c.file.begin(), c.file.end()))
        << cellTextOf(row->value(0));
    EXPECT_EQ(panel.memoBlob->isReadOnly(), c.readOnly);
    if (!c.readOnly) {
      panel.memoBlob->moveCursor(QTextCursor::Start);
      rudo::test::typeInto(panel.memoBlob, QStringLiteral("new "));
    }
    panel.popupClose();
    const std::string expected = c.readOnly ? c.file : utf16be(QStringLiteral("new caf\u00e9\r\nline\r\n"));
    EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(expected.begin(), expected.end()))
        << cellTextOf(row->value(0));
  }
}

// Typed text is stored as typed: a no-break space, a U+2028 (Shift+Enter),
// a tab and a line break stay what they are.
TEST_F(ValuePanelTest, TypedTextIsStoredAsTyped) {
  const QString typed = QStringLiteral("x\u00A0y\u2028z\tv\nw");
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  grid.setValue(row, 0, Variant::wideText("before"));
  panel.popupInit(&grid, row, 0);
  panel.memoBlob->clear();
  rudo::test::typeInto(panel.memoBlob, typed);
  EXPECT_EQ(panel.text(), typed);
  panel.popupClose();
  EXPECT_EQ(cellTextOf(row->value(0)), typed.toStdString());
}

// A text whose lines are not all broken alike (CR LF beside LF, a lone CR)
// keeps the break of every line the user left as it was, in both kinds of
// the panel: a changed line keeps the break of the line it took the place
// of, an added one takes the text's most usual break (CR LF here). Bytes
// shown as their text keep them too.
TEST_F(ValuePanelTest, AnEditKeepsTheLineBreakOfEveryLineLeftAsItWas) {
  const std::string stored = "a1\r\nb2\nc3\r\nd4\re5";
  const auto utf16le = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out.append(1, c).append(1, '\0');
    return out;
  };
  // Types `typed` over the characters [from, from + length) of the text
  // (deletes them when it is empty).
  const auto typeOver = [](int from, int length, const QString& typed) {
    return [=](QPlainTextEdit* text) {
      QTextCursor at(text->document());
      at.setPosition(from);
      at.setPosition(from + length, QTextCursor::KeepAnchor);
      text->setTextCursor(at);
      if (typed.isEmpty())
        QTest::keyClick(text, Qt::Key_Delete);
      else
        rudo::test::typeInto(text, typed);
    };
  };
  const struct {
    const char* name;
    std::function<void(QPlainTextEdit*)> edit;
    std::string value;
  } cases[] = {
      {"left as it was", [](QPlainTextEdit*) {}, stored},
      {"one character changed", typeOver(3, 1, "B"), "a1\r\nB2\nc3\r\nd4\re5"},
      {"a line added", typeOver(2, 0, "\nX"), "a1\r\nX\r\nb2\nc3\r\nd4\re5"},
      {"a line removed", typeOver(3, 3, ""), "a1\r\nc3\r\nd4\re5"},
      {"the first and last characters changed",
       [&](QPlainTextEdit* text) {
         typeOver(12, 1, "E")(text);
         typeOver(0, 1, "A")(text);
       },
       "A1\r\nb2\nc3\r\nd4\rE5"},
      {"two lines changed at once", typeOver(6, 4, "C3\nD"), "a1\r\nb2\nC3\r\nD4\re5"},
  };
  for (const TValuePanelKind kind : {TValuePanelKind::Viewer, TValuePanelKind::Editor}) {
    for (const bool bytes : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (bytes ? ", UTF-16 bytes" : ", a text") +
                     (kind == TValuePanelKind::Editor ? ", editor" : ", viewer"));
        TValuePanel panel(kind, nullptr);
        grid.setValue(row, 0, bytes ? base64Of(utf16le(stored)) : Variant::ansiText(stored));
        ASSERT_TRUE(panel.popupInit(&grid, row, 0));
        ASSERT_EQ(panel.text(), "a1\nb2\nc3\nd4\ne5");
        c.edit(panel.memoBlob);
        panel.popupClose();
        if (bytes)
          EXPECT_EQ(binaryValueBytes(row->value(0)), binaryValueBytes(base64Of(utf16le(c.value))));
        else
          EXPECT_EQ(cellTextOf(row->value(0)), c.value);
      }
    }
  }
  EXPECT_TRUE(messages.empty());
}

// A text loaded from a file is the new value as a whole (trimmed): nothing
// of the text shown before stays, its line breaks and end blanks neither.
TEST_F(ValuePanelTest, ALoadedTextKeepsNothingOfTheValueBefore) {
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  const QString path = QString::fromStdString((tmp.path() / "text.txt").string());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep a\nc\n");
  }
  chosenFile = path;
  grid.setValue(row, 0, Variant::wideText(" \tkeep a\r\nb "));
  panel.popupInit(&grid, row, 0);
  panel.bLoadBlobClick();
  EXPECT_EQ(cellTextOf(row->value(0)), "keep a\nc");
  panel.popupClose();
}

// The loaded text is read on a thread of its own, which has ended when the
// page shows it: nothing the page draws with may belong to that thread.
TEST_F(ValuePanelTest, ALoadedTextIsDrawnAfterTheThreadThatReadItEnded) {
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  const QString path = QString::fromStdString((tmp.path() / "line.txt").string());
  const std::string line = "{\"name\": \"one line of text, laid out as it is read\", \"n\": 12}";
  for (const std::string& text : {line, line + "\n" + line}) {
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(QByteArray::fromStdString(text));
    }
    chosenFile = path;
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.show();
    panel.bLoadBlobClick();
    // The reading thread is gone; the page is drawn and typed into.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.memoBlob->grab().isNull());
    panel.memoBlob->moveCursor(QTextCursor::End);
    QTest::keyClicks(panel.memoBlob, "x");
    EXPECT_FALSE(panel.memoBlob->grab().isNull());
    EXPECT_EQ(panel.text().toStdString(), text + "x");
    panel.popupClose();
    panel.hide();
  }
}

TEST_F(ValuePanelTest, LoadWritesAtOnce) {
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  const QString path = QString::fromStdString((tmp.path() / "picture.png").string());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(pngBytes()));
  }
  chosenFile = path;
  const std::string png = pngBytes();
  const TBytes pngData(png.begin(), png.end());
  panel.popupInit(&grid, row, 0);
  panel.pcBlob->setCurrentIndex(static_cast<int>(TValuePage::BinaryData));
  panel.bLoadBlobClick();
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].title, "Load File");
  EXPECT_TRUE(panel.memoBlob->isReadOnly());
  EXPECT_EQ(binaryValueBytes(row->value(0)), pngData);
  panel.popupClose();
  // Opened again, the same bytes are a picture.
  panel.popupInit(&grid, row, 0);
  EXPECT_EQ(panel.activePage(), TValuePage::Image);
  panel.bClearBlobClick();
  panel.pcBlob->setCurrentIndex(static_cast<int>(TValuePage::Image));
  panel.bLoadBlobClick();
  EXPECT_EQ(choices.back().title, "Load Picture");
  EXPECT_EQ(choices.back().defaultSuffix, "jpg");
  EXPECT_EQ(binaryValueBytes(row->value(0)), pngData);
  panel.popupClose();
}

TEST_F(ValuePanelTest, OpenWritesANumberedFileAndOpensIt) {
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  grid.setValue(row, 0, base64Of("some text"));
  panel.popupInit(&grid, row, 0);
  panel.bOpenBinaryClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Please specify binary data type.");
  EXPECT_TRUE(opened.empty());

  // Declined, "Open" writes nothing; accepted, a file only the user can
  // read, in a folder only the user can enter.
  chooseType(panel, "TXT");
  messages.clear();
  panel.bOpenBinaryClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Question);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dataFolder() + "data/data1.txt")));
  answer = true;
  panel.bOpenBinaryClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toStdString(), dataFolder() + "data/data1.txt");
  EXPECT_EQ(fileText(opened[0]), "some text");
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(opened[0].toStdString()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dataFolder() + "data").permissions() & fs::perms::all, fs::perms::owner_all);
  // Enter in the type list does the same; the first file can be replaced.
  QTest::keyClick(panel.cbBinaryType, Qt::Key_Return);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], opened[0]);

  // Types that run programs are not opened.
  messages.clear();
  chooseType(panel, "SH");
  panel.bOpenBinaryClick();
  EXPECT_EQ(opened.size(), 2u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, kRunnableTypeMessage);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dataFolder() + "data/data1.sh")));

  // "Save" proposes the type's name.
  chooseType(panel, "TXT");
  chosenFile = QString::fromStdString((tmp.path() / "saved.txt").string());
  panel.bSaveBlobClick();
  EXPECT_EQ(choices.back().title, "Save To File");
  EXPECT_EQ(choices.back().fileName, "data.txt");
  EXPECT_TRUE(choices.back().save);
  EXPECT_EQ(fileText(chosenFile), "some text");
  panel.popupClose();
}

TEST_F(ValuePanelTest, EditorButtons) {
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  grid.setValue(row, 0, Variant::ansiText("[1,2]"));
  panel.popupInit(&grid, row, 0);
  EXPECT_TRUE(panel.bEditJson->isEnabled());
  panel.bFormatJsonClick();
  EXPECT_EQ(panel.text(), "[\n  1,\n  2\n]");
  EXPECT_TRUE(panel.changed());
  panel.memoBlob->setPlainText("not json");
  panel.bFormatJsonClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Invalid JSON document.");
  panel.popupClose();

  grid.setValue(row, 0, Variant::ansiText("text"));
  panel.popupInit(&grid, row, 0);
  EXPECT_FALSE(panel.bEditJson->isEnabled());
  panel.bClearBlobClick();
  EXPECT_TRUE(panel.bEditJson->isEnabled());
  int calls = 0;
  panel.onEditJson = [&calls](TValuePanel&) { ++calls; };
  panel.bEditJsonClick();
  EXPECT_EQ(calls, 1);
  panel.popupClose();

  TValuePanel viewer(TValuePanelKind::Viewer, nullptr);
  EXPECT_FALSE(viewer.bEditJson->isVisibleTo(&viewer));
  EXPECT_FALSE(viewer.bFormatJson->isVisibleTo(&viewer));
}


// Format keeps a U+2029 inside a text as that character's value: the page
// would show the character itself as a line break.
TEST_F(ValuePanelTest, FormatKeepsAParagraphSeparatorInsideAText) {
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  grid.setValue(row, 0, Variant::ansiText("[\"a\\u2029b\"]"));
  panel.popupInit(&grid, row, 0);
  panel.bFormatJsonClick();
  EXPECT_TRUE(messages.empty());
  const auto value = nlohmann::json::parse(panel.text().toStdString(), nullptr, false);
  EXPECT_EQ(value, nlohmann::json::array({"a\xE2\x80\xA9" "b"}));
  panel.popupClose();
}
// Format lays the text out anew and keeps every value: numbers a double
// cannot hold with their digits (beyond 64 bits, a long fraction, beyond a
// double's range) keep them, in a window that reads numbers as doubles.
TEST_F(ValuePanelTest, FormatKeepsTheDigitsOfEveryNumber) {
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  for (
      const std::string given :
      {R"({"u65":18446744073709551617,"s65":-18446744073709551617,"long":0.10000000000000000000000000000001,)"
       R"("tiny":123.456e-789,"d":0.30000000000000001,"l":[12345678901234567890123,{"n":2.5e-400}]})",
       R"([1e400,{"n":-1E+400}])"}) {
    SCOPED_TRACE(given);
    messages.clear();
    grid.setValue(row, 0, Variant::ansiText(given));
    panel.popupInit(&grid, row, 0);
    panel.bFormatJsonClick();
    EXPECT_TRUE(messages.empty());
    const std::string exact = jsonTextWithNumbers(parseExactJsonText(given), -1);
    EXPECT_EQ(jsonTextWithNumbers(parseExactJsonText(panel.text().toStdString()), -1), exact);
    panel.popupClose();
    EXPECT_EQ(jsonTextWithNumbers(parseExactJsonText(cellTextOf(row->value(0))), -1), exact);
  }
}

// A value of megabytes loaded from a file and saved to one: the file is
// read and written off the user-interface thread, with progress and Cancel
// while another window takes a click. Cancel leaves the cell and the panel
// as they were, and the file chosen for the save keeps its old bytes, with
// no other file beside it; without Cancel the cell holds the file's bytes
// and the saved file holds them again. "Open" writes the bytes for the
// desktop, and opening the panel on such a value reads it, the same way.
TEST_F(ValuePanelTest, ALargeFileLoadsAndSavesWithProgressAndCancel) {
  // Past the megabyte from which the panel reads a value off the
  // user-interface thread, and large enough that its quickest step, a save
  // that only decodes and writes the bytes, still shows its progress.
  std::string bytes(6 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  const QString big = QString::fromStdString((tmp.path() / "big.bin").string());
  const QString folder = QString::fromStdString((tmp.path() / "out").string());
  const QString out = folder + "/out.bin";
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const auto& [path, content] : {std::pair{big, bytes}, std::pair{out, std::string("old bytes")}}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(content));
  }
  grid.setValue(row, 0, base64Of(std::string("\x01\x02 before", 9)));
  const Variant before = row->value(0);
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  panel.popupInit(&grid, row, 0);
  panel.show();
  ASSERT_EQ(panel.activePage(), TValuePage::BinaryData);
  const QString shown = panel.text();
  chosenFile = big;
  {
    rudo::test::ServerWaitCheck wait("Loading the file...");
    panel.bLoadBlobClick();
    wait.expectSeen();
  }
  EXPECT_EQ(cellTextOf(row->value(0)), cellTextOf(before));
  EXPECT_EQ(panel.text(), shown);
  EXPECT_FALSE(panel.changed());
  QCoreApplication::processEvents();
  panel.bLoadBlobClick();
  EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(bytes.begin(), bytes.end()));
  EXPECT_TRUE(panel.memoBlob->isReadOnly());

  chosenFile = out;
  QCoreApplication::processEvents();
  {
    rudo::test::ServerWaitCheck wait("Saving the value to the file...");
    panel.bSaveBlobClick();
    wait.expectSeen();
  }
  EXPECT_EQ(fileText(out), "old bytes");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"out.bin"});
  QCoreApplication::processEvents();
  panel.bSaveBlobClick();
  EXPECT_TRUE(fileText(out) == bytes) << "the saved file differs";

  // "Open" writes the bytes for the desktop the same way: cancelled, no
  // program opens them.
  chooseType(panel, "TXT");
  answer = true;
  QCoreApplication::processEvents();
  {
    rudo::test::ServerWaitCheck wait("Writing the value to a file...");
    panel.bOpenBinaryClick();
    wait.expectSeen();
  }
  EXPECT_TRUE(opened.empty());
  QCoreApplication::processEvents();
  panel.bOpenBinaryClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(fileText(opened[0]) == bytes) << "the opened file differs";
  ASSERT_EQ(messages.size(), 2u);  // the questions before "Open"
  messages.clear();
  panel.hide();
  panel.popupClose();
  EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(bytes.begin(), bytes.end()));

  // Opened on the large value, the panel reads it off the user-interface
  // thread too: Cancel opens nothing and leaves the cell as it was.
  const Variant large = row->value(0);
  QCoreApplication::processEvents();
  {
    rudo::test::ServerWaitCheck wait("Reading the value...");
    EXPECT_FALSE(panel.popupInit(&grid, row, 0));
    wait.expectSeen();
  }
  panel.popupClose();
  EXPECT_TRUE(row->value(0).text() == large.text());
  QCoreApplication::processEvents();
  EXPECT_TRUE(panel.popupInit(&grid, row, 0));
  EXPECT_EQ(panel.activePage(), TValuePage::BinaryData);
  EXPECT_TRUE(panel.text().toStdString() == large.text());
  panel.popupClose();
  EXPECT_TRUE(row->value(0).text() == large.text());
  EXPECT_TRUE(messages.empty());
}

// A save of a large value whose Cancel came only once the file was written
// (it had its name) says that the file was saved: the user who pressed
// Cancel would take it for the file as it was.
TEST_F(ValuePanelTest, ASaveThatEndedBeforeCancelTookEffectSaysSo) {
  std::string bytes(6 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  grid.setValue(row, 0, base64Of(bytes));
  const QString out = QString::fromStdString((tmp.path() / "out.bin").string());
  {
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old bytes");
  }
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  ASSERT_TRUE(panel.popupInit(&grid, row, 0));
  panel.show();
  chosenFile = out;
  QCoreApplication::processEvents();  // the user's next click comes from the event loop
  {
    // Cancel is pressed once the file under the name holds the bytes.
    rudo::test::ServerWaitCheck wait("Saving the value to the file...", [&] {
      for (int i = 0; i < 12000 && QFileInfo(out).size() != static_cast<qint64>(bytes.size()); ++i)
        QThread::msleep(10);
    });
    panel.bSaveBlobClick();
    wait.expectSeen();
  }
  EXPECT_TRUE(fileText(out) == bytes) << "the file was not saved whole";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Information);
  EXPECT_EQ(messages[0].second,
            "The value was saved to " + out + ": the save had ended before Cancel took effect.");
  panel.hide();
  panel.popupClose();
  EXPECT_TRUE(binaryValueBytes(row->value(0)) == TBytes(bytes.begin(), bytes.end()));
}

// A cell holding a JSON text of one long line (as every compact document a
// server gives), below and above the size read off the user-interface
// thread: the panel shows it as it is, wrapped at the page's width (a line
// shown whole was laid out anew at every paint), with no line break added.
// Closed unchanged, nothing is written; a character typed into it is the
// only change written; Format shows its lines whole again, as a text of
// many lines is always shown, and so does Clear.
TEST_F(ValuePanelTest, AOneLineTextIsShownAsItIsAndKeptByteForByte) {
  for (const size_t size : {size_t(200000), size_t(1200000)}) {
    SCOPED_TRACE(size);
    const std::string text = oneLineJson(size);
    const Variant stored = Variant::ansiText(text);
    grid.setValue(row, 0, stored);
    TValuePanel panel(TValuePanelKind::Editor, nullptr);
    QSignalSpy edits(&grid, &GridModel::cellEdited);
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.text().toStdString() == text) << "the panel's text differs from the cell";
    EXPECT_EQ(panel.memoBlob->document()->blockCount(), 1);
    EXPECT_EQ(panel.memoBlob->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    panel.hide();
    panel.popupClose();
    EXPECT_EQ(edits.count(), 0);
    EXPECT_TRUE(row->value(0).type() == stored.type() && row->value(0).text() == text);

    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.show();
    QTextCursor at(panel.memoBlob->document());
    at.setPosition(9);
    panel.memoBlob->setTextCursor(at);
    rudo::test::typeInto(panel.memoBlob, "y");
    QCoreApplication::processEvents();
    panel.hide();
    panel.popupClose();
    std::string typed = text;
    typed.insert(typed.begin() + 9, 'y');
    EXPECT_EQ(edits.count(), 1);
    EXPECT_TRUE(cellTextOf(row->value(0)) == typed) << "the text written differs from the text typed";

    grid.setValue(row, 0, stored);
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.show();
    panel.bFormatJsonClick();
    EXPECT_EQ(panel.memoBlob->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(jsonTextWithNumbers(parseExactJsonText(panel.text().toStdString()), -1) ==
                jsonTextWithNumbers(parseExactJsonText(text), -1))
        << "Format changed a value";
    panel.hide();
    panel.popupClose();

    grid.setValue(row, 0, stored);
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.bClearBlobClick();
    EXPECT_EQ(panel.memoBlob->lineWrapMode(), QPlainTextEdit::NoWrap);
    panel.popupClose();
    EXPECT_TRUE(messages.empty());
  }
}

// A one-line text is laid out once when the panel comes up, at the width it
// is shown at (laying out a line of megabytes takes seconds on the window's
// thread): it was laid out three times, at no width when the page took it
// and at each size the panel passed through while coming up. Its page
// scrolls through every line of it, the cursor moved to its end is brought
// into sight, and a typed character lays it out once more.
TEST_F(ValuePanelTest, AOneLineTextIsLaidOutOnceWhenThePanelComesUp) {
  for (const size_t size : {size_t(200000), size_t(1200000)}) {
    SCOPED_TRACE(size);
    const std::string text = oneLineJson(size);
    grid.setValue(row, 0, Variant::ansiText(text));
    TValuePanel panel(TValuePanelKind::Editor, nullptr);
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    EXPECT_EQ(longPageLineLayouts(*panel.memoBlob), 0) << "laid out before the panel was shown";
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    EXPECT_EQ(longPageLineLayouts(*panel.memoBlob), 1);
    const QTextLayout& lines = *panel.memoBlob->document()->firstBlock().layout();
    const QScrollBar& bar = *panel.memoBlob->verticalScrollBar();
    EXPECT_GT(lines.lineCount(), 100) << "not wrapped at the page's width";
    EXPECT_EQ(bar.maximum() + bar.pageStep(), lines.lineCount()) << "the scroll bar misses lines";

    panel.memoBlob->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_TRUE(panel.memoBlob->viewport()->rect().contains(panel.memoBlob->cursorRect()));

    QTextCursor at(panel.memoBlob->document());
    at.setPosition(9);
    panel.memoBlob->setTextCursor(at);
    rudo::test::typeInto(panel.memoBlob, "y");
    QCoreApplication::processEvents();
    EXPECT_EQ(longPageLineLayouts(*panel.memoBlob), 2);
    EXPECT_EQ(bar.value(), 0);
    std::string typed = text;
    typed.insert(typed.begin() + 9, 'y');
    panel.hide();
    panel.popupClose();
    EXPECT_TRUE(cellTextOf(row->value(0)) == typed) << "the text written differs from the text typed";
  }
  EXPECT_TRUE(messages.empty());
}

// "Format JSON" on a large text: the text is read and laid out anew off the
// user-interface thread, with progress and Cancel while another window
// takes a click. Cancel leaves the text, the changed flag and the cell as
// they were; without Cancel the text is the same layout a small one gets.
TEST_F(ValuePanelTest, ALargeJsonTextFormatsWithProgressAndCancel) {
  const std::string text = largeJson();
  const QString formatted = QString::fromStdString(nlohmann::ordered_json::parse(text).dump(2));
  grid.setValue(row, 0, Variant::ansiText(text));
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  ASSERT_TRUE(panel.popupInit(&grid, row, 0));
  panel.show();
  QCoreApplication::processEvents();
  {
    rudo::test::ServerWaitCheck wait("Formatting the JSON value...");
    panel.bFormatJsonClick();
    wait.expectSeen();
  }
  EXPECT_TRUE(panel.text().toStdString() == text);
  EXPECT_FALSE(panel.changed());
  QCoreApplication::processEvents();
  panel.bFormatJsonClick();
  EXPECT_TRUE(panel.text() == formatted) << "the formatted text differs";
  EXPECT_TRUE(panel.changed());
  panel.hide();
  panel.popupClose();
  EXPECT_TRUE(cellTextOf(row->value(0)) == formatted.toStdString());
  EXPECT_TRUE(messages.empty());
}

// "Edit JSON" on a large text of a cell stored as its text: reading the
// text before the editor opens, and making the new text after its OK, run
// off the user-interface thread, each with progress and Cancel while
// another window takes a click. Either Cancel leaves the text, the changed
// flag and the cell as they were; without Cancel only the member changed
// is rewritten, every other byte kept.
TEST_F(ValuePanelTest, EditJsonOfALargeTextWithProgressAndCancel) {
  const std::string text = largeJson();
  std::string edited = text;
  edited.replace(0, 8, R"({"a":"y")");
  const std::unique_ptr<TfrmJSON> owner = shownStoredText(text);
  ASSERT_NE(owner, nullptr);
  TValuePanel& panel = *owner->panelBlob;
  // Each editor shown changes "a" and takes OK.
  int editors = 0;
  auto answerEditor = [&editors] {
    rudo::test::onNextModal<TfrmJSON>(
        [&editors](TfrmJSON* editor) {
          ++editors;
          GridModel& g = *editor->tlJson;
          for (int c = 0; c < g.columnCount(); ++c) {
            if (g.column(c).caption == "a") {
              EXPECT_TRUE(g.setData(g.indexOf(g.topRow(0), c), "y", Qt::EditRole));
            }
          }
          editor->bOKClick();
        },
        6000);
  };
  answerEditor();
  auto cancelled = [&](const QString& status) {
    QCoreApplication::processEvents();
    rudo::test::ServerWaitCheck wait(status);
    panel.bEditJsonClick();
    wait.expectSeen();
    EXPECT_TRUE(panel.text().toStdString() == text);
    EXPECT_FALSE(panel.changed());
  };
  cancelled("Reading the JSON value...");
  ASSERT_EQ(editors, 0);
  cancelled("Preparing the JSON value...");
  ASSERT_EQ(editors, 1);
  QCoreApplication::processEvents();
  answerEditor();
  panel.bEditJsonClick();
  EXPECT_EQ(editors, 2);
  expectOnlyTheMemberRewritten(panel, edited);
}

// "Edit JSON" on a large text: the editor's grid is made off the
// user-interface thread before the editor shows, and read back there at its
// OK, each with progress and Cancel while another window takes a click. A
// Cancel of the filling shows no editor and leaves the text, the changed
// flag and the cell as they were; a Cancel of the reading leaves the editor
// open with its edit and the value it was given. The grid holds what a small
// value's grid holds; OK without a change and OK after one change give back
// every other member byte for byte.
TEST_F(ValuePanelTest, EditJsonOfALargeTextFillsAndReadsItsGridWithProgressAndCancel) {
  // A stored text laid out over lines, one item a line (1.9 MB).
  std::string text =
      "{\n  \"a\": \"x\",\n  \"t\": \" padded \",\n  \"n\": 1.10,\n  \"q\": \"say \\\"hi\\\"\",\n  \"big\": "
      "[";
  for (int i = 0; i < 65000; ++i)
    text += (i ? ",\n    {\"i\": " : "\n    {\"i\": ") + std::to_string(i) + ", \"s\": \"text\"}";
  text += "\n  ]\n}";
  std::string edited = text;
  edited.replace(0, 12, "{\n  \"a\": \"y\"");
  const auto value = nlohmann::ordered_json::parse(text);
  const std::unique_ptr<TfrmJSON> owner = shownStoredText(text);
  ASSERT_NE(owner, nullptr);
  TValuePanel& panel = *owner->panelBlob;
  int editors = 0;
  {
    // An editor shown here is closed at once (and counted).
    auto early = std::make_shared<bool>(true);
    rudo::test::onNextModal<TfrmJSON>(
        [&editors, early](TfrmJSON* editor) {
          if (!*early) return;
          ++editors;
          editor->reject();
        },
        600, false);
    rudo::test::ServerWaitCheck wait("Filling the grid...");
    panel.bEditJsonClick();
    wait.expectSeen();
    *early = false;
  }
  EXPECT_EQ(editors, 0);
  EXPECT_TRUE(panel.text().toStdString() == text);
  EXPECT_FALSE(panel.changed());
  QCoreApplication::processEvents();

  // The grid a small value of the same members gets, filled here.
  GridModel expected;
  loadJsonGrid(expected, value, true);
  auto sameGrid = [&expected](const GridModel& g) {
    ASSERT_EQ(g.columnCount(), expected.columnCount());
    ASSERT_EQ(g.topRowCount(), expected.topRowCount());
    for (int c = 0; c < g.columnCount(); ++c) {
      EXPECT_EQ(g.column(c).caption, expected.column(c).caption);
      EXPECT_EQ(g.column(c).memberName, expected.column(c).memberName);
      for (int r = 0; r < g.topRowCount(); ++r) {
        const Variant& got = g.topRow(r)->value(c);
        const Variant& want = expected.topRow(r)->value(c);
        EXPECT_EQ(got.type(), want.type()) << g.column(c).caption;
        EXPECT_TRUE(cellTextOf(got) == cellTextOf(want)) << g.column(c).caption;
      }
    }
  };
  // OK without a change: nothing is marked or written.
  rudo::test::onNextModal<TfrmJSON>(
      [&](TfrmJSON* editor) {
        ++editors;
        sameGrid(*editor->tlJson);
        EXPECT_FALSE(editor->modified());
        editor->bOKClick();
      },
      6000);
  panel.bEditJsonClick();
  EXPECT_EQ(editors, 1);
  EXPECT_TRUE(panel.text().toStdString() == text);
  EXPECT_FALSE(panel.changed());
  QCoreApplication::processEvents();

  // One member changed; the first OK is cancelled while the grid is read.
  rudo::test::onNextModal<TfrmJSON>(
      [&](TfrmJSON* editor) {
        ++editors;
        GridModel& g = *editor->tlJson;
        const int a = g.columnOfCaption("a");
        ASSERT_GE(a, 0);
        EXPECT_TRUE(g.setData(g.indexOf(g.topRow(0), a), "y", Qt::EditRole));
        {
          rudo::test::ServerWaitCheck wait("Reading the grid...");
          editor->bOKClick();
          wait.expectSeen();
        }
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->jsonBase == value) << "the value given was replaced";
        EXPECT_TRUE(cellTextOf(g.topRow(0)->value(a)) == "y");
        QCoreApplication::processEvents();
        editor->bOKClick();
      },
      6000);
  panel.bEditJsonClick();
  EXPECT_EQ(editors, 2);
  expectOnlyTheMemberRewritten(panel, edited);
}

// The edit corpus (the MongoDB records as Extended JSON files, the stored
// CouchDB and Couchbase texts) through the value panel of the JSON value
// editor, as a user edits a JSON file there: each record loaded from a file
// into an empty cell, the panel opened again and left (its "Edit JSON" left
// with OK where the text is JSON), then saved to a file, keeps every byte;
// formatted and saved, every value; with one member changed in "Edit JSON",
// only that. A saved file loaded again saves as it was.
TEST_F(ValuePanelTest, TheEditCorpusThroughLoadEditJsonFormatAndSave) {
  using json = nlohmann::ordered_json;
  struct Record {
    std::string bytes;
    std::string member;  // the member the change reaches
  };
  std::vector<Record> records;
  for (const std::string& line : rudo::test::mongoCorpusLines()) records.push_back({line, "case"});
  for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) records.push_back({v.bytes, "name"});
  ASSERT_GT(records.size(), 20u);
  const auto write = [this](const char* name, const std::string& bytes) {
    chosenFile = QString::fromStdString((tmp.path() / name).string());
    QFile f(chosenFile);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  };
  // The cell saved through the panel to a file of its own: the file's bytes.
  const auto save = [&](TValuePanel& panel, const char* name) {
    write(name, "");
    EXPECT_TRUE(panel.popupInit(&grid, row, 0));
    panel.bSaveBlobClick();
    panel.popupClose();
    return fileText(chosenFile);
  };
  const auto load = [&](TValuePanel& panel, const std::string& bytes) {
    grid.setValue(row, 0, Variant::Null());
    write("record.jsn", bytes);
    EXPECT_TRUE(panel.popupInit(&grid, row, 0));
    panel.bLoadBlobClick();
    panel.popupClose();
  };
  const auto exactValue = [](const std::string& bytes) {
    return jsonTextWithNumbers(parseExactJsonText(bytes), -1);
  };
  TfrmJSON owner(nullptr);
  TValuePanel& panel = *owner.panelBlob;
  for (const Record& record : records) {
    SCOPED_TRACE(record.bytes);
    messages.clear();
    load(panel, record.bytes);
    ASSERT_TRUE(messages.empty()) << messages[0].second.toStdString();
    // A text file's value is its text trimmed (blanks and control
    // characters at both ends); bytes that are no text are kept whole.
    const bool isText = QString::fromUtf8(record.bytes).toUtf8().toStdString() == record.bytes &&
                        !isBinaryValue(Variant(record.bytes), true);
    const std::string kept = isText ? detail::trimText(record.bytes) : record.bytes;
    std::optional<json> value;
    try {
      value = parseExactJsonText(record.bytes);
    } catch (const std::exception&) {
    }
    const bool container = value && (value->is_object() || value->is_array());
    // Opened and left, with "Edit JSON" left by OK where it opens.
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    if (container && panel.bEditJson->isEnabled()) {
      onNextModal([](QWidget* modal) {
        auto* nested = qobject_cast<TfrmJSON*>(modal);
        ASSERT_NE(nested, nullptr);
        nested->bOKClick();
      });
      panel.bEditJsonClick();
    }
    panel.popupClose();
    EXPECT_EQ(save(panel, "left.jsn"), kept);
    EXPECT_TRUE(messages.empty()) << messages[0].second.toStdString();
    if (!value || !value->is_object()) continue;

    // Viewed as a document in "Edit JSON", the viewer left by OK, and the
    // editor by OK: the file as it was.
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    rudo::test::onNextModal<TfrmJSON>([](TfrmJSON* nested) {
      rudo::test::onNextModal<TfrmViewJSON>([](TfrmViewJSON* viewer) { viewer->bOKClick(); });
      nested->tlJson->setFocusedRow(nested->tlJson->topRow(0));
      nested->viewAsJsonDocument(false);
      nested->bOKClick();
    });
    panel.bEditJsonClick();
    panel.popupClose();
    EXPECT_EQ(save(panel, "viewed.jsn"), kept);
    EXPECT_TRUE(messages.empty()) << messages[0].second.toStdString();

    // Formatted: every value as it was.
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    panel.bFormatJsonClick();
    panel.popupClose();
    const std::string formatted = save(panel, "formatted.jsn");
    EXPECT_EQ(exactValue(formatted), exactValue(record.bytes));
    load(panel, formatted);
    EXPECT_EQ(save(panel, "resaved.jsn"), formatted);

    // One member changed in "Edit JSON", on the file as it was.
    load(panel, record.bytes);
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    onNextModal([&record](QWidget* modal) {
      auto* nested = qobject_cast<TfrmJSON*>(modal);
      ASSERT_NE(nested, nullptr);
      GridModel& g = *nested->tlJson;
      int column = -1;
      for (int c = 0; c < g.columnCount(); ++c)
        if (g.column(c).caption == record.member) column = c;
      ASSERT_GE(column, 0);
      ASSERT_TRUE(g.setData(g.indexOf(g.topRow(0), column), "changed", Qt::EditRole));
      nested->bOKClick();
    });
    panel.bEditJsonClick();
    panel.popupClose();
    json expected = *value;
    expected[record.member] = "changed";
    const std::string changed = save(panel, "changed.jsn");
    EXPECT_EQ(exactValue(changed), jsonTextWithNumbers(expected, -1));
    EXPECT_TRUE(messages.empty()) << messages[0].second.toStdString();

    // The same member changed in the tree of the viewer that "Edit JSON"
    // shows the row in, the viewer and the editor left by OK: only that.
    load(panel, record.bytes);
    ASSERT_TRUE(panel.popupInit(&grid, row, 0));
    bool typed = false;
    rudo::test::onNextModal<TfrmJSON>([&record, &typed](TfrmJSON* nested) {
      rudo::test::onNextModal<TfrmViewJSON>([&record, &typed](TfrmViewJSON* viewer) {
        viewer->pc->setCurrentWidget(viewer->tsTree);
        for (int r = 0; r < viewer->tlJSON->topRowCount() && !typed; ++r) {
          GridRow* top = viewer->tlJSON->topRow(r);
          if (cellTextOf(top->value(kTreeNameColumn)) == record.member)
            typed = rudo::test::typeIntoCell(viewer->tlJSONView,
                                             viewer->tlJSON->indexOf(top, kTreeValueColumn), "changed");
        }
        viewer->bOKClick();
      });
      nested->tlJson->setFocusedRow(nested->tlJson->topRow(0));
      nested->viewAsJsonDocument(false);
      nested->bOKClick();
    });
    panel.bEditJsonClick();
    panel.popupClose();
    EXPECT_TRUE(typed);
    EXPECT_EQ(exactValue(save(panel, "changedInTheViewer.jsn")), jsonTextWithNumbers(expected, -1));
    EXPECT_TRUE(messages.empty()) << messages[0].second.toStdString();
  }
}

}  // namespace
