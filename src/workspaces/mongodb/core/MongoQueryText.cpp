/*
 * Turns the text of a MongoDB query window into something that can be run, and the shell's printed
 * answer back into grid rows. A query is first classified as JSON, SQL, shell code or a refused
 * form; shell code is wrapped into a script by buildMongoQueryScript, and loadMongoShellOutput
 * reads what that script printed, relying on its first two lines answering the script's own setup.
 * Finding the collection a query names works on a masked, lower-case copy of the query that keeps
 * its length, so offsets found in the copy cut the name from the original text. The rest serves
 * the editor: formatting, templates, the server's command list and completion.
 */
#include "workspaces/mongodb/core/MongoQueryText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <utility>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/Base64.h"
#include "access/bson/RegionalFormat.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/grid/GridRows.h"
#include "shell/core/DataFolder.h"
#include "shell/core/JSONFileReader.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/MongoShellText.h"
#include "sql/SqlToMongoText.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoShellValues.h"

namespace {

using detail::trimText;

// Works byte by byte, so the result is exactly as long as the input. Code that searches the
// lowered copy and then cuts or erases in the original at the same offset depends on that.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The shell prints an ObjectId as ObjectId("<hex>"), which the conversion to
// JSON leaves a text: a document whose "_id" is such a text, printed so in
// the shell's output, gets its ObjectId back, so that its row is written by
// the "_id" the document is stored with.
void restoreShellObjectId(const IBSONObject& document, const std::string& shellText) {
  const TBSONItem* id = document->Find("_id");
  // The name is compared again because the member found must be spelled exactly "_id"; a member
  // spelled otherwise is left alone, as is an "_id" that is not a text.
  if (!id || id->Name() != "_id" || id->ValueType() != bvtString) return;
  const std::string hex = id->GetAsString();
  if (hex.size() != 24 || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return;
  // A stored text of 24 hex digits looks the same once converted. Only the constructor in the
  // printed text tells the two apart, so an "_id" printed as a plain quoted text stays a text.
  if (shellText.find("ObjectId(\"" + hex + "\")") == std::string::npos) return;
  document->Put("_id", Variant(TBSONObjectId::NewFromOID(hex)));
}

// Every occurrence of `what` (any letter case) removed.
std::string removeNoCase(std::string text, const std::string& what) {
  if (what.empty()) return text;
  const std::string w = lower(what);
  // The text is lowered again on each pass because the erase has moved everything behind it. The
  // search goes on at the place of the erase, so two copies standing side by side are both
  // removed.
  for (size_t at = lower(text).find(w); at != std::string::npos; at = lower(text).find(w, at))
    text.erase(at, w.size());
  return text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found at every
// place.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Each name becomes a whole call ready to insert: the prefix "cursor." and the name "limit" give
// "cursor.limit({})".
std::vector<std::string> withPrefix(const char* prefix, std::initializer_list<const char*> names) {
  std::vector<std::string> list;
  for (const char* n : names) list.push_back(std::string(prefix) + n + "({})");
  return list;
}

}  // namespace

// ---- Classification -------------------------------------------------------------

std::string stripLineComments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Within a quoted text everything is copied, so the two slashes in "a//b" do not start a
    // comment. A backslash takes the next character along with it, which keeps an escaped quote
    // from ending the text.
    if (quote) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      out += c;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      // The comment and the line break that ends it go (CR LF, or the LF of
      // the editor's text as typed); without one, the rest.
      const size_t end = text.find_first_of("\r\n", i + 2);
      if (end == std::string::npos) break;
      i = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 1 : 0);
      continue;
    }
    out += c;
  }
  return out;
}

// Blanks out what stands inside quotes and leaves the quotes themselves, one character for one:
// db["a.b"].find() becomes db["___"].find(). Since the length and the line breaks stay, a dot,
// bracket or word found in the result is code, and its offset is valid in the original query too.
std::string outsideShellLiterals(const std::string& text) {
  std::string out = text;
  char quote = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (!quote) {
      if (c == '"' || c == '\'' || c == '`') quote = c;
      continue;
    }
    if (c == quote) {
      quote = 0;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // Only a template text goes on over a line break.
      if (quote != '`') quote = 0;
      continue;
    }
    out[i] = '_';
    // The escaped character is masked together with its backslash, so an escaped quote does not
    // end the text. An escaped line break is stepped over unmasked, and the text goes on behind
    // it.
    if (c == '\\' && i + 1 < out.size() && out[++i] != '\r' && out[i] != '\n') out[i] = '_';
  }
  return out;
}

// The order of the tests decides. A JSON object is Json even if its texts hold "select" and
// "from"; SQL is recognized next by pairs of words in any letter case, and the refused forms are
// looked for only in what is left. Everything else, a JSON array included, goes to the shell.
TMongoQueryKind classifyMongoQuery(const std::string& query) {
  const auto json = parseJsonText(query);
  if (!json.is_discarded() && json.is_object()) return TMongoQueryKind::Json;
  const std::string l = lower(query);
  const bool sql = (has(l, "select") && has(l, "from")) || (has(l, "update") && has(l, "set")) ||
                   (has(l, "delete") && has(l, "from"));
  // A "db." inside a quoted literal is text of the statement, not shell code.
  if (sql && !has(lower(sqltomongo::maskLiterals(query).text), "db.")) return TMongoQueryKind::Sql;
  if (has(l, "insert") && has(l, "into")) return TMongoQueryKind::RefusedInsert;
  if (has(query, "toArray()")) return TMongoQueryKind::RefusedToArray;
  return TMongoQueryKind::Shell;
}

