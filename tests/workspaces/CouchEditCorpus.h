#pragma once

// The project's edit corpus of stored CouchDB and Couchbase values
// (tests/data/couch-edit-corpus.txt), for the tests of both windows.

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "access/bson/Base64.h"
#include "support/TestPaths.h"

namespace rudo::test {

// One stored value of the project's edit corpus: a JSON document's text, or
// the raw bytes of a value that is not JSON.
struct CorpusValue {
  std::string bytes;
  bool isJson = true;
};

inline std::vector<CorpusValue> couchCorpus() {
  const std::string text = rudo::test::readFile(rudo::test::sourceDir() / "tests/data/couch-edit-corpus.txt");
  std::vector<CorpusValue> values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("base64:", 0) == 0) {
      const std::vector<uint8_t> raw = base64Decode(line.substr(7));
      values.push_back({std::string(raw.begin(), raw.end()), false});
    } else {
      values.push_back({line, true});
    }
  }
  return values;
}

// The text with the value of its last top-level "name" member (a string
// without escapes, the one readers use) replaced.
inline std::string withName(const std::string& text, const std::string& value) {
  const size_t at = text.rfind("\"name\":\"");
  if (at == std::string::npos) return "(no name member)";
  const size_t end = text.find('"', at + 8);
  return text.substr(0, at + 7) + nlohmann::json(value).dump() + text.substr(end + 1);
}

// A padding text of about bytes bytes (ASCII and non-ASCII letters, no
// quote or backslash), starting with the mark so that each padding is found
// by its text.
inline std::string couchPadding(const std::string& mark, size_t bytes) {
  std::string text = mark;
  while (text.size() < bytes) text += " 0123456789 abcdef é €,";
  return text;
}

// A long text of about `bytes` bytes that the grids show otherwise than it
// is stored: blanks and a tab at both ends, "&quot;" between double quotes,
// CR LF and a lone CR, multi-byte UTF-8 and an "&base64;" that marks
// nothing; `mark` (first after the blanks) finds it.
inline std::string couchHostileText(const std::string& mark, size_t bytes) {
  std::string t = " \t" + mark + " é€☃😀 \"&quot;\" &base64;QUJD \r\nline\r\n lone\rcr ";
  while (t.size() < bytes) t += "0123456789 abcdef é € ☃ \t\r\n";
  return t + " end \t ";
}

// A document's stored text: `firstMember` (its text), texts of 5, 40 and
// 120 KB (couchHostileText), a control byte, a list of 3,000 numbers, 100
// nested levels, numbers at their edges and names that differ only in
// letter case.
inline std::string couchHostileDocument(const std::string& firstMember) {
  std::string list = "[0";
  for (int i = 1; i < 3000; ++i) list.append(",").append(std::to_string(i));
  list += "]";
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "{\"d\":";
  deep += "\"leaf\"" + std::string(100, '}');
  const auto text = [](const std::string& mark, size_t bytes) {
    return nlohmann::json(couchHostileText(mark, bytes)).dump();
  };
  return "{" + firstMember + ",\"t5\":" + text("five", 5 << 10) + ",\"t40\":" + text("forty", 40 << 10) +
         ",\"t120\":" + text("onetwenty", 120 << 10) +
         R"(,"ctl":"a\u0001b\u001f","quot":"&quot;","b64":"&base64;AAH/","list":)" + list + ",\"deep\":" + deep +
         R"(,"nz":-0,"f7":7.0,"e":1E2,"p":1.10,"n53":9007199254740993,"inf":1e400,)"
         R"("d30":123456789012345678901234567890,"Case":"upper","case":"lower","other":"x"})";
}

