#include "shell/core/ValuePanelData.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>

#include "access/bson/Base64.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/JSONText.h"
#include "shell/core/LineBreaks.h"

namespace {

bool containsBase64Marker(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("&base64;") != std::string::npos;
}

// A trimmed text that begins with "&base64;" (any letter case): a binary
// value's text, which stands for the bytes its Base64 names.
bool isBase64ValueText(const std::string& trimmed) {
  return trimmed.size() >= 8 && containsBase64Marker(trimmed.substr(0, 8));
}

void showOnly(TValuePanelState& s, std::initializer_list<TValuePage> pages) {
  for (bool& v : s.pageVisible) v = false;
  for (TValuePage p : pages) s.pageVisible[static_cast<int>(p)] = true;
}

std::string unescapedText(const Variant& v) {
  const Variant u = unescapeValue(v);
  return u.isNull() ? std::string() : u.asString();
}

}  // namespace

TValuePanelState valuePanelState(const Variant& value, bool columnReadOnly) {
  TValuePanelState s;
  s.textReadOnly = columnReadOnly;
  s.loadEnabled = !columnReadOnly;
  if (value.isNull() || value.isEmpty()) return s;
  std::optional<nlohmann::ordered_json> unused;
  if (isJSONText(value, unused, false)) {
    s.jsonText = true;
    showOnly(s, {TValuePage::DataValue});
    s.text = value.asString();
    s.storedText = s.text;
    return s;
  }
  if (isBinaryValue(value, true)) {
    const TBytes bytes = binaryValueBytes(value);
    try {
      loadPictureFromStream(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                            s.picture);
      if (!s.picture.isEmpty()) {
        showOnly(s, {TValuePage::Image, TValuePage::BinaryData});
        s.activePage = TValuePage::Image;
        return s;
      }
    } catch (const std::exception&) {
      s.picture.clear();
    }
    showOnly(s, {TValuePage::DataValue, TValuePage::BinaryData});
    const std::optional<TBytesText> read = bytesAsText(bytes);
    if (!read || isBinaryValue(Variant(read->text), false)) {
      s.text = unescapedText(value);
      s.textReadOnly = true;
      s.pageVisible[static_cast<int>(TValuePage::DataValue)] = false;
      s.activePage = TValuePage::BinaryData;
    } else {
      s.text = unescapedText(Variant(read->text));
      s.storedText = read->text;
      s.bytesEncoding = read->encoding;
    }
    return s;
  }
  showOnly(s, {TValuePage::DataValue});
  s.text = unescapedText(value);
  s.storedText = value.isText() ? value.text() : s.text;
  return s;
}

Variant valuePanelResult(TValuePage activePage, const TPicture& picture, const std::string& text) {
  if (activePage == TValuePage::Image) {
    std::string bytes;
    savePictureToStream(picture, bytes);
    return binaryValueOfBytes(TBytes(bytes.begin(), bytes.end()));
  }
  const std::string trimmed = detail::trimText(text);
  if (trimmed.empty()) return Variant::Null();
  if (!containsBase64Marker(text) && isBinaryValue(Variant(trimmed), false))
    return binaryValueOfBytes(textToByteList(text));
  return Variant::ansiText(trimmed);
}

namespace {

// An edit of the panel's text: the filled text's bytes [begin, end) replaced
// by `typed`.
struct PanelEdit {
  size_t begin = 0, end = 0;
  std::string typed;
};

std::optional<PanelEdit> panelEditOf(const std::string& filled, const std::string& shown, const std::string& typed) {
  if (typed == shown) return PanelEdit{filled.size(), filled.size(), {}};
  // The changed part: what lies between the longest common start and end.
  size_t start = 0;
  while (start < shown.size() && start < typed.size() && shown[start] == typed[start]) ++start;
  size_t end = 0;
  while (end < shown.size() - start && end < typed.size() - start &&
         shown[shown.size() - 1 - end] == typed[typed.size() - 1 - end])
    ++end;
  // Where both ends lie in the filled text, read alongside the shown one.
  const size_t shownEnd = shown.size() - end;
  constexpr size_t none = std::string::npos;
  size_t filledStart = none, filledEnd = none, i = 0, j = 0;
  for (;;) {
    if (j == start && filledStart == none) filledStart = i;
    if (j == shownEnd && filledEnd == none) filledEnd = i;
    if (j == shown.size() || i == filled.size()) break;
    if (filled[i] == shown[j]) {
      ++i;
    } else if (shown[j] == '\n' && filled[i] == '\r') {
      i += filled.compare(i, 2, "\r\n") == 0 ? 2 : 1;
    } else if (shown[j] == '\n' && filled.compare(i, 3, "\xe2\x80\xa9") == 0) {
      i += 3;  // a paragraph separator
    } else {
      break;
    }
    ++j;
  }
  if (i != filled.size() || j != shown.size() || filledStart == none || filledEnd == none) return std::nullopt;
  return PanelEdit{filledStart, filledEnd, typed.substr(start, typed.size() - end - start)};
}

// What was typed over the bytes [begin, end) of a text, its lines broken as
// those it took the place of were (an added line as most lines of the text).
std::string typedWithLineBreaks(const std::string& text, size_t begin, size_t end, const std::string& typed) {
  if (typed.find('\n') == std::string::npos) return typed;
  return withLineBreaksOf(std::string_view(text).substr(begin, end - begin), typed,
                          usualLineBreak(text, "\n"));
}

}  // namespace