std::string mongoQueryRefusal(TMongoQueryKind kind) {
  switch (kind) {
    case TMongoQueryKind::RefusedInsert:
      return "Parsing of INSERT SQL statement is not supported.";
    case TMongoQueryKind::RefusedToArray:
      return "toArray() cursor method is not supported.";
    default:
      return "";
  }
}

// {"age": 3, "column_list": {"name": 1}} gives the query {"age": 3} and the field list {"name":
// 1}. A "column_list" that is not an object stays in the query as an ordinary member. Text that
// does not parse makes the first call throw.
TMongoJsonQuery splitMongoJsonQuery(const std::string& query) {
  auto json = parseJsonTextOrThrow(query);
  TMongoJsonQuery result;
  if (auto it = json.find("column_list"); it != json.end() && it->is_object()) {
    // Must be converted before the erase, which destroys the member that the iterator points to.
    result.fieldList = jsonToBson(*it, false);
    json.erase("column_list");
  }
  result.query = jsonToBson(json, false);
  return result;
}

// ---- Shell runs -------------------------------------------------------------------

std::optional<std::string> mongoQueryUseDatabase(const std::string& query) {
  // The shell takes "use" as its command only where a line begins with it.
  const std::string code = lower(outsideShellLiterals(query));
  for (size_t line = 0; line < code.size();) {
    const size_t end = std::min(code.find_first_of("\r\n", line), code.size());
    size_t word = line;
    while (word < end && static_cast<unsigned char>(code[word]) <= 32) ++word;
    if (code.compare(word, 3, "use") == 0 && word + 3 < end && static_cast<unsigned char>(code[word + 3]) <= 32) {
      // The first such line wins and the name ends at the first blank: "use Shop // main" gives
      // "Shop". A "use" followed by nothing but blanks gives an empty name, which is not the same
      // as no result.
      const std::string name = trimText(query.substr(word + 3, end - word - 3));
      return trimText(name.substr(0, name.find_first_of(" \t")));
    }
    line = end + 1;
  }
  return std::nullopt;
}

std::string buildMongoQueryScript(const std::string& database, int64_t batchSize,
                                  const std::string& readPreference, const std::string& query) {
  // These two lines must stay first: the shell answers each of them with a line, and
  // loadMongoShellOutput drops exactly two lines from the front of the output. Anything printed
  // ahead of them would shift the result.
  std::string script = "db = db.getSiblingDB(" + mongoShellString(database) + ")\n";
  script += "DBQuery.shellBatchSize = " + std::to_string(batchSize) + "\n";
  // Only these four modes write a line; any other value, "primary" among them, leaves the shell's
  // own setting. The value can be put between quotes unescaped because it equals one of the listed
  // words.
  for (const char* mode : {"primaryPreferred", "secondary", "secondaryPreferred", "nearest"})
    if (readPreference == mode) script += "db.getMongo().setReadPref('" + readPreference + "')\n";
  for (const std::string& line : splitShellOutputLines(query)) script += line + "\n";
  return script;
}

namespace {

// The shell's UUID("...") and Timestamp(t, i) as the cells a browse shows
// for those values: the binary's "&base64;" text, and the date-time of the
// timestamp's seconds. Anything that does not read as one stays as it is.
std::string unwrapUuidsAndTimestamps(std::string s) {
  // The search resumes one character further on, so a constructor that was left as it is does not
  // stop the loop.
  for (size_t at = s.find("UUID("); at != std::string::npos; at = s.find("UUID(", at + 1)) {
    const size_t close = s.find(')', at);
    if (close == std::string::npos) break;
    std::string hex;
    for (char c : s.substr(at + 5, close - at - 5))
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    // A UUID is 16 bytes, hence 32 hex digits once the dashes and quotes have been passed over.
    // Any other number of digits leaves the text untouched.
    if (hex.size() != 32) continue;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 32; i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    s.replace(at, close + 1 - at, "\"&base64;" + base64Encode(bytes) + "\"");
  }
  for (size_t at = s.find("Timestamp("); at != std::string::npos; at = s.find("Timestamp(", at + 1)) {
    const size_t close = s.find(')', at);
    if (close == std::string::npos) break;
    // Of Timestamp(1500000000, 1) only the part before the comma is used; the counter behind it is
    // not shown. The whole part must read as a number, otherwise the constructor stays as printed.
    const std::string inner = s.substr(at + 10, close - at - 10);
    const std::string seconds = trimText(inner.substr(0, inner.find(',')));
    int64_t t = 0;
    const auto r = std::from_chars(seconds.data(), seconds.data() + seconds.size(), t);
    if (seconds.empty() || r.ptr != seconds.data() + seconds.size()) continue;
    s.replace(at, close + 1 - at, "\"" + dateTimeToStr(unixTimeToDateTime(t)) + "\"");
  }
  return s;
}

// The shell's regular expressions (/pattern/flags where a value stands,
// outside texts) as the cell a browse shows for one: its pattern, a text.
std::string unwrapRegularExpressions(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  bool inText = false;
  char before = 0;  // the last character outside texts that is not a blank
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inText) {
      out += c;
      if (c == '\\' && i + 1 < s.size()) {
        out += s[++i];
      } else if (c == '"') {
        inText = false;
        before = c;
      }
      continue;
    }
    // A slash starts an expression only where a value can begin, that is after a colon, a comma or
    // an opening bracket. Slashes elsewhere are copied.
    if (c == '/' && (before == ':' || before == ',' || before == '[')) {
      std::string pattern;
      size_t j = i + 1;
      for (; j < s.size() && s[j] != '/' && s[j] != '\n'; ++j) {
        // The backslash is kept in the pattern and the character after it is taken unseen, so an
        // escaped slash does not end the expression.
        if (s[j] == '\\' && j + 1 < s.size()) pattern += s[j++];
        pattern += s[j];
      }
      // An expression not closed on its own line is not one: the slash is then copied below like
      // any character. When closed, the flags are dropped and the pattern is written as a JSON
      // text, so /^a\/b/i becomes "^a\\/b" with its backslash doubled.
      if (j < s.size() && s[j] == '/') {
        ++j;
        while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
        out += nlohmann::ordered_json(pattern).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        before = '"';
        // The loop's own increment then lands on the first character behind the flags.
        i = j - 1;
        continue;
      }
    }
    out += c;
    if (c == '"') inText = true;
    if (!std::isspace(static_cast<unsigned char>(c))) before = c;
  }
  return out;
}

