/*
 * Turns a BSON document into text for display and re-indents JSON text. A member reader receives
 * the members one by one and appends them to a single output string, recursing for nested
 * documents and lists, which gives the compact form. The readable form is made from that finished
 * text by a character scanner, which also serves JSON text handed in by callers. The output loses
 * detail on purpose of layout: doubles get two decimals and several BSON types show only one of
 * their parts, so it cannot be read back into the same document.
 */
#include "access/bson/JsonWriter.h"

#include <charconv>
#include <cmath>

#include "access/bson/BSONTypes.h"
#include "access/bson/Base64.h"
#include "access/bson/RegionalFormat.h"

namespace detail {

// Rounds to hundredths with exact halves going away from zero. Fixed formatting by to_chars takes
// such a half to the even digit, so 0.125 would become 0.12 where 0.13 is wanted; halves are
// therefore found first and handled apart.
std::string formatTwoDecimals(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  double magnitude = std::fabs(value);
  // Room for the largest double, which has 309 digits before the point.
  char buf[400];
  // A value exactly halfway between two hundredths has at most three decimals
  // (it is an odd multiple of 1/8); those round away from zero.
  double eighths = magnitude * 8;
  // For 0.625 the eighths are 5, whole and odd, and 625 ends in 5, so it is a tie. 0.25 gives 2
  // eighths, which is even, and already fits two decimals.
  bool tie = eighths < 9.0e15 && std::trunc(eighths) == eighths && std::fmod(eighths, 2.0) == 1.0 &&
             std::fmod(magnitude * 1000, 10.0) == 5.0;
  std::string s;
  // 0.625 is printed in full as "0.625", cut to "0.62", and its last digit is raised to give
  // "0.63".
  if (tie) {
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 3);
    s.assign(buf, r.ptr);
    s.pop_back();  // drop the 5, then add one hundredth
    int i = static_cast<int>(s.size()) - 1;
    for (; i >= 0; --i) {
      if (s[static_cast<size_t>(i)] == '.') continue;
      if (s[static_cast<size_t>(i)] == '9') {
        s[static_cast<size_t>(i)] = '0';
      } else {
        ++s[static_cast<size_t>(i)];
        break;
      }
    }
    if (i < 0) s.insert(s.begin(), '1');
  } else {
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 2);
    s.assign(buf, r.ptr);
  }
  // The sign is added after rounding, so -0.001 shows as 0.00 and not as -0.00.
  if (value < 0 && s.find_first_not_of("0.") != std::string::npos) s.insert(s.begin(), '-');
  return s;
}

