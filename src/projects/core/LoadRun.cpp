/*
 * Sets up the workers of one load run, samples their counters while they work, and words the final
 * report. Live figures come from refresh(), which reads the workers directly, while the per-entry
 * report is built from totals. entryCount() gives the size expected of an entry, endedShort()
 * judges the entry by it where no flag settles the matter, and readText() words the gap.
 * summaryLines() and shortLines() both ask endedShort(), so they agree on which entries fell
 * short.
 */
#include "projects/core/LoadRun.h"

#include <algorithm>
#include <chrono>

#include "projects/core/RowCount.h"

namespace {

// Pads a single digit only: 7 gives "07", while 123 stays "123", so a clock past 99 hours just
// grows wider.
std::string twoDigits(std::int64_t n) {
  std::string text = std::to_string(n);
  if (n < 10) text.insert(text.begin(), '0');
  return text;
}

const std::string kHyphens(54, '-');

std::string total(const std::optional<std::int64_t>& value) { return std::to_string(value.value_or(0)); }

}  // namespace

// A steady clock does not jump when the system time is changed. Its value is no date, so only the
// difference of two readings means something.
std::int64_t loadTickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// For 3725 seconds: 1 hour, (3725 - 3600) / 60 = 2 minutes and 3725 % 60 = 5 seconds, so
// "01:02:05".
std::string elapsedClock(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t h = seconds / 3600, m = (seconds - h * 3600) / 60, s = seconds % 60;
  return twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(s);
}

// Every worker is told to stop before the first wait, so they wind down side by side; in a single
// pass the others would go on loading during each wait. The workers hold a pointer to lists, so
// they must have ended before it is destroyed.
TLoadRun::~TLoadRun() {
  for (auto it = workers.rbegin(); it != workers.rend(); ++it) (*it)->term = true;
  for (auto it = workers.rbegin(); it != workers.rend(); ++it) (*it)->wait();
}

// The returned reference stays good when more workers are added, because the vector holds owning
// pointers and not the workers themselves.
TLdThread& TLoadRun::addWorker(int n, ILdHandOver* handOver) {
  auto w = std::make_unique<TLdThread>();
  w->name = "Thread#" + std::to_string(n);
  w->canUseBulk = true;
  w->threadNum = n;
  // A single-worker run has one share, whatever degree is set.
  w->threadCount = singleWorker() ? 1 : static_cast<int>(settings.degree);
  w->ignoreNulls = settings.ignoreNulls;
  w->nestedPLSQL = settings.nestedPLSQL;
  w->skipRowCount = settings.skipCount;
  w->fetchLimit = static_cast<int>(settings.fetchLimit);
  w->srcDBType = settings.srcKind;
  w->trgDBType = settings.trgKind;
  w->srcJSONConn = settings.srcConn;
  w->trgJSONConn = settings.trgConn;
  w->bulkCnt = static_cast<int>(settings.bulkCnt);
  w->lists = &lists;
  w->handOver = handOver;
  w->viewBounds = viewBounds;
  workers.push_back(std::move(w));
  return *workers.back();
}

int TLoadRun::runningWorkers() const {
  int n = 0;
  for (const auto& w : workers) n += !w->threadFinished;
  return n;
}

// Leaves out workers that are done with their entries but have not finished yet, so it can be
// lower than runningWorkers().
int TLoadRun::readingWorkers() const {
  int n = 0;
  for (const auto& w : workers) n += !w->entriesDone && !w->threadFinished;
  return n;
}

// Each call changes state: tick rises and prevTotal takes the new total, so the next speed covers
// only what came after this call. An extra call between two samples would make the next speed too
// low.
TLoadProgress TLoadRun::refresh(std::int64_t nowMs, double intervalSeconds) {
  ++tick;
  TLoadProgress p;
  p.time = elapsedClock((nowMs - startTime) / 1000);
  for (const auto& w : workers) {
    // A worker told to stop counts as stopped at once, even while it still winds down;
    // runningWorkers() looks at threadFinished alone.
    if (w->term || w->threadFinished)
      ++p.stopped;
    else
      ++p.running;
    p.loaded += std::int64_t{w->currCnt} + w->currCntTotal;
    p.discarded += std::int64_t{w->discCnt} + w->discCntTotal;
    p.skipped += std::int64_t{w->skipCnt} + w->skipCntTotal;
    if (settings.srcKind == "JSON File") p.bytes += w->currPos;
  }
  // With 1000 records at the last call, 1600 now and an interval of 2 seconds, the speed is 300 a
  // second.
  p.speed = intervalSeconds > 0 ? static_cast<std::int64_t>((p.processed() - prevTotal) / intervalSeconds) : 0;
  const std::int64_t elapsedMs = nowMs - startTime;
  // Multiplying first keeps the precision: 1500 records in 2000 ms give 1500000 / 2000 = 750 a
  // second, where dividing first would give 0.
  p.averageSpeed = elapsedMs > 0 ? p.processed() * 1000 / elapsedMs : p.processed();
  p.chartPoint = tick > 2;
  prevTotal = p.processed();
  return p;
}