// Whether the shell prints a value so that it reads back as exactly the
// stored value: numbers, Booleans, Null, dates, ObjectIds, binary data,
// timestamps, texts of whole UTF-8 characters, and lists of those. Documents
// are not (the shell prints code, MinKey and MaxKey as documents), nor is
// anything else.
bool readsBackExactly(const Variant& value) {
  if (value.isNull() || value.isBoolean() || value.isNumber() || value.isDateTime()) return true;
  if (value.isText()) {
    const std::string text = value.text();
    // The bytes searched for are the UTF-8 form of U+FFFD, the replacement character. In printed
    // output it cannot be told whether it was stored or stands for a byte that could not be shown,
    // so such a text does not count as exact.
    return detail::validUtf8(text) && text.find("\xEF\xBF\xBD") == std::string::npos;
  }
  if (IBSONArray list = variantAs<TBSONArray>(value)) {
    for (int i = 0; i < list->Count(); ++i)
      if (!readsBackExactly(list->GetItem(i)->Value())) return false;
    return true;
  }
  return variantAs<TBSONObjectId>(value) || variantAs<TBSONBinary>(value) || variantAs<TBSONTimeStamp>(value);
}

// The members of a shell document as its row's writes are guarded with
// (keepMongoGuardAsRead): those that read back exactly with their values,
// any other as a document; nullptr for none.
IBSONObject shellGuardDocument(const IBSONObject& typed) {
  if (!typed) return nullptr;
  IBSONObject guard = TBSONObject::Create();
  for (int i = 0; i < typed->Count(); ++i) {
    const TBSONItem* item = typed->GetItem(i);
    // An empty document marks a member that exists but whose value is not certain: {_id: 1, n: {a:
    // 1}} gives {_id: 1, n: {}}. "_id" always keeps its value, since it is what identifies the
    // row.
    const bool exact = item->Name() == "_id" || readsBackExactly(item->Value());
    appendBsonMember(*guard, item->Name(), exact ? item->Value() : Variant(TBSONObject::Create()));
  }
  return guard;
}

// The shell's NumberDecimal("digits") as the text of its digits (a double
// would lose them: "1.10" is not 1.1).
std::string unwrapDecimals(std::string s) {
  static constexpr std::string_view kind = "NumberDecimal(";
  for (size_t at = s.find(kind); at != std::string::npos; at = s.find(kind, at + 1)) {
    const size_t close = s.find(')', at);
    if (close == std::string::npos) break;
    std::string inner = trimText(s.substr(at + kind.size(), close - at - kind.size()));
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front())
      inner = inner.substr(1, inner.size() - 2);
    // The digits are put between new quotes unescaped, so anything holding a quote or a backslash
    // is left as printed rather than producing broken JSON.
    if (inner.empty() || inner.find_first_of("\"\\") != std::string::npos) continue;
    s.replace(at, close + 1 - at, "\"" + inner + "\"");
  }
  return s;
}

}  // namespace

// Rewrites the shell's constructors and bare words step by step until the text can be parsed as
// JSON. The decimals come first and become quoted texts, so that their digits are not read as a
// double.
std::string shellOutputToJson(const std::string& text) {
  std::string s = unwrapDecimals(text);
  for (const char* wrapper : {"NumberLong", "NumberInt", "ISODate", "ObjectId", "BinData"})
    s = unwrapShellValues(s, wrapper);
  s = unwrapRegularExpressions(unwrapUuidsAndTimestamps(std::move(s)));
  // "-Infinity" first: the shell prints a negative infinity so, and the
  // minus sign would be left in front of the quoted word.
  for (const char* word : {"-Infinity", "NaN", "Infinity"}) {
    // The blank in front is part of the match and goes with it: "a" : NaN becomes "a" :"NaN". It
    // also protects finished work, because in the already quoted "-Infinity" no blank stands
    // before the later word "Infinity".
    const std::string needle = " " + lower(word);
    const std::string quoted = std::string("\"") + word + "\"";
    for (size_t at = lower(s).find(needle); at != std::string::npos; at = lower(s).find(needle, at + quoted.size()))
      s.replace(at, needle.size(), quoted);
  }
  return trimText(s);
}

