/*
 * Lists, matches, creates and drops the indexes of a MongoDB collection. A listing comes either
 * from the mongo shell, whose printed output is cut down to its JSON array, or from the driver,
 * and both end as the same name and key text entries. The lookups work on such a list without
 * asking the server again. For a new index the key document is built and checked first, then
 * passed on to the creating call. No state is kept between calls; failures come back as texts,
 * which are empty on success where a text is the result.
 */
#include "workspaces/mongodb/core/MongoIndexes.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "shell/core/JSONText.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/MongoShellText.h"
#include "workspaces/mongodb/core/MongoAdmin.h"

namespace {

std::string lower(std::string s) {
  // The cast matters: std::tolower is undefined for a negative char, which a byte of a UTF-8 name
  // can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Cuts the first bracketed list out of text that may have other output around it; nullopt when no
// "[" is found or its list never closes.
std::optional<std::string> firstJsonList(const std::string& text) {
  const size_t start = text.find('[');
  if (start == std::string::npos) return std::nullopt;
  // Only square brackets are counted. In `ok [{"k":[1]}] bye` depth goes 1, 2, 1, 0 from offset 3
  // to 13, so 11 characters are taken.
  int depth = 0;
  std::optional<std::string> list;
  scanJsonStructure(text, start, [&](size_t i, char c) {
    if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      list = text.substr(start, i - start + 1);
      return false;
    }
    return true;
  });
  return list;
}

std::optional<std::string> getMongoShellIndexes(const TMongo& client, const std::string& description,
                                                const std::string& database, std::string& errorText,
                                                const std::string& collection) {
  if (!ensureMongoShellPath(errorText)) return std::nullopt;
  // The name goes in as a quoted string, so a collection such as my-coll is reached, which
  // db.my-coll would read as a subtraction.
  std::optional<std::vector<std::string>> lines = runMongoShellScript(
      client, description, database, errorText, "db.getCollection(" + mongoShellString(collection) + ").getIndexes()");
  if (!lines || lines->empty()) {
    // A text already set is kept, as it tells more than the general one.
    if (errorText.empty()) errorText = kMongoIndexListError;
    return std::nullopt;
  }
  std::string joined;
  // The shell may spread the array over several lines, so they are joined before the search.
  for (const std::string& line : *lines) joined += line + "\n";
  std::optional<std::string> list = firstJsonList(joined);
  if (!list || !parseJsonText(*list).is_array()) {
    errorText = kMongoIndexListError;
    return std::nullopt;
  }
  return list;
}

// nullopt is returned on the shell route only; an empty vector means that no index besides the
// default one was found.
std::optional<std::vector<TMongoIndexEntry>> listMongoIndexes(TMongo& client, const std::string& description,
                                                              const std::string& database,
                                                              const std::string& collection, bool compatible30,
                                                              std::string& errorText) {
  std::vector<TMongoIndexEntry> entries;
  if (compatible30) {
    std::optional<std::string> text = getMongoShellIndexes(client, description, database, errorText, collection);
    if (!text) {
      errorText = isMongoShellStopped(errorText)
                      ? mongoShellStoppedText("the indexes of the collection \"" + collection + "\" were not listed.")
                      : std::string(kMongoIndexListError);
      return std::nullopt;
    }
    for (const auto& index : parseJsonTextOrThrow(*text)) {
      if (!index.is_object() || !index.contains("name") || !index["name"].is_string()) continue;
      const std::string name = index["name"].get<std::string>();
      // The server makes this index on "_id" itself and does not let it be dropped, so it is left
      // out on both routes.
      if (lower(name) == "_id_") continue;
      entries.push_back({name, index.contains("key") ? index["key"].dump() : std::string()});
    }
    return entries;
  }
  IBSONArray info = client.getDB(database)->GetCollection(collection)->GetIndexInfo();
  for (int i = 0; info && i < info->Count(); ++i) {
    const TBSONItem* item = info->GetItem(i);
    IBSONObject index = item->ValueType() == bvtInterface ? item->GetAsBSONObject() : nullptr;
    if (!index) continue;
    const TBSONItem* name = index->Find("name");
    const std::string text = name ? name->GetAsString() : std::string();
    if (lower(text) == "_id_") continue;
    const TBSONItem* key = index->Find("key");
    IBSONObject keyDoc = key && key->ValueType() == bvtInterface ? key->GetAsBSONObject() : nullptr;
    entries.push_back({text, keyDoc ? keyDoc->AsJson() : std::string()});
  }
  return entries;
}

// The result points into `entries` and is valid only while that vector lives unchanged.
const TMongoIndexEntry* findMongoIndex(const std::vector<TMongoIndexEntry>& entries, const std::string& typed) {
  const std::string trimmed = detail::trimText(typed);
  if (trimmed.empty()) return nullptr;
  // Names differing only in letter case or blanks are indexes of their own:
  // the entry named exactly is the one meant.
  for (const std::string& exact : {typed, trimmed})
    for (const TMongoIndexEntry& e : entries)
      if (e.name == exact) return &e;
  // Last resort: with "Age" and "age" listed, " AGE " matches neither exactly and gets whichever
  // comes first.
  const std::string name = lower(trimmed);
  for (const TMongoIndexEntry& e : entries)
    if (lower(e.name) == name) return &e;
  return nullptr;
}

// Gives the field names alone: {"a": 1, "b": -1} yields a and b without their directions. nullopt
// means no matching entry or no readable key.
std::optional<std::vector<std::string>> mongoIndexKeyRows(const std::vector<TMongoIndexEntry>& entries,
                                                          const std::string& typed) {
  const TMongoIndexEntry* entry = findMongoIndex(entries, typed);
  if (!entry || entry->keyJson.empty()) return std::nullopt;
  const auto key = parseJsonText(entry->keyJson);
  if (!key.is_object()) return std::nullopt;
  std::vector<std::string> names;
  for (auto it = key.begin(); it != key.end(); ++it) names.push_back(it.key());
  return names;
}

// Use `key` only when the returned text is empty: it is replaced at the start, so a blank row
// leaves it holding just the rows before it. Rows " a " and "B" give {"a": 1, "B": 1}, both
// ascending.
std::string buildMongoIndexKey(const std::string& database, const std::string& collection,
                               const std::string& indexName, const std::vector<std::string>& keyRows,
                               IBSONObject& key) {
  key = TBSONObject::Create();
  if (detail::trimText(database).empty()) return "MongoDB database name is not specified.";
  if (detail::trimText(collection).empty()) return "Collection name is not specified.";
  if (detail::trimText(indexName).empty()) return "Index name is not specified.";
  if (keyRows.empty()) return "No index keys are specified.";
  for (const std::string& row : keyRows) {
    const std::string name = detail::trimText(row);
    if (name.empty()) return "No key name is provided.";
    // A field's name is matched exactly by the server: names that differ
    // only in letter case are keys of their own.
    key->PutExact(name, 1);
  }
  if (key->Count() == 0) return "No key names are provided.";
  return {};
}

std::string createMongoIndex(TMongoDB& database, const std::string& collection, const IBSONObject& key,
                             const std::string& indexName) {
  return mongoSettledWriteErrorText(
      database.GetCollection(collection)->CreateIndex(key, detail::trimText(indexName)));
}

// The name is sent untrimmed, so it must be the exact stored one. The server takes "*" as all
// indexes except the one on "_id".
std::string dropMongoIndex(TMongoDB& database, const std::string& collection, const std::string& indexName) {
  // MongoDB reads the command from the first member, so "dropIndexes" has to go in before "index".
  IBSONObject command = TBSONObject::NewFrom("dropIndexes", collection);
  command->Put("index", indexName);
  return mongoSettledCommandErrorText(database.RunCommand(command));
}