// Names one threshold at most, tried in the order loaded, discarded, skipped. A setting of zero or
// less turns its threshold off.
std::vector<std::string> TLoadRun::thresholdLines(const TLoadProgress& p) const {
  std::string line;
  if (settings.loadNum > 0 && p.loaded >= settings.loadNum)
    line = "Reached threshold of " + std::to_string(settings.loadNum) + " rows/documents to load.";
  else if (settings.discNum > 0 && p.discarded >= settings.discNum)
    line = "Reached threshold of " + std::to_string(settings.discNum) + " discarded rows/documents.";
  else if (settings.skipNum > 0 && p.skipped >= settings.skipNum)
    line = "Reached threshold of " + std::to_string(settings.skipNum) + " skipped rows/documents.";
  if (line.empty()) return {};
  return {line, "Stopping loading threads..."};
}

// Reaching the number to load is a full success and outranks the other two, in step with the line
// thresholdLines() picks when several are met.
bool TLoadRun::thresholdEndsShort(const TLoadProgress& p) const {
  if (settings.loadNum > 0 && p.loaded >= settings.loadNum) return false;
  return (settings.discNum > 0 && p.discarded >= settings.discNum) ||
         (settings.skipNum > 0 && p.skipped >= settings.skipNum);
}

std::vector<std::string> TLoadRun::summaryLines() const {
  std::vector<std::string> lines = {"Load operation finished.", "Load operation results summary", kHyphens};
  for (std::size_t i = 0; i < lists.mapEntries.size(); ++i) {
    const TLoadMapEntry& e = lists.mapEntries[i];
    const std::string route = e.source.value_or("") + " -> " + e.target;
    // An entry beyond the end of totals is printed with zeros, since entry() would throw for it.
    const TLoadEntryTotals t = i < totals.size() ? totals.entry(i) : TLoadEntryTotals{};
    lines.push_back(route + " total loaded documents " + total(t.loaded));
    lines.push_back(route + " total discarded documents " + total(t.discarded));
    lines.push_back(route + " total skipped documents " + total(t.skipped));
    lines.push_back(route + " total processed documents " + std::to_string(t.processed()));
    if (endedShort(i)) lines.push_back(route + " ended short: " + readText(i));
    if (t.unknown > 0)
      lines.push_back(route + " outcome unknown of " + std::to_string(t.unknown) +
                      " discarded documents (they may be stored)");
    lines.push_back(kHyphens);
  }
  return lines;
}

std::int64_t TLoadRun::entryCount(std::size_t entry) const {
  const TLoadMapEntry& e = lists.mapEntries.at(entry);
  // With a JSON file and a single source row, that row is taken whatever source name the entry
  // has. Its count is in bytes, not records.
  const TLoadDataSource* ds = settings.srcKind == "JSON File" && lists.dataSources.size() == 1
                                  ? &lists.dataSources.front()
                                  : lists.findDataSource(e.source.value_or(""));
  // Zero also stands for an unknown count, so callers that compare records test for a count above
  // zero first.
  const std::int64_t counted = ds ? static_cast<std::int64_t>(ds->count) : 0;
  // A view source is counted at the start from its store (the bucket's
  // items, or the parameters' limit); its own rows, once read, are what the
  // entry can give (a view may give several rows per document, or none):
  // all of them after the parameters' offset, or as many as their limit
  // asks for.
  if ((settings.srcKind == "Couchbase" || settings.srcKind == "CouchDB") && entry < totals.size()) {
    const std::optional<std::int64_t>& rows = totals.entry(entry).sourceRows;
    if (rows) {
      const std::string parameters = ds && ds->datasource.is_object() && ds->datasource.contains("parameters") &&
                                             ds->datasource["parameters"].is_string()
                                         ? ds->datasource["parameters"].get<std::string>()
                                         : std::string();
      // The rows the parameters pass over at the view's start are not the entry's.
      const std::int64_t given = std::max<std::int64_t>(0, *rows - skipParameterCount(parameters));
      // With 100 rows and an offset of 30, 70 are left: a limit of 50 gives 50, a limit of 90
      // still gives 70.
      const std::optional<std::int64_t> limit = limitParameterCount(parameters);
      return limit ? std::min(*limit, given) : given;
    }
  }
  return counted;
}