// Reads the output value by value and adds a row for each document. The loop ends at the first
// value that is only text, at an error, at the shell's prompt for more, or on Cancel; rows already
// added stay in the grid. The outcome carries the text to show and how the run ended.
TMongoShellOutcome loadMongoShellOutput(GridModel& grid, const std::string& output, const std::string& database,
                                        int64_t rowCap, IMongoShellProgress* progress, const TMongoSource& source) {
  TMongoShellOutcome result;
  const IBSONObject sourceRecord = mongoSourceRecord(source);
  // The first two lines answer the database and batch-size lines.
  const std::vector<std::string> lines = splitShellOutputLines(output);
  // As the shell's result file reads once rewritten: an empty line first.
  std::string kept = "\r\n";
  for (size_t i = 2; i < lines.size(); ++i) kept += lines[i] + "\r\n";
  std::istringstream file(kept);
  const auto size = static_cast<std::int64_t>(kept.size());
  std::int64_t position = 0;
  bool cancelled = false;  // Cancel taken within a printed list
  auto showText = [&](const std::string& text, const char* whenEmpty) {
    result.hasText = true;
    result.text = trimText(text).empty() ? std::string(whenEmpty) : text;
  };

  while (position < size) {
    std::string value;
    readNextJSONValue(file, position, TTextEncoding::UTF8, value, 1000000);
    value = trimText(value);
    // Here the whole output is shown, not just this value. It also covers a query that printed
    // nothing, for which the fixed message stands in.
    if (value.empty() || lower(value) == "[thread1]") {
      showText(trimText(kept), "No output data.");
      break;
    }
    if (has(value, "I CONTROL")) {
      const size_t eol = value.find("\r\n");
      value = trimText(eol == std::string::npos ? value.substr(1) : value.substr(eol + 2));
    }
    // The shell's echo of a "use" line is not part of the result. A value that consisted of
    // nothing else, or a lone closing parenthesis, ends the reading.
    value = trimText(removeNoCase(value, "switched to db " + trimText(database)));
    if (value.empty() || value == ")") break;
    const std::string l = lower(value);
    const bool bracket = value[0] == '{' || value[0] == '[';
    // Only a value that does not begin as a document or list is examined for the shell's error
    // messages, so a stored document with "error:" in a text is still loaded. The word
    // "syntaxerror" is the exception and is examined even then.
    if (!(bracket && !has(l, "syntaxerror"))) {
      if ((has(l, "error:") && has(l, "errmsg:")) || has(l, "src/mongo/shell")) {
        showText(value, "No data selected.");
        break;
      }
      if (has(l, "syntaxerror")) {
        if (!has(l, "type \"it\" for more")) showText(value, "No data selected.");
        break;
      }
      const size_t open = value.find_first_of("[{");
      // Drops what is printed in front of the first object or list, such as the name in
      // WriteResult({ "nInserted" : 1 }), so that the rest can be parsed.
      if (open != std::string::npos) value = value.substr(open);
    }
    if (value.empty() || has(lower(value), "type \"it\" for more")) break;
    try {
      const std::string converted = shellOutputToJson(value);
      auto json = parseJsonText(converted);
      if (json.is_discarded()) {
        showText(converted, "No data selected.");
        break;
      }
      const bool single = json.is_object();
      // A single document is wrapped into a list of one, so the loop below serves both forms;
      // `single` remembers which it was for the comparison with the typed reading.
      if (json.is_object()) json = nlohmann::ordered_json::array({std::move(json)});
      // The same text read with its constructors: each document's "_id" as
      // stored, whatever the shell printed it as.
      std::optional<std::vector<Variant>> typed;
      if (json.is_array()) typed = readShellValues(value);
      // The typed values are matched to the JSON elements by index alone. If the counts differ the
      // pairing would give rows the wrong "_id", so the typed reading is dropped and the JSON form
      // is used by itself.
      if (typed && (single ? typed->size() != 1 : typed->size() != json.size())) typed.reset();
      // A bare value such as the number a count() prints has no columns: it is shown as text and
      // the run ends here.
      if (!json.is_array()) {
        showText(converted, "No data selected.");
        result.ending = TMongoShellOutcome::Value;
        return result;
      }
      for (size_t index = 0; index < json.size(); ++index) {
        const auto& element = json[index];
        IBSONObject document, typedDocument;
        if (element.is_object()) {
          document = jsonToBson(element, false);
          std::optional<Variant> storedId;
          if (typed) typedDocument = variantAs<TBSONObject>((*typed)[index]);
          if (typedDocument)
            if (const TBSONItem* id = typedDocument->Find("_id"); id && id->Name() == "_id") storedId = id->Value();
          if (storedId && document->Find("_id"))
            document->Put("_id", *storedId);
          else
            restoreShellObjectId(document, value);
          // Without a typed "_id" the row gets no guard document, as there would be no certain
          // stored value to find it by. Its "_id" may still have been restored from the printed
          // text just above.
          if (!storedId) typedDocument.reset();
        } else if (element.is_array()) {
          result.ending = TMongoShellOutcome::NestedList;
          result.message = "Parsing nested JSON arrays is not yet supported.";
          return result;
        } else {
          // Plain values in a list, such as the answer of distinct(), become rows with the one
          // column "Value".
          document = jsonToBson(nlohmann::ordered_json{{"Value", element}}, false);
        }
        addMongoDocumentRow(grid, *document, nullptr, shellGuardDocument(typedDocument), sourceRecord);
        ++result.rows;
        // Counts the rows the grid holds, including any that were there before this call; the cap
        // is compared with that number, and a cap of 0 or less means none. With 50 rows shown and
        // a cap of 200 the progress reads 25 percent.
        const int shown = gridRowCount(&grid);
        if (rowCap > 0 && shown >= rowCap) break;
        if (json.size() > 1 && progress && rowCap > 0 &&
            !progress->rowDone(shown, static_cast<int>(shown * 100 / rowCap),
                               "Load Progress :: " + std::to_string(shown) + " documents retrieved.")) {
          cancelled = true;
          break;
        }
      }
      // The inner break left only the list. This one ends the run before the progress is asked a
      // second time.
      if (cancelled) break;
      if (progress && !progress->step(static_cast<int>(position * 100 / std::max<std::int64_t>(size, 1)),
                                       "Load Progress :: " + std::to_string(result.rows) +
                                           " documents retrieved."))
        break;
    } catch (const std::exception& e) {
      result.ending = TMongoShellOutcome::Failed;
      result.message = e.what();
      break;
    }
  }
  return result;
}