// The record made large by about bytes of padding, put in as text so that
// every stored byte of the record stays as it was: a member "padding" first
// at its top, a member "pad" first in its first sub-document (not in
// "_attachments"), and the elements "<list padding>", "mid" first in its
// first list. A record without a sub-document or a list gets one at its end
// ("paddedSub": {"pad": ..., "k": "v"}, "paddedList": [..., "mid", "y"]).
// A value that is not JSON stays none: padding is put after the opening
// brace of one that starts as an object, else appended.
struct LargeCouchRecord {
  std::string bytes;
  std::string subPad;   // the first sub-document's "pad" member's value (its JSON text)
  std::string listPad;  // the first list's first element
};
inline LargeCouchRecord largeCouchRecord(const CorpusValue& value, size_t bytes) {
  // (Texts are built by appending: GCC's -Wrestrict misreads "..." + text.)
  const auto quoted = [](const std::string& text) { return std::string("\"").append(text).append("\""); };
  const std::string topMember = std::string("\"padding\":").append(quoted(couchPadding("top", bytes / 3)));
  LargeCouchRecord out{value.bytes, quoted(couchPadding("sub", bytes / 3)), quoted(couchPadding("list", bytes / 3))};
  const std::string subMember = std::string("\"pad\":").append(out.subPad);
  std::string& t = out.bytes;
  if (!value.isJson) {
    if (!t.empty() && t[0] == '{')
      t.insert(1, topMember + ",");
    else
      t += couchPadding("top", bytes / 3);
    return out;
  }
  // Where the first sub-document and the first list open, outside strings
  // and outside "_attachments" (whose members are attachments).
  size_t sub = std::string::npos, list = std::string::npos;
  int depth = 0, attachmentsDepth = -1;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      const size_t start = i;
      for (++i; t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
      if (depth == 1 && t.compare(start, 14, "\"_attachments\"") == 0) attachmentsDepth = 1;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
      if (depth == 2 && attachmentsDepth == 1 && c == '{') attachmentsDepth = 2;
      const bool inAttachments = attachmentsDepth == 2;
      if (c == '{' && depth > 1 && !inAttachments && sub == std::string::npos) sub = i;
      if (c == '[' && !inAttachments && list == std::string::npos) list = i;
    } else if (c == '}' || c == ']') {
      if (depth == 2 && attachmentsDepth == 2) attachmentsDepth = -1;
      --depth;
    } else if (c == ',' && depth == 1 && attachmentsDepth == 1) {
      attachmentsDepth = -1;
    }
  }
  const size_t close = t.rfind('}');
  std::string tail;
  if (list == std::string::npos) tail.append(",\"paddedList\":[").append(out.listPad).append(",\"mid\",\"y\"]");
  if (sub == std::string::npos) tail.append(",\"paddedSub\":{").append(subMember).append(",\"k\":\"v\"}");
  t.insert(close, tail);
  // From the back, so that the places found stay where they are.
  const auto firstIn = [&](size_t at, const std::string& text) {
    const size_t next = t.find_first_not_of(" \t\r\n", at + 1);
    t.insert(at + 1, t[next] == '}' || t[next] == ']' ? text : text + ",");
  };
  if (sub != std::string::npos && (list == std::string::npos || sub > list)) firstIn(sub, subMember);
  if (list != std::string::npos) firstIn(list, out.listPad + ",\"mid\"");
  if (sub != std::string::npos && list != std::string::npos && sub < list) firstIn(sub, subMember);
  firstIn(0, topMember);
  return out;
}

// The changes a user makes inside a large record's sub-document and list:
// `text` makes it in a text holding the record's paddings (the stored text,
// or a cell's text of the member holding them: blanks between entries may
// differ), `document` in the JSON viewer's document of the record.
struct CouchPaddingEdit {
  const char* name;
  bool inList;  // the change is in the list (else in the sub-document)
  std::function<void(std::string& text, const LargeCouchRecord& record)> text;
  std::function<void(nlohmann::ordered_json& document, const LargeCouchRecord& record)> document;
};

