/*
 * Translates between the raw names HBase stores and the texts a grid shows for them, and tidies
 * filter text. hbaseCellCaptions cuts a cell's name into family and qualifier, has hbaseNameText
 * turn the qualifier bytes into text and hbaseColumnCaption turn that text into a caption.
 * hbaseColumnQualifier undoes the caption step and hbaseNameBytes the text step, so a change on
 * one side needs its match on the other.
 */
#include "access/thrift/HBaseHelpers.h"

#include <array>
#include <cctype>

#include "access/bson/Base64.h"
#include "access/thrift/TextEncoder.h"

using rudo::thrift::detail::replaceAllIgnoreCase;
using rudo::thrift::detail::trim;

void splitHBaseColumnName(const std::string& name, std::string& family, std::string& qualifier) {
  const auto colon = name.find(':');
  if (colon == std::string::npos) {
    family = name;
    qualifier.clear();
  } else {
    family = trim(std::string_view(name).substr(0, colon));
    qualifier = trim(std::string_view(name).substr(colon + 1));
  }
  if (qualifier.empty()) qualifier = family;
}

void normalizeHBaseFilter(const std::string& filter, std::string& normalised) {
  if (trim(filter).empty()) {
    normalised.clear();
    return;
  }
  std::string text;
  text.reserve(filter.size());
  // CR LF pairs go first because the words below match only between blanks: "a\r\nand\r\nb"
  // becomes "a and b" and then "a AND b". A lone CR or LF stays as it is.
  for (size_t i = 0; i < filter.size(); ++i) {
    if (filter[i] == '\r' && i + 1 < filter.size() && filter[i + 1] == '\n') {
      text += ' ';
      ++i;
    } else {
      text += filter[i];
    }
  }
  static constexpr std::array<std::string_view, 11> kWords = {
      " OR ",      " AND ",       " SKIP ",
      " WHILE ",   " LESS ",      " LESS_OR_EQUAL ",
      " EQUAL ",   " NOT_EQUAL ", " GREATER_OR_EQUAL ",
      " GREATER ", " NO_OP "};
  for (std::string_view word : kWords) text = replaceAllIgnoreCase(text, word, word);
  normalised = std::move(text);
}

std::string hbaseNameText(const std::string& bytes, TTextEncoding encoding, bool keepBlanks) {
  std::string text = bytesToText(bytes, encoding);
  bool plain = !hasBinaryMarker(text);
  for (size_t i = 0; plain && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) plain = false;
  }
  if (plain && !keepBlanks && !text.empty())
    plain = static_cast<unsigned char>(text.front()) > 32 && static_cast<unsigned char>(text.back()) > 32;
  // Bytes the encoding cannot represent may not survive the way to text and back, so the text is
  // used only if it encodes to the same bytes. An encoding error counts as a mismatch and leads to
  // the Base64 form.
  if (plain) {
    try {
      plain = textToBytes(text, encoding) == bytes;
    } catch (const ETextEncodingError&) {
      plain = false;
    }
  }
  if (plain) return text;
  return binaryMarkerText(bytes);
}

std::string hbaseNameBytes(const std::string& text, TTextEncoding encoding) {
  return markedTextBytes(text, encoding);
}

namespace {
bool startsWithFamily(const std::string& qualifier, const std::string& family) {
  // The size test keeps the index in range. For family "cf", "CF:x" matches, while "cf" and "cfx"
  // do not.
  return qualifier.size() > family.size() && qualifier[family.size()] == ':' &&
         rudo::thrift::detail::sameText(qualifier.substr(0, family.size()), family);
}
}  // namespace

std::string hbaseColumnCaption(const std::string& family, const std::string& qualifier) {
  if (qualifier.empty()) return family;
  // With family "cf", qualifier "cf" becomes "cf:cf" and "cf:x" becomes "cf:cf:x";
  // hbaseColumnQualifier strips one "cf:" to get the qualifier back.
  if (rudo::thrift::detail::sameText(qualifier, family) || startsWithFamily(qualifier, family))
    return family + ":" + qualifier;
  return qualifier;
}

std::string hbaseColumnQualifier(const std::string& bandCaption, const std::string& columnCaption) {
  const std::string band = trim(bandCaption);
  const std::string caption = trim(columnCaption);
  if (rudo::thrift::detail::sameText(caption, band)) return {};
  if (startsWithFamily(caption, band)) return caption.substr(band.size() + 1);
  return caption;
}

void hbaseCellCaptions(const std::string& name, TTextEncoding encoding, std::string& family,
                       std::string& caption) {
  const size_t colon = name.find(':');
  family = trim(bytesToText(colon == std::string::npos ? name : name.substr(0, colon), encoding));
  const std::string qualifier = colon == std::string::npos ? std::string() : name.substr(colon + 1);
  caption = hbaseColumnCaption(family,
                               qualifier.empty() ? std::string() : hbaseNameText(qualifier, encoding, false));
}