namespace {

// The text of the quoted literal at `at` of `text` (after blanks), without
// its escapes; nothing where no whole literal stands there.
std::optional<std::string> quotedLiteralAt(const std::string& text, size_t at) {
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32) ++at;
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
  const char quote = text[at];
  std::string out;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == quote) return out;
    if (text[i] == '\r' || text[i] == '\n') return std::nullopt;
    // The backslash is dropped and the character behind it is taken literally, a quote included. A
    // backslash at the very end means that the literal is not closed.
    if (text[i] == '\\') {
      if (++i >= text.size()) return std::nullopt;
    }
    out += text[i];
  }
  return std::nullopt;
}

}  // namespace

namespace {

// The collection a shell query names (see mongoQueryCollection), and where
// its name ends in the query: npos when nothing can be chained onto it.
std::pair<std::string, size_t> namedCollection(const std::string& query, const std::string& code) {
  // `code` must be the masked, lower-case copy of `query` with the same length: the search runs in
  // `code`, and names are cut from `query` at the same offsets. Brackets and parentheses inside a
  // quoted name are masked, so the closing one found is the real one.
  constexpr size_t none = std::string::npos;
  // The first "db." or "db[" of the code that is not the end of a longer
  // name ("mydb.people" reads another database).
  size_t at = 0;
  for (;; at += 2) {
    at = code.find("db", at);
    if (at == std::string::npos) return {"", none};
    const bool word = at == 0 || !(std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_' ||
                                   code[at - 1] == '$' || code[at - 1] == '.');
    if (word && at + 2 < code.size() && (code[at + 2] == '.' || code[at + 2] == '[')) break;
  }
  if (code[at + 2] == '[') {
    // db["name"] or db['name'].
    const size_t close = code.find(']', at);
    if (const std::optional<std::string> name = quotedLiteralAt(query, at + 3))
      return {*name, close == none ? none : close + 1};
    // A computed name, as in db[name], is not known here. The raw text is returned, and since it
    // holds a "[" mongoPlainCollectionName refuses it; npos keeps anything from being chained onto
    // it.
    return {query.substr(at, close - at), none};
  }
  at += 3;
  while (at < code.size() && static_cast<unsigned char>(code[at]) <= 32) ++at;
  if (code.compare(at, 14, "getcollection(") == 0) {
    // db.getCollection("name").
    const size_t close = code.find(')', at + 14);
    if (std::optional<std::string> name = quotedLiteralAt(query, at + 14))
      return {*name, close == none ? none : close + 1};
  }
  const std::string rest = trimText(query.substr(at));
  const size_t dot = rest.find('.');
  // For db.people.find() the name starts at offset 3, the dot is at 6 within the rest, and 9 is
  // returned, the dot before "find". Blanks before the name were skipped above, so the trimming
  // does not shift this sum.
  return {trimText(rest.substr(0, dot)), dot == none ? none : at + dot};
}

}  // namespace

std::string mongoQueryCollection(const std::string& query) {
  return namedCollection(query, lower(outsideShellLiterals(query))).first;
}

namespace {

size_t skipBlanks(const std::string& code, size_t i) {
  while (i < code.size() && static_cast<unsigned char>(code[i]) <= 32) ++i;
  return i;
}

bool shellNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The collection a query reads (see mongoQueryReadCollection) and where the
// code goes on behind its name: at the "." of the first call, or npos.
std::pair<std::string, size_t> readCollection(const std::string& query, const std::string& code) {
  auto [name, at] = namedCollection(query, code);
  // Each ".name" behind it that is not called is a sub-collection, as the
  // shell reads it: db.fs.files.find() reads "fs.files", not "fs".
  while (at != std::string::npos) {
    at = skipBlanks(code, at);
    if (at >= code.size() || code[at] != '.') break;
    const size_t begin = skipBlanks(code, at + 1);
    size_t end = begin;
    while (end < code.size() && shellNameChar(code[end])) ++end;
    const size_t next = skipBlanks(code, end);
    if (end == begin || (next < code.size() && code[next] == '(')) break;
    // The part is cut from the query rather than from `code`, which is lower-case, because
    // collection names are case-sensitive. The blanks around the dot are not taken over.
    name.append(1, '.').append(query, begin, end - begin);
    at = next;
  }
  return {name, at};
}

}  // namespace

std::string mongoQueryReadCollection(const std::string& query) {
  return readCollection(query, lower(outsideShellLiterals(query))).first;
}

