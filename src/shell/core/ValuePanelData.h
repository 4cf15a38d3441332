#pragma once

// What the value panel (the pop-up in which a value cell is shown and edited
// as a picture, as text or as binary data) shows for a value, the value it
// writes back, and the files its "Save" and "Open" write. No widgets: the
// panel (shell/forms/TValuePanel) only shows what these routines decide.

#include <atomic>
#include <optional>
#include <string>

#include "access/bson/DocumentConversions.h"
#include "access/bson/Variant.h"
#include "shell/core/Picture.h"

// The panel's pages, in their order.
enum class TValuePage { Image = 0, DataValue = 1, BinaryData = 2 };

// The encodings bytes are read as text in: the one a byte-order mark names
// (the mark is part of the bytes), else UTF-8 without a mark.
enum class TBytesEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

struct TValuePanelState {
  bool pageVisible[3] = {true, true, true};
  TValuePage activePage = TValuePage::DataValue;
  std::string text;           // the "Data value" text
  std::string storedText;     // the text `text` was read from (before unescapeValue)
  bool textReadOnly = false;  // the text cannot be edited
  bool loadEnabled = true;    // "Load" and "Clear": only for an editable column
  TPicture picture;           // the picture shown on "Image" (empty otherwise)
  bool jsonText = false;      // the value is JSON text (judged without parsing)
  // The text is the value's bytes read in this encoding: an edit writes the
  // text back in it (valuePanelEditedValue).
  std::optional<TBytesEncoding> bytesEncoding;
};

// The panel opened on a value of a column:
//  - Null or empty: every page, "Data value" active, no text;
//  - JSON text (isJSONText without parsing): only "Data value", the text as
//    it is;
//  - binary (isBinaryValue with line breaks removed): its bytes as a
//    picture on "Image" (with "Binary Data"); bytes that are no picture on
//    "Data value" and "Binary Data": when the bytes read as text
//    (bytesAsText) that is not binary itself, that text, editable, on "Data
//    value", with the encoding it was read in; otherwise (bytes no text of
//    their encoding gives back, such as bytes that are no valid UTF-8) the
//    value itself, read-only, on "Binary Data" with "Data value" hidden;
//  - anything else: only "Data value", the value as the grids store it
//    (unescapeValue).
// The text is read-only whenever the column is.
TValuePanelState valuePanelState(const Variant& value, bool columnReadOnly);

// The value the panel writes back: with "Image" active, the picture's bytes
// as binary-value text (Null without a picture); otherwise the text trimmed:
// Null when empty; the binary-value text of the text's bytes when the text
// holds no "&base64;" and counts as binary; else the trimmed text.
Variant valuePanelResult(TValuePage activePage, const TPicture& picture, const std::string& text);

// The panel's text after an edit: `typed` is what the text widget gives back
// now, `shown` what it gave back when it had just been filled with `filled`.
// The widget gives every line break back as LF (a CR LF or a lone CR of the
// filled text too), so the text the user left as it was is taken from
// `filled`, and only the part that differs from `shown` from `typed`, its
// lines broken as those it took the place of were (withLineBreaksOf; an
// added line as most lines of `filled`). When `shown` is no such reading of
// `filled`, `typed` as it is.
std::string panelTextAsEdited(const std::string& filled, const std::string& shown, const std::string& typed);

// The value the panel writes back from its "Data value" text after an edit:
// valuePanelResult's rules applied to what the user changed, never to what
// the user left. `stored` is the text the panel was filled from
// (TValuePanelState::storedText), `filled` what it showed of it
// (unescapeValue: trimmed, "&quot;" read as '"'), `shown` and `typed` as for
// panelTextAsEdited. A change of part of the text keeps the rest as stored:
// its blanks at both ends, its "&quot;" and its line breaks; what was typed
// is trimmed where it makes an end of the value. A text replaced as a whole
// (the change reaches from its first to its last byte) is taken as typed,
// trimmed. Either way the lines typed are broken as panelTextAsEdited
// breaks them. Blank text gives Null. With `bytesEncoding` (the text is bytes
// read in it, UTF-8 without a mark included), the binary value of the
// text's bytes in that encoding, its byte-order mark first, unless the
// text, trimmed, begins with "&base64;" (any letter case): it is then the
// value, the bytes its Base64 names, as it is without `bytesEncoding`;
// otherwise text without "&base64;" that counts as binary gives its binary
// value.
Variant valuePanelEditedValue(const std::string& stored, const std::string& filled, const std::string& shown,
                              const std::string& typed,
                              const std::optional<TBytesEncoding>& bytesEncoding = std::nullopt);

// The bytes of a value: for a binary value's text holding "&base64;" (any
// letter case; the text begins with it, or holds bytes that are no text) the
// Base64 after it decoded; otherwise the bytes of its text. A JSON text or a
// plain text that holds the marker inside (a member or a word of it) is a
// text: its bytes are its own.
TBytes binaryValueBytes(const Variant& value);
// "&base64;" followed by the Base64 of the bytes (a line break after every 76
// characters); Null for no bytes.
Variant binaryValueOfBytes(const TBytes& bytes);
// Bytes read as text: a UTF-8, UTF-16 or UTF-32 byte-order mark decides the
// encoding (the mark is dropped); other bytes are taken as UTF-8.
std::string textOfBytes(const TBytes& bytes);
// Bytes read as text as textOfBytes reads them, with the encoding they were
// read in; nothing when that text written in that encoding (bytesOfText) is
// not the same bytes: bytes no valid text of the encoding, a character cut
// at the end.
struct TBytesText {
  std::string text;
  TBytesEncoding encoding = TBytesEncoding::Utf8;
};
std::optional<TBytesText> bytesAsText(const TBytes& bytes);
// The bytes of a text in an encoding, its byte-order mark first.
TBytes bytesOfText(const std::string& text, TBytesEncoding encoding);

// The file-name extension of a "Binary Data Type" entry: the text before "("
// trimmed, in lower case ("JPG (JPEG image)" gives "jpg").
std::string fileTypeExtension(const std::string& entry);

// Whether a file of this extension runs a program when the desktop opens it
// (programs, scripts, launchers, installers, libraries). "Open" refuses
// those: the bytes come from a database, not from the user.
bool isRunnableFileType(const std::string& extension);
// The text "Open" shows for such a type.
inline constexpr const char* kRunnableTypeMessage =
    "Binary data is not opened as a file type that runs a program.";

// The file "Open" writes: the folder, "data", n, "." and the extension, for
// the first n from 1 whose file does not exist or can be deleted (it is
// deleted). The folder ends with "/". Empty when there is no such n below
// 10000.
std::string valueOpenFilePath(const std::string& folder, const std::string& extension);

// The folder "Open" writes to, made (or kept) enterable by the user only;
// false when it cannot be made so.
bool makePrivateFolder(const std::string& folder);
// Writes the bytes to a file readable and writable by the user only
// (replacing a file of that name); false when that fails.
bool writePrivateFile(const std::string& path, const TBytes& bytes);
// The question "Open" asks before it hands a value to the desktop.
std::string openValueQuestion(const std::string& extension);

// Writes the bytes to the file (created or replaced whole, writeWholeFile,
// also with its `stop`); "" on success, else the reason.
std::string writeBytesToFile(const std::string& path, const TBytes& bytes,
                             const std::atomic<bool>* stop = nullptr);
// The bytes of a file; false when it cannot be read or is no regular file
// (a named pipe, a device, a folder: readRegularFile).
bool readBytesFromFile(const std::string& path, TBytes& bytes);