// Blanks and line breaks outside strings are dropped and the layout is built anew; strings are
// copied unchanged. The text is not checked for being JSON. With backslashEscapes false a
// backslash is an ordinary character and the next quote ends the string, which suits writeText,
// where inner quotes become &quot;.
std::string beautify(const std::string& text, bool backslashEscapes) {
  std::string out;
  out.reserve(text.size() * 2);
  int level = 0;
  bool inString = false;
  bool escaped = false;
  auto newline = [&](int indent) {
    out += "\r\n";
    out.append(static_cast<size_t>(indent > 0 ? indent : 0) * 4, ' ');
  };
  for (char c : text) {
    if (inString) {
      out += c;
      // In "a\"b" the backslash sets the flag and the quote after it only clears it, so the string
      // stays open until the last quote.
      if (escaped) {
        escaped = false;
      } else if (backslashEscapes && c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += c;
        inString = true;
        break;
      case '\r':
      case '\n':
      case ' ':
        break;
      case ',':
        out += ',';
        newline(level);
        break;
      case ':':
        out += ": ";
        break;
      case '{':
      case '[':
        out += c;
        newline(level + 1);
        ++level;
        break;
      case '}':
      case ']':
        // Surplus closing brackets in a caller's text keep the level at zero.
        if (level > 0) --level;
        newline(level);
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace detail

namespace {

// Texts that are not valid UTF-8 (kept as stored) show U+FFFD for their
// stray bytes.
void writeQuoted(std::string& out, std::string_view text) {
  out += '"';
  detail::appendDisplayText(out, text);
  out += '"';
}

// Inner quotes are written as &quot;, so the text say "hi" comes out as "say &quot;hi&quot;".
// Cutting at a quote cannot split a UTF-8 character, because that byte does not occur inside a
// multi-byte sequence.
void writeText(std::string& out, std::string_view text) {
  out += '"';
  size_t from = 0;
  for (size_t at; (at = text.find('"', from)) != std::string_view::npos; from = at + 1) {
    detail::appendDisplayText(out, text.substr(from, at - from));
    out += "&quot;";
  }
  detail::appendDisplayText(out, text.substr(from));
  out += '"';
}

// A value that is no document or list.
void writeInterface(std::string& out, const IInterface& value) {
  // A null pointer fails each cast below and ends as an empty quoted text, as does an object of a
  // type not listed.
  TInterfacedObject* p = value.get();
  if (auto* ref = dynamic_cast<TBSONDBRef*>(p)) {
    writeQuoted(out, ref->GetDB() + "." + ref->GetCollection());
  } else if (auto* bin = dynamic_cast<TBSONBinary*>(p)) {
    const TMemoryStream& stream = bin->GetStream();
    writeQuoted(out, "&base64;" + base64Encode(stream.Memory(), static_cast<size_t>(stream.size())));
  } else if (auto* symbol = dynamic_cast<TBSONSymbol*>(p)) {
    writeQuoted(out, symbol->GetSymbol());
  } else if (auto* code = dynamic_cast<TBSONCode*>(p)) {
    writeQuoted(out, code->GetCode());
  } else if (auto* scoped = dynamic_cast<TBSONCode_W_Scope*>(p)) {
    writeQuoted(out, scoped->GetCode());
  } else if (auto* ts = dynamic_cast<TBSONTimeStamp*>(p)) {
    // The seconds are widened to 64 bits before the multiplication: 1700000000 * 1000 does not fit
    // in 32 bits.
    writeQuoted(out, dateTimeToStr(unixMillisToDateTime(int64_t{ts->GetTime()} * 1000)));
  } else if (auto* re = dynamic_cast<TBSONRegEx*>(p)) {
    writeQuoted(out, re->GetPattern());
  } else if (auto* oid = dynamic_cast<TBSONObjectId*>(p)) {
    writeQuoted(out, oid->GetOID());
  } else {
    out += "\"\"";
  }
}

// The members of a document or list, read through the member reader (a
// JSON text's document is written from where its members are kept,
// without making them).
class MemberWriter final : public TBSONMemberReader {
 public:
  MemberWriter(std::string& out, bool isList) : FOut(out), FList(isList) {}
  // Members come from the view when there is one, otherwise from doc, so doc must not be null when
  // view is null.
  static void write(std::string& out, const TBSONMemberView* view, const TBSONObject* doc, bool isList) {
    out += isList ? '[' : '{';
    MemberWriter writer(out, isList);
    if (view)
      view->ReadMembers(writer);
    else
      doc->ReadMembers(writer);
    out += isList ? ']' : '}';
  }
  bool Member(const TBSONMemberView& m) override {
    // The count is tested before it is raised, so the first member gets no separator.
    if (FCount++) FOut += ", ";
    if (!FList) {
      writeQuoted(FOut, m.Name());
      FOut += " : ";
    }
    writeValue(m);
    return true;
  }

 private:
  void writeValue(const TBSONMemberView& m) {
    switch (m.ValueType()) {
      case bvtNull:
        FOut += "null";
        break;
      case bvtBoolean:
        FOut += m.Value().rawBool() ? "true" : "false";
        break;
      case bvtInteger:
      case bvtInt64:
        FOut += std::to_string(m.Value().asInt64());
        break;
      case bvtDouble:
        FOut += detail::formatTwoDecimals(m.Value().asDouble());
        break;
      case bvtDateTime:
        writeQuoted(FOut, m.Value().asString());
        break;
      case bvtString:
        writeText(FOut, m.Text());
        break;
      // A nested document is passed on as its view, with a null doc, and so is written without
      // being built as an object.
      case bvtInterface:
        // (A DBRef is a document that shows as its collection's name.)
        if (m.IsDocument() && !dynamic_cast<TBSONDBRef*>(m.Value().asInterface().get()))
          write(FOut, &m, nullptr, m.IsList());
        else
          writeInterface(FOut, m.Value().asInterface());
        break;
    }
  }

  std::string& FOut;
  bool FList;
  size_t FCount = 0;
};

std::string compact(const TBSONObject* doc) {
  std::string out;
  // A null document gives an empty text, not "{}". The top level has no member view to ask, so the
  // cast decides between list and document brackets.
  if (doc) MemberWriter::write(out, nullptr, doc, dynamic_cast<const TBSONArray*>(doc) != nullptr);
  return out;
}

}  // namespace

std::string TJsonWriter::ToJson(const IBSONObject& bson) { return compact(bson.get()); }

std::string TJsonWriter::ToJsonReadable(const IBSONObject& bson) {
  return detail::beautify(compact(bson.get()), false);
}

std::string TJsonWriter::Beautifier(const std::string& jsonText) { return detail::beautify(jsonText, true); }

namespace detail {
std::string documentJson(const TBSONObject& doc, bool readable) {
  std::string text = compact(&doc);
  return readable ? beautify(text, false) : text;
}
}  // namespace detail
