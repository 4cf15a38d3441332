/*
 * Finds run-list rows by folded name and gathers the per-entry totals that workers report. Both
 * lookups share findByName. The recording methods of TLoadRunTotals first grow the list to reach
 * the index they are given, so reports may come for the entries in any order.
 */
#include "projects/core/LoadLists.h"

#include <algorithm>

#include "access/connect/ConnectCommon.h"

namespace {

// The result points into rows, so changing that vector can leave it dangling.
template <class Row>
const Row* findByName(const std::vector<Row>& rows, const std::string& name) {
  const std::string wanted = listNameKey(name);
  const Row* found = nullptr;
  for (const Row& row : rows)
    if (listNameKey(row.name) == wanted) {
      if (found) return nullptr;
      found = &row;
    }
  return found;
}

}  // namespace

std::string listNameKey(const std::string& name) { return connect_detail::lower(connect_detail::trim(name)); }

const TLoadDataSource* TLoadRunLists::findDataSource(const std::string& name) const {
  return findByName(dataSources, name);
}

const TLoadDataTarget* TLoadRunLists::findDataTarget(const std::string& name) const {
  return findByName(dataTargets, name);
}

void TLoadRunTotals::add(std::size_t entry, std::int64_t loaded, std::int64_t discarded, std::int64_t skipped) {
  if (entry >= FEntries.size()) FEntries.resize(entry + 1);
  TLoadEntryTotals& t = FEntries[entry];
  // Adding zero still creates the member, which keeps an entry reported with no records apart from
  // one never reported.
  t.loaded = t.loaded.value_or(0) + loaded;
  t.discarded = t.discarded.value_or(0) + discarded;
  t.skipped = t.skipped.value_or(0) + skipped;
}

void TLoadRunTotals::setSourceRows(std::size_t entry, std::int64_t rows) {
  if (entry >= FEntries.size()) FEntries.resize(entry + 1);
  TLoadEntryTotals& t = FEntries[entry];
  // The larger report wins: 100 and then 80 stays 100.
  t.sourceRows = t.sourceRows ? std::max(*t.sourceRows, rows) : rows;
}

void TLoadRunTotals::markShort(std::size_t entry, bool certain, std::int64_t bytesRead) {
  if (entry >= FEntries.size()) FEntries.resize(entry + 1);
  TLoadEntryTotals& t = FEntries[entry];
  (certain ? t.lost : t.unfinished) = true;
  // The smallest position wins: 900 and then 400 gives 400. A negative bytesRead means no position
  // and changes nothing here.
  if (bytesRead >= 0) t.bytesRead = t.bytesRead ? std::min(*t.bytesRead, bytesRead) : bytesRead;
}

void TLoadRunTotals::markStopped(std::size_t entry, std::int64_t bytesRead) {
  if (entry >= FEntries.size()) FEntries.resize(entry + 1);
  TLoadEntryTotals& t = FEntries[entry];
  t.stopped = true;
  if (bytesRead >= 0) t.bytesRead = t.bytesRead ? std::min(*t.bytesRead, bytesRead) : bytesRead;
}

void TLoadRunTotals::addUnknown(std::size_t entry, std::int64_t records) {
  if (entry >= FEntries.size()) FEntries.resize(entry + 1);
  FEntries[entry].unknown += records;
}