// Tells whether the rows can stand for stored documents. db.people.find({a: 1}).sort({a: 1});
// qualifies; adding .count() or .map(...), or writing a second statement behind it, does not. The
// check is strict: any form it does not recognize gives false.
bool mongoQueryReadsStoredDocuments(const std::string& query) {
  const std::string code = lower(outsideShellLiterals(query));
  // A first line "use <name>" (the database the rows are read from).
  size_t start = skipBlanks(code, 0);
  if (code.compare(start, 3, "use") == 0 && start + 3 < code.size() &&
      static_cast<unsigned char>(code[start + 3]) <= 32) {
    const size_t end = code.find_first_of("\r\n", start);
    if (end == std::string::npos) return false;
    start = skipBlanks(code, end);
  }
  // The statement reads a collection of "db" ...
  if (code.compare(start, 2, "db") != 0 || start + 2 >= code.size() || (code[start + 2] != '.' && code[start + 2] != '['))
    return false;
  const std::string statement = code.substr(start);
  // Both arguments are cut at the same start, which keeps them aligned; the returned offset
  // therefore counts from the start of the statement, not of the query.
  size_t at = readCollection(query.substr(start), statement).second;
  // ... with find() or findOne(), then only cursor methods that give its
  // documents as they are, and nothing but a ";" after them.
  static const std::set<std::string> keeping = {
      "sort", "limit", "skip", "pretty", "batchsize", "hint", "maxtimems", "readpref", "comment", "collation",
      "nocursortimeout", "snapshot", "min", "max", "maxscan", "readconcern", "allowpartialresults", "tailable",
      "addoption", "allowdiskuse"};
  for (bool first = true, one = false;; first = false) {
    if (at == std::string::npos) return false;
    at = skipBlanks(statement, at);
    // The end is accepted only after at least one call: db.people alone reads nothing.
    if (at >= statement.size()) return !first;
    if (statement[at] == ';') return !first && statement.find_first_not_of("; \t\r\n", at) == std::string::npos;
    if (statement[at] != '.' || one) return false;
    const size_t begin = skipBlanks(statement, at + 1);
    size_t end = begin;
    while (end < statement.size() && shellNameChar(statement[end])) ++end;
    const std::string method = statement.substr(begin, end - begin);
    if (first ? method != "find" && method != "findone" : keeping.count(method) == 0) return false;
    one = method == "findone";  // a document, not a cursor: nothing may follow
    at = skipBlanks(statement, end);
    if (at >= statement.size() || statement[at] != '(') return false;
    // Finds the parenthesis that closes the call, over nested ones. Those inside quoted texts are
    // masked and do not count. A call that is never closed leaves the depth above 0 and is
    // refused.
    int depth = 0;
    for (; at < statement.size(); ++at) {
      if (statement[at] == '(') ++depth;
      if (statement[at] == ')' && --depth == 0) break;
    }
    if (depth != 0) return false;
    ++at;
  }
}

bool mongoPlainCollectionName(const std::string& name) {
  // Dots are allowed, so "fs.files" passes. The refused characters are those left in a name when
  // the query held an expression instead of a plain name, as in getCollection(x).
  return !name.empty() && name.find_first_of("()[]{}\"'` \t\r\n;,$") == std::string::npos;
}

// ---- Format -------------------------------------------------------------------------

std::optional<std::string> formatJsonQuery(const std::string& text) {
  const auto json = parseJsonText(trimText(text));
  // A bare number or quoted text is valid JSON too, but it is no query to lay out, so it gives
  // nothing, as text that does not parse does.
  if (json.is_discarded() || !(json.is_object() || json.is_array())) return std::nullopt;
  return readableJsonLayout(json);
}

// ---- Templates ----------------------------------------------------------------------

std::string mongoTemplatesPath() { return templateFilePath("templates/mongodb.tpl"); }

TQueryTemplateList mongoBuiltInTemplates() {
  // Builds three lines with CR LF breaks: the opening brace, the member indented by two blanks,
  // and the closing brace followed by `after`.
  auto three = [](const char* member, const char* after) {
    return std::string("{\r\n  ") + member + "\r\n}" + after;
  };
  return {
      {three(R"("_id" : { "$in": [ "VALUE1", "VALUE2" ] })", "   "), true},
      {three(R"("doc_attribute" : { "$gt" : 123 })", "\r\n"), false},
      {three(R"("doc_attribute" : { "$lt" : 123 })", ""), false},
      {three(R"("doc_attribute.nested_attr" : { "$lte" : 123 })", ""), false},
      {three(R"("doc_attribute" : "value1")", ""), false},
      {"db.collection.find();", false},
  };
}

// ---- Database commands ----------------------------------------------------------------

