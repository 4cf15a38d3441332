#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <string>

#include "access/bson/Base64.h"
#include "shell/core/ValuePanelData.h"
#include "support/TestPaths.h"

namespace {

TBytes pngBytes() {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return TBytes(data.begin(), data.end());
}

Variant base64Value(const TBytes& bytes) { return Variant::ansiText("&base64;" + base64Encode(bytes)); }
Variant base64Value(const std::string& text) { return base64Value(TBytes(text.begin(), text.end())); }

bool shown(const TValuePanelState& s, TValuePage p) { return s.pageVisible[static_cast<int>(p)]; }

TEST(ValuePanelData, PageChosenByContent) {
  struct Case {
    const char* name;
    Variant value;
    bool columnReadOnly;
    bool image, data, binary;
    TValuePage active;
    std::string text;
    bool textReadOnly;
  };
  const std::string control = std::string("ab\x01\x02", 4);
  const Case cases[] = {
      {"null", Variant::Null(), false, true, true, true, TValuePage::DataValue, "", false},
      {"empty", Variant(), false, true, true, true, TValuePage::DataValue, "", false},
      {"json text", Variant::ansiText(" {\"a\": 1} "), false, false, true, false, TValuePage::DataValue,
       " {\"a\": 1} ", false},
      {"plain text", Variant::ansiText("  say &quot;hi&quot; "), false, false, true, false, TValuePage::DataValue,
       "say \"hi\"", false},
      {"number", Variant(12.5), false, false, true, false, TValuePage::DataValue, "12.5", false},
      {"picture", base64Value(pngBytes()), false, true, false, true, TValuePage::Image, "", false},
      {"text bytes", base64Value(std::string("hello\r\nworld")), false, false, true, true, TValuePage::DataValue,
       "hello\r\nworld", false},
      {"binary bytes", base64Value(control), false, false, false, true, TValuePage::BinaryData,
       base64Value(control).text(), true},
      // The stored form of the value: trimmed like every stored text.
      {"control characters", Variant::ansiText(control), false, false, false, true, TValuePage::BinaryData, "ab",
       true},
      {"read-only column", Variant::ansiText("abc"), true, false, true, false, TValuePage::DataValue, "abc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TValuePanelState s = valuePanelState(c.value, c.columnReadOnly);
    EXPECT_EQ(shown(s, TValuePage::Image), c.image);
    EXPECT_EQ(shown(s, TValuePage::DataValue), c.data);
    EXPECT_EQ(shown(s, TValuePage::BinaryData), c.binary);
    EXPECT_EQ(s.activePage, c.active);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.textReadOnly, c.textReadOnly);
    EXPECT_EQ(s.loadEnabled, !c.columnReadOnly);
    EXPECT_EQ(s.picture.isEmpty(), c.active != TValuePage::Image);
  }
}

TEST(ValuePanelData, ValueWrittenBack) {
  TPicture picture;
  const TBytes png = pngBytes();
  loadPictureFromStream(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), picture);
  const Variant image = valuePanelResult(TValuePage::Image, picture, "ignored");
  EXPECT_EQ(binaryValueBytes(image), png);
  EXPECT_TRUE(valuePanelResult(TValuePage::Image, TPicture(), "x").isNull());
  EXPECT_TRUE(valuePanelResult(TValuePage::DataValue, picture, "  \r\n ").isNull());
  EXPECT_EQ(valuePanelResult(TValuePage::DataValue, picture, "  text \n").text(), "text");
  const std::string control = std::string(" a\x01" "b ", 5);
  const Variant binary = valuePanelResult(TValuePage::DataValue, picture, control);
  EXPECT_EQ(binary.text().rfind("&base64;", 0), 0u);
  EXPECT_EQ(binaryValueBytes(binary), TBytes(control.begin(), control.end()));
  const std::string marked = base64Value(std::string("ab\x01", 3)).text();
  EXPECT_EQ(valuePanelResult(TValuePage::BinaryData, picture, marked + "\r\n").text(), marked);
}

