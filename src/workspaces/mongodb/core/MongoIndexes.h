#pragma once

// The index page of the MongoDB window without the window: the listing of a
// collection's secondary indexes (through the user's shell on servers of 3.0
// and later, from "system.indexes" otherwise), the page's mode for a typed
// name, the key document of a new index, its creation and the drops.

#include <optional>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"

class TMongo;
class TMongoDB;

inline constexpr const char* kMongoIndexListError =
    "Unable to parse index JSON list. Please verify if you have configured shell path for mongo shell "
    "executable version 3.0 or later.";

// One entry of the index name box: the name and the key document as JSON.
struct TMongoIndexEntry {
  std::string name;
  std::string keyJson;
};

// The first JSON list of the text: from its first "[" to the "]" that
// closes it, brackets inside double-quoted texts passed over; nothing when
// the text holds no "[" or the list does not close.
std::optional<std::string> firstJsonList(const std::string& text);

// The index documents of a collection as the shell lists them
// ("db.getCollection(<name as a JavaScript string>).getIndexes()"), as JSON
// list text; nothing, with the error text, when the shell cannot be found
// or run, or its output holds no JSON list.
std::optional<std::string> getMongoShellIndexes(const TMongo& client, const std::string& description,
                                                const std::string& database, std::string& errorText,
                                                const std::string& collection);

// The entries of the index name box, in the listed order, without "_id_"
// (any letter case): through the shell when compatible30, else through the
// client's index query. Nothing, with the error text, when the shell's
// list is unusable or its run was cancelled (the text says so).
std::optional<std::vector<TMongoIndexEntry>> listMongoIndexes(TMongo& client, const std::string& description,
                                                              const std::string& database,
                                                              const std::string& collection, bool compatible30,
                                                              std::string& errorText);

// The viewing mode's key rows: the member names of the entry named by the
// typed text (trimmed, any letter case) whose key parses as a JSON object;
// nothing (designing mode) otherwise.
std::optional<std::vector<std::string>> mongoIndexKeyRows(const std::vector<TMongoIndexEntry>& entries,
                                                          const std::string& typed);
// The entry the typed text names: the one of exactly that name (as typed,
// then trimmed), else the first of that trimmed name in any letter case;
// none when there is no such entry.
const TMongoIndexEntry* findMongoIndex(const std::vector<TMongoIndexEntry>& entries, const std::string& typed);

// The refusal of "Create index" before anything is sent, or empty, and the
// key document of the rows (each trimmed name with the integer 1, in row
// order; a repeated name keeps its first place, names compared exactly).
std::string buildMongoIndexKey(const std::string& database, const std::string& collection,
                               const std::string& indexName, const std::vector<std::string>& keyRows,
                               IBSONObject& key);
// Creates the index through the client's index creation and reads the
// write's last error: its text, or empty (mongoSettledWriteErrorText: an
// error that says only that the write's confirmation failed is raised).
std::string createMongoIndex(TMongoDB& database, const std::string& collection, const IBSONObject& key,
                             const std::string& indexName);
// {"dropIndexes": collection, "index": name} ("*" drops all); the command's
// error text, or empty (mongoSettledCommandErrorText).
std::string dropMongoIndex(TMongoDB& database, const std::string& collection, const std::string& indexName);