std::vector<TMongoCommandRow> mongoCommandRows(const IBSONObject& answer) {
  std::vector<TMongoCommandRow> rows;
  const TBSONItem* commands = answer ? answer->Find("commands") : nullptr;
  const IBSONObject list = commands ? commands->GetAsBSONObject() : nullptr;
  if (!list) return rows;
  for (int i = 0; i < list->Count(); ++i) {
    const TBSONItem& item = *list->GetItem(i);
    const IBSONObject entry = item.GetAsBSONObject();
    if (!entry) continue;
    TMongoCommandRow row;
    row.name = item.Name();
    if (const TBSONItem* help = entry->Find("help"); help && help->ValueType() == bvtString)
      row.help = help->GetAsString();
    // Commands whose help mentions "internal" in any letter case are left out of the list. A
    // missing help, or one that is not a text, leaves the field empty and the command listed.
    if (has(lower(row.help), "internal")) continue;
    if (const TBSONItem* admin = entry->Find("adminOnly"); admin && admin->ValueType() == bvtBoolean)
      row.adminOnly = admin->GetAsBoolean();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Nothing is returned exactly when `errorText` is filled. An error in the server's answer is
// passed on as it is; an exception gets the introduction and the hint about privileges around its
// message.
std::optional<std::vector<TMongoCommandRow>> listMongoCommands(TMongoDB& database, std::string& errorText) {
  errorText.clear();
  try {
    IBSONObject command = TBSONObject::Create();
    command->Put("listCommands", 1);
    ICommandResult answer = database.RunCommand(command);
    errorText = getCommandErrorText(answer);
    if (!errorText.empty()) return std::nullopt;
    return mongoCommandRows(answer);
  } catch (const std::exception& e) {
    errorText = std::string("An error occurred during accessing database commands information: ") + e.what() +
                " Verify that the current user has necessary privileges.";
    return std::nullopt;
  }
}

bool mongoCommandShown(const std::string& name, const std::string& filter) {
  const std::string f = trimText(filter);
  return f.empty() || has(name, f.c_str());
}

// Inserts the command at the caret and reports where it stands, so that it can be selected. The
// same command may already be in the text, and a plain search could then find an older copy; those
// are masked first and put back at the end.
TMongoCommandInsertion insertMongoCommand(const std::string& text, size_t caret, const std::string& name) {
  const std::string command = "db.runCommand( { \"" + trimText(name) + "\" : <Command parameters> } )";
  std::string placeholder = "$insText$";
  // The padding makes the placeholder as long as the command, whose fixed text alone is longer
  // than the unpadded placeholder. Offsets thus stay the same: the caret needs no shift, and
  // `start` is still right after the old copies are put back.
  if (placeholder.size() < command.size()) placeholder.append(command.size() - placeholder.size(), '$');
  // The copies already there are hidden while the new one is looked for.
  std::string hidden;
  size_t newCaret = caret;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, command.size(), command) == 0) {
      hidden += placeholder;
      if (i < caret) newCaret += placeholder.size() - command.size();
      i += command.size();
    } else {
      hidden += text[i++];
    }
  }
  // A caret beyond the end of the text appends the command.
  hidden.insert(std::min(newCaret, hidden.size()), command);
  TMongoCommandInsertion result;
  result.start = hidden.find(command);
  result.length = command.size();
  result.text = replaceAll(hidden, placeholder, command);
  return result;
}

// ---- Completion ---------------------------------------------------------------------------

const std::vector<std::string>& mongoDbMethods() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid. The other method lists below work the same way.
  static const std::vector<std::string> list = withPrefix(
      "db.",
      {"cloneCollection", "cloneDatabase", "commandHelp", "copyDatabase", "createCollection", "currentOp",
       "dropDatabase", "eval", "fsyncLock", "fsyncUnlock", "getCollection", "getCollectionInfos",
       "getCollectionNames", "getLastError", "getLastErrorObj", "getLogComponents", "getMongo", "getName",
       "getPrevError", "getProfilingLevel", "getProfilingStatus", "getReplicationInfo", "getSiblingDB", "help",
       "hostInfo", "isMaster", "killOp", "listCommands", "loadServerScripts", "printCollectionStats",
       "printReplicationInfo", "printShardingStatus", "printSlaveReplicationInfo", "removeUser", "repairDatabase",
       "resetError", "runCommand", "serverBuildInfo", "serverCmdLineOpts", "serverStatus", "setLogLevel",
       "setProfilingLevel", "shutdownServer", "stats", "version", "upgradeCheck", "upgradeCheckAllDBs",
       "createUser", "updateUser", "changeUserPassword", "removeUser", "dropAllUsers", "dropUser",
       "grantRolesToUser", "revokeRolesFromUser", "getUser", "getUsers", "createRole", "updateRole", "dropRole",
       "dropAllRoles", "grantPrivilegesToRole", "revokePrivilegesFromRole", "grantRolesToRole",
       "revokeRolesFromRole", "getRole", "getRoles"});
  return list;
}

const std::vector<std::string>& mongoCollectionMethods() {
  static const std::vector<std::string> list = withPrefix(
      "db.collection.",
      {"aggregate", "count", "copyTo", "createIndex", "getIndexStats", "indexStats", "dataSize", "distinct", "drop",
       "dropIndex", "dropIndexes", "ensureIndex", "explain", "find", "findAndModify", "findOne", "getIndexes",
       "getShardDistribution", "getShardVersion", "group", "insert", "isCapped", "mapReduce", "reIndex", "remove",
       "renameCollection", "save", "stats", "storageSize", "totalSize", "totalIndexSize", "update", "validate"});
  return list;
}

const std::vector<std::string>& mongoCursorMethods() {
  static const std::vector<std::string> list =
      withPrefix("cursor.", {"addOption", "batchSize", "count", "explain", "forEach", "hasNext", "hint", "itcount",
                             "limit", "map", "maxTimeMS", "max", "min", "next", "objsLeftInBatch", "pretty",
                             "readPref", "showDiskLoc", "size", "skip", "snapshot", "sort", "toArray"});
  return list;
}

const std::vector<std::string>& mongoReplicaSetMethods() {
  static const std::vector<std::string> list =
      withPrefix("rs.", {"add", "addArb", "conf", "freeze", "help", "initiate", "printReplicationInfo",
                         "printSlaveReplicationInfo", "reconfig", "remove", "slaveOk", "status", "stepDown",
                         "syncFrom"});
  return list;
}

