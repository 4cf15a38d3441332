#pragma once

// The run lists of a load: data sources, data targets and mapping entries,
// as the load start builds them from the project and the load workers read
// them. They are plain values, filled before the first worker starts and
// only read while workers run; what the workers hand back (the per-entry
// totals) lives apart from them, in TLoadRunTotals, in the main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A data-source row with a name and a description.
struct TLoadDataSource {
  std::string name;                    // trimmed
  nlohmann::ordered_json datasource;   // the description object (its trimmed text when it is no JSON)
  double count = 0;                    // records counted at the start (file size for a JSON file)
};

// A data-target row.
struct TLoadDataTarget {
  std::string name;        // trimmed
  std::string datatarget;  // table, collection, column family, database, bucket or file
  std::optional<std::string> saslpwd;  // bucket password of a Couchbase target
};

// A top-level row of the mapping tree.
struct TLoadMapEntry {
  std::string target;                 // data-target name, trimmed
  std::optional<std::string> source;  // root data-source name, trimmed (none: null)
  nlohmann::ordered_json children;    // the entry's mapping tree; null when it has no child rows
  std::string targettype = "String";
  std::optional<std::string> sqlQuery;  // combined query (Oracle source with nested PL/SQL)
};

// The key by which the project window and the load tell data-source and
// data-target names apart: the name trimmed, ASCII letters in lower case.
// Stored names with blanks around them are found as the load always found
// them; two names of one key stand for neither (a lookup takes no first).
std::string listNameKey(const std::string& name);

struct TLoadRunLists {
  std::vector<TLoadDataSource> dataSources;
  std::vector<TLoadDataTarget> dataTargets;
  std::vector<TLoadMapEntry> mapEntries;

  // Lookups by name (listNameKey): null when no row or more than one row
  // has the name.
  const TLoadDataSource* findDataSource(const std::string& name) const;
  const TLoadDataTarget* findDataTarget(const std::string& name) const;
};

// The "Loaded", "Discarded" and "Skipped" members of one mapping entry;
// absent until a worker adds its counts for the entry.
struct TLoadEntryTotals {
  std::optional<std::int64_t> loaded, discarded, skipped;
  // A worker's source or target failed for good while it read the entry.
  bool lost = false;
  // A worker's run ended with an error before it had read the entry.
  bool unfinished = false;
  // A worker's stop flag ended its read of the entry before its share's end
  // (or before it began it).
  bool stopped = false;
  // Records (among the discarded) whose outcome is unknown: they may or
  // may not be stored.
  std::int64_t unknown = 0;
  // Where a JSON-file source stopped reading, when it did (bytes).
  std::optional<std::int64_t> bytesRead;
  // The records the source itself says the entry has (a view's rows), when
  // a worker learnt it.
  std::optional<std::int64_t> sourceRows;
  std::int64_t processed() const { return loaded.value_or(0) + discarded.value_or(0) + skipped.value_or(0); }
};

// The totals of every mapping entry of a run, indexed like mapEntries.
// Only the main thread touches them (through the workers' hand-over).
class TLoadRunTotals {
 public:
  explicit TLoadRunTotals(std::size_t entries = 0) : FEntries(entries) {}
  // Adds a worker's counts of one entry, creating the members when absent.
  void add(std::size_t entry, std::int64_t loaded, std::int64_t discarded, std::int64_t skipped);
  // A worker's word that it did not read its whole share of the entry (see
  // ILdHandOver::entryShort).
  void markShort(std::size_t entry, bool certain, std::int64_t bytesRead);
  // A worker's records of unknown outcome in the entry.
  void addUnknown(std::size_t entry, std::int64_t records);
  // A worker's word that its stop flag ended its read of the entry early
  // (see ILdHandOver::entryStopped).
  void markStopped(std::size_t entry, std::int64_t bytesRead);
  // A worker's word of the records the entry's source gives (see
  // ILdHandOver::entryRows).
  void setSourceRows(std::size_t entry, std::int64_t rows);
  const TLoadEntryTotals& entry(std::size_t index) const { return FEntries.at(index); }
  std::size_t size() const { return FEntries.size(); }

 private:
  std::vector<TLoadEntryTotals> FEntries;
};
