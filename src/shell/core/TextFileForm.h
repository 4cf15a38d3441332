#pragma once

// The form a text file was written in: its encoding, its byte-order mark and
// its line breaks. A text page filled from a file is saved in the form the
// file was read in, so that the bytes the user did not change stay as they
// were; the page itself only knows lines.

#include <QStringConverter>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TTextFileForm {
  QStringConverter::Encoding encoding = QStringConverter::Utf8;
  bool byteOrderMark = false;
  bool crlf = false;  // lines broken by CR LF, else by LF
  // The text as read, where its lines were not all broken alike (CR LF
  // beside LF, a lone CR) and the reader was asked to keep them: each line
  // is then written with its own break (withLineBreaksOf), an added line
  // with the break most lines of the file had, and `crlf` is not used.
  std::shared_ptr<const std::string> linesAsRead = nullptr;
};

// The text of a file's bytes (UTF-8, lines broken as in the file) and the
// form they were written in: a UTF-8, UTF-16 or UTF-32 byte-order mark
// decides the encoding, other bytes are UTF-8; the lines are broken by CR LF
// when every line break of the file is one, by LF when every one is an LF,
// and as `usual` says when the file has none (or both kinds). `error` is set,
// and the text left empty, when the bytes are no text in that encoding.
// With `keepLineBreaks`, a text whose lines are not all broken alike keeps
// them in its form (linesAsRead).
struct TTextFileRead {
  std::string text;
  TTextFileForm form;
  std::string error;
};
TTextFileRead readTextFileBytes(const std::vector<std::uint8_t>& bytes, bool usualCrlf,
                                bool keepLineBreaks = false);

inline constexpr const char* kNoTextFileMessage = "The file does not hold UTF-8 text and is not opened.";

// The line breaks of a text (CR LF or LF); `usual` when it has none or both.
bool textBreaksWithCrlf(std::string_view text, bool usualCrlf);

// The bytes of a text whose lines are broken by LF (a text page's text) in
// the form: its encoding and mark, every LF written as CR LF when the form
// says so, or each line with its own break where the form keeps them.
std::vector<std::uint8_t> textFileBytes(std::string_view text, const TTextFileForm& form);