const std::vector<std::string>& mongoShardingMethods() {
  static const std::vector<std::string> list = withPrefix(
      "sh.", {"getBalancerLockDetails", "addShard", "addShardTag", "addTagRange", "removeTagRange",
              "disableBalancing", "enableBalancing", "enableSharding", "getBalancerHost", "getBalancerState", "help",
              "isBalancerRunning", "moveChunk", "removeShardTag", "setBalancerState", "shardCollection", "splitAt",
              "splitFind", "startBalancer", "status", "stopBalancer"});
  return list;
}

// For db.people.find({a: 1}) this gives "find": the part before the first parenthesis of the whole
// text, from its last dot on. Line comments are removed first so that a parenthesis in one is not
// taken for the call's.
std::string completionWord(const std::string& wholeText) {
  const std::string text = stripLineComments(wholeText);
  const size_t paren = text.find('(');
  if (paren == std::string::npos) return "";
  std::string word = text.substr(0, paren);
  if (const size_t dot = word.rfind('.'); dot != std::string::npos) word = word.substr(dot + 1);
  return replaceAll(trimText(word), "\r\n", "");
}

namespace {

std::vector<std::string> cursorEntries() {
  std::vector<std::string> list;
  for (const std::string& e : mongoCursorMethods()) list.push_back(removeNoCase(e, "cursor."));
  return list;
}

}  // namespace

std::vector<std::string> mongoFirstDocumentNames(TMongoDB& database, const std::string& collection) {
  std::vector<std::string> names;
  IMongoDBCursor cursor = database.GetCollection(collection)->Find();
  // An empty collection has no first document to take names from, so the count is tested before
  // the cursor is moved.
  if (cursor->Count() == 0) return names;
  IBSONObject first = cursor->Next();
  for (int i = 0; i < first->Count(); ++i) names.push_back(first->GetItem(i)->Name());
  return names;
}

// Chooses the entries for the word before the caret and replaces `list`, which is left as it was
// when nothing applies or when the word holds a line comment. A known collection is tried before
// an open find(), and the fixed prefixes come last.
void mongoCompletionList(const std::string& word, const std::string& wholeText, const TMongoCompletionSource& source,
                         std::vector<std::string>& list) {
  const std::string t = trimText(word);
  const bool afterComma = !t.empty() && has(t, "find") && t.back() == ',';
  if (has(word, "//")) return;
  if (lower(word) == "db.") {
    list.clear();
    for (const std::string& c : source.collections) list.push_back("db." + c);
    list.insert(list.end(), mongoDbMethods().begin(), mongoDbMethods().end());
  }
  std::string s = replaceAll(replaceAll(word, "\r\n", ""), " ", "");
  if (!s.empty() && s.back() == '.') s.pop_back();
  std::string p;
  // Leaves the last part in `s` and the one before it in `p`. "db.fs.files." ends with "files" and
  // "fs", so when no collection is called "files" the joined name "fs.files" is tried as well.
  for (size_t dot = s.find('.'); dot != std::string::npos; dot = s.find('.')) {
    p = trimText(s.substr(0, dot));
    s = trimText(s.substr(dot + 1));
  }
  auto collectionNamed = [&](const std::string& name) -> const std::string* {
    // Letter case is ignored, but the pointer leads to the name as the source spells it, and that
    // spelling goes into the entries. It points into source.collections and is valid only as long
    // as that list is unchanged.
    for (const std::string& c : source.collections)
      if (lower(c) == lower(name)) return &c;
    return nullptr;
  };
  const std::string* collection = collectionNamed(s);
  if (!collection && !p.empty()) collection = collectionNamed(p + "." + s);
  if (collection) {
    list.clear();
    for (const std::string& e : mongoCollectionMethods()) {
      std::string entry = e;
      const size_t at = lower(entry).find(".collection.");
      // The 12 characters are ".collection." with both dots: for the collection "people",
      // "db.collection.find({})" becomes "db.people.find({})".
      if (at != std::string::npos) entry.replace(at, 12, "." + *collection + ".");
      list.push_back(entry);
    }
    return;
  }
  if (has(s, "find(") || afterComma) {
    list.clear();
    // While the call is open, or right after a comma in it, attribute names are offered, taken
    // from the first document of the collection between the first two dots of the word. Once it is
    // closed, cursor methods follow. Without a firstDocumentNames function the list stays empty.
    if (!has(s, ")") || afterComma) {
      std::string name;
      if (const size_t first = word.find('.'); first != std::string::npos)
        if (const size_t second = word.find('.', first + 1); second != std::string::npos)
          name = trimText(word.substr(first + 1, second - first - 1));
      if (source.firstDocumentNames) list = source.firstDocumentNames(name);
    } else {
      list = cursorEntries();
    }
    return;
  }
  if (lower(word) == "rs.") {
    list = mongoReplicaSetMethods();
  } else if (lower(word) == "sh.") {
    list = mongoShardingMethods();
  } else if (completionWord(wholeText) == "find") {
    list = cursorEntries();
  }
}

std::string mongoCompletionEntry(const std::string& entry) {
  // An entry with neither a dot nor a parenthesis is an attribute name and is inserted as the
  // start of a JSON member: name becomes "name" : "", with a blank behind the comma.
  if (!has(entry, ".find(") && !has(entry, "(") && !has(entry, "."))
    return "\"" + entry + "\" : \"\", ";
  // Only the part after the last dot is inserted, as the editor already holds what stands before
  // it: "db.people.find({})" gives "find({})". An entry without a dot, such as "limit({})", is
  // taken whole, because npos plus 1 is 0.
  return trimText(entry.substr(entry.rfind('.') + 1));
}