// The text widget gives every line break back as LF: an edit keeps the line
// breaks the user did not touch as they were.
TEST(ValuePanelData, AnEditKeepsTheLineBreaksItDidNotTouch) {
  const std::string para = "\xe2\x80\xa9";  // a paragraph separator
  struct Case {
    std::string filled, shown, typed, result;
  } cases[] = {
      {"a\r\nb\r\nc", "a\nb\nc", "a\nX\nc", "a\r\nX\r\nc"},
      {"a\rb\r\n", "a\nb\n", "aa\nb\n", "aa\rb\r\n"},
      {"a\r\nb", "a\nb", "a\n\nb", "a\r\n\r\nb"},  // a line break typed in
      {"a\r\nb\r\n", "a\nb\n", "a\n", "a\r\n"},    // the last line removed
      {"x" + para + "y\r\n", "x\ny\n", "x\nY\n", "x" + para + "Y\r\n"},
      {"a\r\nb", "a\nb", "a\nb", "a\r\nb"},  // typed back as it was
      {"a\r\nb", "other", "a\nc", "a\nc"},   // no reading of the filled text
  };
  for (const Case& c : cases) EXPECT_EQ(panelTextAsEdited(c.filled, c.shown, c.typed), c.result) << c.typed;
}

// The panel shows a text as unescapeValue reads it (trimmed, "&quot;" as a
// double quote): an edit of part of it keeps the rest as stored.
TEST(ValuePanelData, AnEditKeepsWhatTheShownTextLeftOut) {
  struct Case {
    std::string stored, typed;
    Variant result;
  } cases[] = {
      {" \tab \"&quot;\" cd\r\n ", "Xb \"\"\" cd", Variant::ansiText(" \tXb \"&quot;\" cd\r\n ")},
      {" \tab \"&quot;\" cd\r\n ", "ab \"\"\" cX", Variant::ansiText(" \tab \"&quot;\" cX\r\n ")},
      {" \tab \"&quot;\" cd\r\n ", "ab \"\"\" cd  ", Variant::ansiText(" \tab \"&quot;\" cd\r\n ")},
      {" \tab &quot; cd ", "ab ' cd", Variant::ansiText(" \tab ' cd ")},            // the quote itself changed
      {" a\r\nb&quot;c ", "a\nX\"c", Variant::ansiText(" a\r\nX&quot;c ")},
      {" ab cd ", " new ", Variant::ansiText("new")},                                // replaced as a whole
      {" ab cd ", "", Variant::Null()},
  };
  for (const Case& c : cases) {
    const TValuePanelState s = valuePanelState(Variant::ansiText(c.stored), false);
    // The editor shows each CR LF, and a lone CR, as one line break.
    std::string shown;
    for (size_t at = 0; at < s.text.size(); ++at) {
      if (s.text[at] != '\r') {
        shown += s.text[at];
        continue;
      }
      shown += '\n';
      if (at + 1 < s.text.size() && s.text[at + 1] == '\n') ++at;
    }
    const Variant v = valuePanelEditedValue(s.storedText, s.text, shown, c.typed);
    EXPECT_EQ(v.isNull(), c.result.isNull()) << c.typed;
    EXPECT_EQ(v.text(), c.result.text()) << c.typed;
  }
}