std::string panelTextAsEdited(const std::string& filled, const std::string& shown, const std::string& typed) {
  if (typed == shown) return filled;
  const std::optional<PanelEdit> edit = panelEditOf(filled, shown, typed);
  if (!edit) return typed;
  return filled.substr(0, edit->begin) + typedWithLineBreaks(filled, edit->begin, edit->end, edit->typed) +
         filled.substr(edit->end);
}

Variant valuePanelEditedValue(const std::string& stored, const std::string& filled, const std::string& shown,
                              const std::string& typed, const std::optional<TBytesEncoding>& bytesEncoding) {
  const std::optional<PanelEdit> edit = panelEditOf(filled, shown, typed);
  // Bytes read as text stay bytes: the text is written back in the
  // encoding they were read in, with the mark they were read with (UTF-8
  // bytes as the text's own bytes), never as a text value.
  const bool encoded = bytesEncoding.has_value();
  // A binary value's text typed there ("&base64;" and Base64) is the bytes
  // it names, as on any other value.
  const auto encodedValue = [&bytesEncoding](const std::string& text) {
    if (detail::isBlank(text)) return Variant::Null();
    const std::string trimmed = detail::trimText(text);
    if (isBase64ValueText(trimmed)) return Variant::ansiText(trimmed);
    return binaryValueOfBytes(bytesOfText(text, *bytesEncoding));
  };
  // Nothing of the text left: the value is what was typed (its lines broken
  // as those of the text it took the place of).
  if (!edit || (edit->begin == 0 && edit->end == filled.size())) {
    const std::string whole = edit ? typedWithLineBreaks(filled, 0, filled.size(), edit->typed) : typed;
    if (encoded) return encodedValue(detail::trimText(whole));
    return valuePanelResult(TValuePage::DataValue, {}, whole);
  }
  // The edit's place in the stored text, where the filled text is its reading.
  const TUnescapedText read = unescapedTextOrigins(stored);
  const bool mapped = read.text == filled;
  const std::string& source = mapped ? stored : filled;
  const size_t begin = mapped ? read.origins[edit->begin] : edit->begin;
  const size_t end = mapped ? read.origins[edit->end] : edit->end;
  const std::string before = source.substr(0, begin), after = source.substr(end);
  // What was typed at an end of the value is trimmed there.
  std::string middle = typedWithLineBreaks(source, begin, end, edit->typed);
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  if (detail::isBlank(before))
    middle.erase(middle.begin(), std::find_if_not(middle.begin(), middle.end(), blank));
  if (detail::isBlank(after)) middle.erase(std::find_if_not(middle.rbegin(), middle.rend(), blank).base(), middle.end());
  const std::string text = before + middle + after;
  if (encoded) return encodedValue(text);
  if (detail::isBlank(text)) return Variant::Null();
  if (!containsBase64Marker(text) && isBinaryValue(Variant(detail::trimText(text)), false))
    return binaryValueOfBytes(textToByteList(text));
  return Variant::ansiText(text);
}

TBytes binaryValueBytes(const Variant& value) {
  std::string text;
  try {
    text = value.asString();
  } catch (const std::exception&) {
    return {};
  }
  if (containsBase64Marker(text) && (isBase64ValueText(detail::trimText(text)) || isBinaryValue(value, true)))
    return base64Decode(stripBase64Prefix(text));
  return textToByteList(text);
}

Variant binaryValueOfBytes(const TBytes& bytes) {
  if (bytes.empty()) return Variant::Null();
  return Variant::ansiText("&base64;" + base64Encode(bytes));
}

