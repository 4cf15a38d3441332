#pragma once

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace rudo::test {

// A query file loaded into a window's editor and saved again keeps the form
// it was written in: with LF or CR LF lines, with or without a UTF-8
// byte-order mark, unchanged it keeps every byte, and with the literal
// 'Ann' (which `lfText` holds) changed to 'Bo' every byte but that
// literal's. `load` and `save` run the window's commands on a path.
inline void expectQueryFileFormsKept(const std::string& lfText, const std::filesystem::path& folder,
                                     QPlainTextEdit* editor, const std::function<void(const std::string&)>& load,
                                     const std::function<void(const std::string&)>& save) {
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  const auto bytes = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::filesystem::path in = folder / "in.query", saved = folder / "saved.query";
  for (const std::string& form : {lfText, crlf(lfText), bom + crlf(lfText), bom + lfText}) {
    SCOPED_TRACE(form);
    std::ofstream(in, std::ios::binary) << form;
    load(in.string());
    save(saved.string());
    EXPECT_EQ(bytes(saved), form);
    QTextCursor at = editor->document()->find("'Ann'");
    ASSERT_FALSE(at.isNull());
    at.insertText("'Bo'");
    save(saved.string());
    std::string expected = form;
    expected.replace(expected.find("'Ann'"), 5, "'Bo'");
    EXPECT_EQ(bytes(saved), expected);
  }
}

}  // namespace rudo::test
