#include "access/bson/StoredJsonText.h"

#include <vector>

#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"

using json = nlohmann::ordered_json;

namespace {

// The scanner below walks text that parsed as JSON: it only finds where
// values, names and separators begin and end.

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skipBlanks(std::string_view t, size_t i) {
  while (i < t.size() && isBlank(t[i])) ++i;
  return i;
}

// The end of the string starting at the quote at i.
size_t stringEnd(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\')
      ++i;
    else if (t[i] == '"')
      return i + 1;
  }
  return t.size();
}

// The end of the value starting at i.
size_t valueEnd(std::string_view t, size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"') return stringEnd(t, i);
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        i = stringEnd(t, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < t.size() && !isBlank(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
  return i;
}

// One entry of an object or list: where it starts (a member's name, or the
// element) and where its value starts and ends.
struct Entry {
  size_t begin = 0;
  size_t valueBegin = 0;
  size_t valueEnd = 0;
  std::string name;  // members only
};

// The entries of the object or list whose opening bracket is at t[0] and
// whose closing bracket is the last character of t.
std::vector<Entry> entriesOf(std::string_view t, bool object) {
  std::vector<Entry> entries;
  size_t i = skipBlanks(t, 1);
  while (i < t.size() - 1) {
    Entry e;
    e.begin = i;
    if (object) {
      const size_t nameEnd = stringEnd(t, i);
      const json name = json::parse(t.substr(i, nameEnd - i), nullptr, false);
      e.name = name.is_string() ? name.get<std::string>() : std::string();
      i = skipBlanks(t, nameEnd);
      i = skipBlanks(t, i + 1);  // the colon
    }
    e.valueBegin = i;
    e.valueEnd = valueEnd(t, i);
    entries.push_back(std::move(e));
    i = skipBlanks(t, entries.back().valueEnd);
    if (i < t.size() && t[i] == ',')
      i = skipBlanks(t, i + 1);
    else
      break;
  }
  return entries;
}

std::string rewrite(std::string_view t, const json& old, const json& value);

// A zero stored with its minus ("-0", held by its text: the model's whole
// numbers have no negative zero) is the same as the model's zero a view
// gives back for it, so that a value taken from a view keeps the stored text.
bool sameAsStored(const json& old, const json& value) {
  if (old == value) return true;
  if (!isJsonNumberText(old) || !value.is_number() || value.get<double>() != 0) return false;
  const std::string text = jsonNumberTextOf(old);
  const std::string digits = text.substr(0, text.find_first_of("eE"));
  return digits.find_first_not_of("-0.") == std::string::npos;
}

// Joins kept stored entries and new ones. A kept entry brings the stored
// separator that stood before it, so dropping entries leaves the rest as they
// were; a new entry (or a kept first entry after new ones) is separated as
// the stored first and second entries are, else by a comma.
struct Joiner {
  std::string_view t;
  const std::vector<Entry>& entries;
  std::string out;
  bool any = false;

  std::string separatorBefore(size_t index) const {
    if (index > 0)
      return std::string(
          t.substr(entries[index - 1].valueEnd, entries[index].begin - entries[index - 1].valueEnd));
    if (entries.size() > 1)
      return std::string(t.substr(entries[0].valueEnd, entries[1].begin - entries[0].valueEnd));
    return ",";
  }
  void opening() { out.append(entries.empty() ? t.substr(0, 1) : t.substr(0, entries.front().begin)); }
  void keep(size_t index, const std::string& text) {
    if (!any)
      opening();
    else
      out.append(separatorBefore(index));
    out.append(text);
    any = true;
  }
  void add(const std::string& text) {
    if (!any)
      opening();
    else
      out.append(separatorBefore(0));
    out.append(text);
    any = true;
  }
  std::string finish() {
    if (!any) return std::string(1, t.front()) + t.back();
    if (entries.empty()) return out + t.back();
    return out + std::string(t.substr(entries.back().valueEnd));
  }
};

std::string rewriteObject(std::string_view t, const json& old, const json& value) {
  const std::vector<Entry> entries = entriesOf(t, true);
  // Of a repeated name, the last occurrence holds the value.
  std::vector<bool> last(entries.size(), true);
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size() && last[i]; ++j)
      if (entries[j].name == entries[i].name) last[i] = false;
  Joiner join{t, entries, {}};
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const auto now = value.find(e.name);
    if (now == value.end()) continue;  // the member goes
    std::string text(t.substr(e.begin, e.valueEnd - e.begin));
    if (last[i]) {
      const auto was = old.find(e.name);
      const std::string_view stored = t.substr(e.valueBegin, e.valueEnd - e.valueBegin);
      const std::string_view head = t.substr(e.begin, e.valueBegin - e.begin);
      text = std::string(head) + (was == old.end() ? compactJsonText(*now) : rewrite(stored, *was, *now));
    }
    join.keep(i, text);
  }
  for (auto it = value.begin(); it != value.end(); ++it)
    if (old.find(it.key()) == old.end())
      join.add(compactJsonText(json(it.key())) + ":" + compactJsonText(it.value()));
  return join.finish();
}