namespace {

// The encodings bytes are read as text in, each with the byte-order mark
// that names it: the first whose mark the bytes begin with is theirs (a
// UTF-32LE mark begins as the UTF-16LE one does, so UTF-32 comes first).
// UTF-8 without a mark, last, takes every other bytes.
struct TEncodingForm {
  TBytesEncoding encoding;
  QStringConverter::Encoding qt;
  std::string_view mark;
};
constexpr TEncodingForm kEncodingForms[] = {
    {TBytesEncoding::Utf32LE, QStringConverter::Utf32LE, {"\xFF\xFE\0\0", 4}},
    {TBytesEncoding::Utf32BE, QStringConverter::Utf32BE, {"\0\0\xFE\xFF", 4}},
    {TBytesEncoding::Utf8Bom, QStringConverter::Utf8, "\xEF\xBB\xBF"},
    {TBytesEncoding::Utf16LE, QStringConverter::Utf16LE, "\xFF\xFE"},
    {TBytesEncoding::Utf16BE, QStringConverter::Utf16BE, "\xFE\xFF"},
    {TBytesEncoding::Utf8, QStringConverter::Utf8, ""},
};

const TEncodingForm& kUtf8Form = kEncodingForms[std::size(kEncodingForms) - 1];

QByteArrayView viewOf(const TBytes& bytes) {
  return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

const TEncodingForm& formOfBytes(const TBytes& bytes) {
  for (const TEncodingForm& form : kEncodingForms)
    if (viewOf(bytes).startsWith(QByteArrayView(form.mark.data(), static_cast<qsizetype>(form.mark.size()))))
      return form;
  return kUtf8Form;
}

const TEncodingForm& formOf(TBytesEncoding encoding) {
  for (const TEncodingForm& form : kEncodingForms)
    if (form.encoding == encoding) return form;
  return kUtf8Form;
}

}  // namespace

std::string textOfBytes(const TBytes& bytes) {
  const TEncodingForm& form = formOfBytes(bytes);
  if (form.encoding != TBytesEncoding::Utf8) {
    QStringDecoder decode(form.qt, QStringConverter::Flag::ConvertInvalidToNull);
    const QString text = decode(viewOf(bytes));
    if (!decode.hasError()) return text.toStdString();
  }
  return std::string(bytes.begin(), bytes.end());
}

std::optional<TBytesText> bytesAsText(const TBytes& bytes) {
  TBytesText read;
  read.encoding = formOfBytes(bytes).encoding;
  read.text = textOfBytes(bytes);
  // UTF-8 without a mark is taken as it is: it is valid when its reading
  // gives it back.
  if (read.encoding == TBytesEncoding::Utf8 && QString::fromStdString(read.text).toStdString() != read.text)
    return std::nullopt;
  if (bytesOfText(read.text, read.encoding) != bytes) return std::nullopt;
  return read;
}

TBytes bytesOfText(const std::string& text, TBytesEncoding encoding) {
  if (encoding == TBytesEncoding::Utf8) return TBytes(text.begin(), text.end());
  // The text of a std::string that is no valid UTF-8 is changed here (its
  // bad bytes replaced): bytesAsText then finds other bytes than it read.
  QStringEncoder encode(formOf(encoding).qt, QStringConverter::Flag::WriteBom);
  const QByteArray data = encode(QString::fromStdString(text));
  return TBytes(data.begin(), data.end());
}

std::string fileTypeExtension(const std::string& entry) {
  const size_t paren = entry.find('(');
  std::string ext = detail::trimText(paren == std::string::npos ? entry : entry.substr(0, paren));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool isRunnableFileType(const std::string& extension) {
  static const std::set<std::string> runnable = {
      "appimage", "bash", "bat", "bin", "cmd", "com", "cpl", "csh", "deb", "desktop", "elf", "exe",
      "hta", "inf", "jar", "js", "jse", "ksh", "lnk", "msi", "msp", "out", "pif", "pl", "ps1",
      "py", "rb", "reg", "rpm", "run", "scr", "sh", "so", "url", "vb", "vbe", "vbs", "ws", "wsf",
      "wsh", "zsh"};
  std::string ext = fileTypeExtension(extension);
  if (ext.empty() || runnable.count(ext)) return !ext.empty();
  const QMimeType type = QMimeDatabase().mimeTypeForFile("data." + QString::fromStdString(ext),
                                                         QMimeDatabase::MatchExtension);
  for (const char* kind : {"application/x-sharedlib", "application/x-shellscript", "application/x-desktop",
                           "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
                           "application/java-archive", "application/x-java-archive",
                           "application/vnd.microsoft.portable-executable"})
    if (type.inherits(kind)) return true;
  // Programs; texts that merely may be run (JSON counts as script text) are
  // opened in an editor.
  return type.inherits("application/x-executable") && !type.inherits("text/plain");
}

std::string valueOpenFilePath(const std::string& folder, const std::string& extension) {
  namespace fs = std::filesystem;
  for (int n = 1; n < 10000; ++n) {
    const std::string path = folder + "data" + std::to_string(n) + "." + extension;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return path;
    if (fs::is_directory(st)) continue;
    if (fs::remove(path, ec) && !ec) return path;
  }
  return {};
}

bool makePrivateFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::path(folder);
  if (!dir.has_filename()) dir = dir.parent_path();
  fs::create_directories(dir, ec);
  if (fs::is_symlink(dir, ec) || !fs::is_directory(dir, ec)) return false;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return !ec;
}

bool writePrivateFile(const std::string& path, const TBytes& bytes) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

std::string openValueQuestion(const std::string& extension) {
  return "The value comes from the database. Are you sure to open it with the program registered for \"" +
         extension + "\" files?";
}

std::string writeBytesToFile(const std::string& path, const TBytes& bytes, const std::atomic<bool>* stop) {
  return writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        stop);
}

bool readBytesFromFile(const std::string& path, TBytes& bytes) {
  return readRegularFile(path, bytes).empty();
}
