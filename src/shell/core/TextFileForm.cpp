/*
 * Reads a file's bytes into UTF-8 text and writes such text back in the form it came in.
 * readTextFileBytes takes the encoding from the byte-order mark, decodes, rejects invalid text and
 * then settles the line breaks. textFileBytes goes the other way, line breaks first and encoding
 * last, guided by the TTextFileForm that the read filled in.
 */
#include "shell/core/TextFileForm.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include "access/bson/BSONObject.h"
#include "shell/core/LineBreaks.h"

namespace {

std::string crlfAsLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc".
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

bool textBreaksWithCrlf(std::string_view text, bool usualCrlf) {
  size_t crlf = 0;
  size_t lf = 0;
  size_t cr = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++lf;
    if (text[i] == '\r') {
      ++cr;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++crlf;
    }
  }
  if (lf == 0 && cr == 0) return usualCrlf;
  // "a\r\nb\r\n" counts 2 of each and is CR LF; "a\r\nb\n" counts lf 2, cr 1, crlf 1 and falls
  // through to usualCrlf.
  if (crlf == lf && crlf == cr) return true;
  if (cr == 0) return false;
  return usualCrlf;
}

TTextFileRead readTextFileBytes(const std::vector<std::uint8_t>& bytes, bool usualCrlf, bool keepLineBreaks) {
  TTextFileRead read;
  const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  std::string text;
  if (auto encoding = QStringConverter::encodingForData(data)) {
    read.form.encoding = *encoding;
    read.form.byteOrderMark = true;
    QStringDecoder decode(*encoding, QStringConverter::Flag::ConvertInvalidToNull);
    const QString decoded = decode(data);
    if (decode.hasError()) {
      read.error = kNoTextFileMessage;
      return read;
    }
    text = decoded.toStdString();
  } else {
    text.assign(bytes.begin(), bytes.end());
  }
  // Bytes that are no text would reach a page as U+FFFD and be saved so.
  if (!detail::validUtf8(text)) {
    read.error = kNoTextFileMessage;
    return read;
  }
  read.form.crlf = textBreaksWithCrlf(text, usualCrlf);
  // The copy has to be taken before the text is converted or moved from below.
  if (keepLineBreaks && !lineBreaksAlike(text))
    read.form.linesAsRead = std::make_shared<const std::string>(text);
  read.text = read.form.crlf ? crlfAsLf(text) : std::move(text);
  return read;
}

std::vector<std::uint8_t> textFileBytes(std::string_view text, const TTextFileForm& form) {
  std::string lines;
  if (form.linesAsRead) {
    lines = withLineBreaksOf(*form.linesAsRead, text, usualLineBreak(*form.linesAsRead, "\n"));
  } else if (form.crlf) {
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
      // The text must hold bare LFs, since a CR LF in it would come out as CR CR LF.
      if (c == '\n') lines += '\r';
      lines += c;
    }
  } else {
    lines.assign(text);
  }
  // UTF-8 bytes are copied directly, without a round trip through QString.
  if (form.encoding == QStringConverter::Utf8) {
    std::vector<std::uint8_t> out;
    if (form.byteOrderMark) out = {0xEF, 0xBB, 0xBF};
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
  }
  QStringEncoder encode(
      form.encoding, form.byteOrderMark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
  const QByteArray data = encode(QString::fromStdString(lines));
  return std::vector<std::uint8_t>(data.begin(), data.end());
}