std::string rewriteList(std::string_view t, const json& old, const json& value) {
  const std::vector<Entry> entries = entriesOf(t, false);
  const size_t n = old.size(), m = value.size();
  size_t front = 0;
  while (front < n && front < m && sameAsStored(old[front], value[front])) ++front;
  size_t back = 0;
  while (back < n - front && back < m - front && sameAsStored(old[n - 1 - back], value[m - 1 - back])) ++back;
  Joiner join{t, entries, {}};
  auto stored = [&](size_t i) {
    return std::string(t.substr(entries[i].valueBegin, entries[i].valueEnd - entries[i].valueBegin));
  };
  for (size_t i = 0; i < front; ++i) join.keep(i, stored(i));
  if (n - front - back == m - front - back) {
    for (size_t i = front; i < n - back; ++i) {
      const Entry& e = entries[i];
      join.keep(i, rewrite(t.substr(e.valueBegin, e.valueEnd - e.valueBegin), old[i], value[i]));
    }
  } else {
    for (size_t i = front; i < m - back; ++i) join.add(compactJsonText(value[i]));
  }
  for (size_t i = n - back; i < n; ++i) join.keep(i, stored(i));
  return join.finish();
}

std::string rewrite(std::string_view t, const json& old, const json& value) {
  if (old == value && old.type() == value.type()) return std::string(t);
  if (old.is_number() && value.is_number() && old == value) return std::string(t);
  if (isJsonNumberText(old) && sameAsStored(old, value)) return std::string(t);
  if (old.is_object() && value.is_object() && t.size() >= 2) return rewriteObject(t, old, value);
  if (old.is_array() && value.is_array() && t.size() >= 2) return rewriteList(t, old, value);
  return compactJsonText(value);
}

}  // namespace

std::string compactJsonText(const json& value) { return jsonTextWithNumbers(value, -1); }

std::optional<std::string> rewriteJsonText(std::string_view stored, const json& value, bool numbersByText) {
  const json old = numbersByText ? parseExactJsonText(stored) : parseStoredJsonText(stored);
  if (old.is_discarded()) return std::nullopt;
  size_t begin = skipBlanks(stored, 0);
  // A byte order mark before the value stays with the blanks.
  if (stored.substr(begin, 3) == "\xEF\xBB\xBF") begin = skipBlanks(stored, begin + 3);
  const size_t end = valueEnd(stored, begin);
  return std::string(stored.substr(0, begin)) + rewrite(stored.substr(begin, end - begin), old, value) +
         std::string(stored.substr(end));
}

std::string compactJsonTokens(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      const size_t end = stringEnd(text, i);
      out.append(text.substr(i, end - i));
      i = end;
    } else {
      if (!isBlank(text[i])) out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

std::optional<std::string> memberValueText(std::string_view objectText, const std::string& name) {
  if (!parseStoredJsonText(objectText).is_object()) return std::nullopt;
  size_t begin = skipBlanks(objectText, 0);
  if (objectText.substr(begin, 3) == "\xEF\xBB\xBF") begin = skipBlanks(objectText, begin + 3);
  const std::string_view t = objectText.substr(begin, valueEnd(objectText, begin) - begin);
  std::optional<std::string> found;
  for (const Entry& e : entriesOf(t, true))
    if (e.name == name) found = std::string(t.substr(e.valueBegin, e.valueEnd - e.valueBegin));
  return found;
}

std::optional<std::vector<std::string>> listElementTexts(std::string_view listText) {
  if (!parseStoredJsonText(listText).is_array()) return std::nullopt;
  const size_t begin = skipBlanks(listText, 0);
  const std::string_view t = listText.substr(begin, valueEnd(listText, begin) - begin);
  std::vector<std::string> texts;
  for (const Entry& e : entriesOf(t, false))
    texts.emplace_back(t.substr(e.valueBegin, e.valueEnd - e.valueBegin));
  return texts;
}