// The object or list of a document that holds a padding: an object whose
// "pad" member is subPad, a list whose first element is listPad.
inline nlohmann::ordered_json* couchPaddingHolder(nlohmann::ordered_json& value, const LargeCouchRecord& record,
                                                  bool list) {
  const nlohmann::ordered_json pad = nlohmann::ordered_json::parse(list ? record.listPad : record.subPad);
  if (list && value.is_array() && !value.empty() && value[0] == pad) return &value;
  if (!list && value.is_object() && value.contains("pad") && value["pad"] == pad) return &value;
  if (value.is_structured())
    for (auto& inner : value)
      if (nlohmann::ordered_json* found = couchPaddingHolder(inner, record, list)) return found;
  return nullptr;
}

inline const std::vector<CouchPaddingEdit>& couchPaddingEdits() {
  using json = nlohmann::ordered_json;
  static const std::vector<CouchPaddingEdit> edits = {
      {"sub-document member changed", false,
       [](std::string& t, const LargeCouchRecord& r) { t.replace(t.find(r.subPad), r.subPad.size(), "\"changed\""); },
       [](json& d, const LargeCouchRecord& r) { (*couchPaddingHolder(d, r, false))["pad"] = "changed"; }},
      {"list element removed at the front", true,
       [](std::string& t, const LargeCouchRecord& r) {
         const size_t at = t.find(r.listPad);
         t.erase(at, t.find("\"mid\"", at) - at);
       },
       [](json& d, const LargeCouchRecord& r) {
         json& list = *couchPaddingHolder(d, r, true);
         list.erase(list.begin());
       }},
      {"list element removed in the middle", true,
       [](std::string& t, const LargeCouchRecord& r) {
         const size_t at = t.find(r.listPad) + r.listPad.size();
         t.erase(at, t.find("\"mid\"", at) + 5 - at);
       },
       [](json& d, const LargeCouchRecord& r) {
         json& list = *couchPaddingHolder(d, r, true);
         list.erase(list.begin() + 1);
       }},
      {"list element inserted at the front", true,
       [](std::string& t, const LargeCouchRecord& r) { t.insert(t.find(r.listPad), "\"new\","); },
       [](json& d, const LargeCouchRecord& r) {
         json& list = *couchPaddingHolder(d, r, true);
         list.insert(list.begin(), "new");
       }},
  };
  return edits;
}

// The visible column of the row whose cell shows the text (a padding), or -1.
template <class Grid, class Row>
int couchColumnShowing(const Grid& grid, const Row& row, const std::string& text) {
  int column = -1;
  for (int c : grid.visibleColumns())
    if (cellTextOf(row.value(c)).find(text) != std::string::npos) column = c;
  return column;
}

// The change made as a user makes it in the value panel of the cell that
// shows its padding: the panel opened on the cell, its text changed, the
// panel closed. False when no cell shows the padding.
template <class Panel, class Grid, class Row>
bool changeInValuePanel(Panel& panel, Grid& grid, Row* row, const LargeCouchRecord& record,
                        const CouchPaddingEdit& change) {
  const int column = couchColumnShowing(grid, *row, change.inList ? record.listPad : record.subPad);
  if (column < 0) return false;
  panel.popupInit(&grid, row, column);
  std::string text = panel.text().toStdString();
  change.text(text, record);
  using Text = decltype(panel.text());  // (the panel's text type: no widget header here)
  panel.replaceText(Text::fromStdString(text));
  panel.popupClose();
  return true;
}

// A value's texts as the grids' JSON export writes them: trimmed, a double
// quote as "&quot;" (the grids' text form, which the windows' imports store
// as it stands).
inline void asGridJsonText(nlohmann::ordered_json& value) {
  if (value.is_structured()) {
    for (nlohmann::ordered_json& inner : value) asGridJsonText(inner);
  } else if (value.is_string()) {
    std::string text = value.get<std::string>();
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    text.erase(0, static_cast<size_t>(std::find_if_not(text.begin(), text.end(), blank) - text.begin()));
    for (size_t at = 0; (at = text.find('"', at)) != std::string::npos; at += 6)
      text.replace(at, 1, "&quot;");
    value = text;
  }
}

}  // namespace rudo::test