// Bytes shown as their text (valid UTF-8 without a mark) stay bytes when the
// text is edited: the UTF-8 bytes of the text as edited, never a text value;
// what the user left keeps its bytes (blanks at the ends, CR LF).
TEST(ValuePanelData, TheTextOfUtf8BytesIsWrittenBackAsBytes) {
  const std::string stored = "  caf\xC3\xA9\r\nnoir \t";
  const Variant value = binaryValueOfBytes(TBytes(stored.begin(), stored.end()));
  const TValuePanelState s = valuePanelState(value, false);
  ASSERT_EQ(s.bytesEncoding, TBytesEncoding::Utf8);
  ASSERT_EQ(s.text, "caf\xC3\xA9\r\nnoir");
  const std::string shown = "caf\xC3\xA9\nnoir";
  struct Case {
    const char* name;
    std::string typed;
    std::string bytes;  // empty: Null
  } cases[] = {
      {"left as shown", shown, stored},
      {"a part changed", "caf\xC3\xA9\nnoire", "  caf\xC3\xA9\r\nnoire \t"},
      {"replaced as a whole", " blanc ", "blanc"},
      {"a binary value's text typed", "&base64;AAEC", std::string("\0\x01\x02", 3)},
      {"emptied", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Variant v = valuePanelEditedValue(s.storedText, s.text, shown, c.typed, s.bytesEncoding);
    if (c.bytes.empty()) {
      EXPECT_TRUE(v.isNull());
      continue;
    }
    ASSERT_TRUE(v.isText());
    EXPECT_TRUE(isBinaryValue(v, true)) << v.text();
    EXPECT_EQ(binaryValueBytes(v), TBytes(c.bytes.begin(), c.bytes.end()));
  }
}

TEST(ValuePanelData, BytesOfValuesAndTexts) {
  EXPECT_EQ(binaryValueBytes(Variant::ansiText("&BASE64;aGk=")), (TBytes{'h', 'i'}));
  EXPECT_EQ(binaryValueBytes(Variant::ansiText("hi")), (TBytes{'h', 'i'}));
  EXPECT_EQ(binaryValueBytes(Variant::ansiText("\r\n &base64;aGk=")), (TBytes{'h', 'i'}));
  // A text that holds the marker inside (a JSON text's member, a word) is
  // a text: its bytes are its own, not its Base64 read from the marker on.
  for (const std::string text : {R"({"a":"&base64;aGk="})", "say &base64;aGk="}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(binaryValueBytes(Variant::ansiText(text)), TBytes(text.begin(), text.end()));
  }
  EXPECT_TRUE(binaryValueOfBytes({}).isNull());
  EXPECT_EQ(binaryValueOfBytes({'h', 'i'}).text(), "&base64;aGk=");
  EXPECT_EQ(textOfBytes({0xEF, 0xBB, 0xBF, 'a', 'b'}), "ab");
  EXPECT_EQ(textOfBytes({0xFF, 0xFE, 'a', 0, 0xE9, 0}), "a\xC3\xA9");
  EXPECT_EQ(textOfBytes({0xFE, 0xFF, 0, 'a'}), "a");
  EXPECT_EQ(textOfBytes({'p', 'l', 'a', 'i', 'n'}), "plain");
}

TEST(ValuePanelData, FileTypes) {
  EXPECT_EQ(fileTypeExtension("JPG (JPEG image)"), "jpg");
  EXPECT_EQ(fileTypeExtension(" TXT "), "txt");
  EXPECT_EQ(fileTypeExtension(""), "");
  for (const char* runs : {"exe", "EXE", "sh", "desktop", "bat", "jar", "appimage"})
    EXPECT_TRUE(isRunnableFileType(runs)) << runs;
  for (const char* opens : {"txt", "png", "pdf", "json", "html", ""}) EXPECT_FALSE(isRunnableFileType(opens)) << opens;
}

TEST(ValuePanelData, OpenFilesAreNumberedFromOne) {
  rudo::test::TempDir tmp;
  const std::string folder = tmp.path().string() + "/";
  const std::string first = valueOpenFilePath(folder, "txt");
  EXPECT_EQ(first, folder + "data1.txt");
  ASSERT_EQ(writeBytesToFile(first, {'a'}), "");
  // A file that can be deleted is replaced.
  EXPECT_EQ(valueOpenFilePath(folder, "txt"), folder + "data1.txt");
  EXPECT_FALSE(std::filesystem::exists(first));
  // One that cannot (here a folder in its way) is passed over.
  std::filesystem::create_directory(folder + "data1.txt");
  EXPECT_EQ(valueOpenFilePath(folder, "txt"), folder + "data2.txt");
  EXPECT_EQ(valueOpenFilePath(folder, "png"), folder + "data1.png");
  TBytes back;
  ASSERT_EQ(writeBytesToFile(folder + "data2.txt", {1, 2, 0, 3}), "");
  ASSERT_TRUE(readBytesFromFile(folder + "data2.txt", back));
  EXPECT_EQ(back, (TBytes{1, 2, 0, 3}));
  EXPECT_FALSE(readBytesFromFile(folder + "missing", back));
  EXPECT_NE(writeBytesToFile(folder + "no/such/folder/x", {1}), "");
}

}  // namespace