// The flags that settle the matter come first; counts are compared only when an unfinished worker
// leaves it open.
bool TLoadRun::endedShort(std::size_t entry) const {
  if (entry >= totals.size() || entry >= lists.mapEntries.size()) return false;
  const TLoadEntryTotals& t = totals.entry(entry);
  if (t.lost) return true;
  // A stop that ends the run short: the worker stopped before the end of
  // its share.
  if (t.stopped && stopEndsShort) return true;
  if (!t.unfinished) return false;
  // The JSON-file source has one worker: its error left the file unread.
  if (settings.srcKind == "JSON File") return true;
  // An Oracle source that was not counted: the worker's blocks of the entry
  // are read by no other worker, however many rows there are.
  if (settings.srcKind == "Oracle" && settings.skipCount) return true;
  // Other workers may have read what the unfinished one left: 1000 processed of 1000 counted is
  // complete, 990 is short. Without a count there is nothing to compare, and the entry is not
  // reported as short.
  const std::int64_t count = entryCount(entry);
  return count > 0 && t.processed() < count;
}

// The entry must lie within totals, or entry() throws; endedShort() being true ensures that.
std::string TLoadRun::readText(std::size_t entry) const {
  const TLoadEntryTotals& t = totals.entry(entry);
  const std::int64_t count = entryCount(entry);
  if (settings.srcKind == "JSON File") {
    if (!t.bytesRead) return "the file was not read";
    return "read " + std::to_string(*t.bytesRead) + " of " + std::to_string(count) + " bytes of the file";
  }
  const std::int64_t read = t.processed();
  if (count <= 0) return "read " + std::to_string(read) + " rows/documents, the rest not read";
  // More records can be processed than were counted at the start, so the remainder is held at
  // zero: 1020 of 1000 leaves 0 not read.
  return "read " + std::to_string(read) + " of " + std::to_string(count) + " rows/documents, " +
         std::to_string(std::max<std::int64_t>(count - read, 0)) + " not read";
}

// Unread records and unknown outcomes are checked apart, so one entry can be named in both lines.
// The list is empty when neither applies.
std::vector<std::string> TLoadRun::shortLines() const {
  std::string routes;
  for (std::size_t i = 0; i < lists.mapEntries.size(); ++i) {
    if (!endedShort(i)) continue;
    const TLoadMapEntry& e = lists.mapEntries[i];
    routes += (routes.empty() ? "" : ", ") + e.source.value_or("") + " -> " + e.target;
  }
  std::vector<std::string> lines;
  if (!routes.empty()) lines.push_back("Load operation ended short: not every record was read for " + routes + ".");
  std::string unknown;
  for (std::size_t i = 0; i < lists.mapEntries.size() && i < totals.size(); ++i) {
    if (totals.entry(i).unknown <= 0) continue;
    const TLoadMapEntry& e = lists.mapEntries[i];
    unknown += (unknown.empty() ? "" : ", ") + e.source.value_or("") + " -> " + e.target;
  }
  if (!unknown.empty())
    lines.push_back("Load operation ended short: whether every record was stored is unknown for " + unknown + ".");
  return lines;
}

// Hours are not turned into days: 90061 seconds read as 25 hours 1 minutes 1 seconds.
std::vector<std::string> TLoadRun::totalLines(const TLoadProgress& p, std::int64_t elapsed) {
  if (elapsed < 0) elapsed = 0;
  const std::int64_t h = elapsed / 3600, m = (elapsed - h * 3600) / 60, s = elapsed % 60;
  return {"Total loaded rows/documents " + std::to_string(p.loaded),
          "Total discarded rows/documents " + std::to_string(p.discarded),
          "Total skipped rows/documents " + std::to_string(p.skipped),
          "Total processed rows/documents " + std::to_string(p.processed()),
          "Processing time " + std::to_string(h) + " hours " + std::to_string(m) + " minutes " + std::to_string(s) +
              " seconds"};
}
