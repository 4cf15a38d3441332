#pragma once

// One load run without any window: its settings, its run lists and the
// per-entry totals the workers report, its workers, and what the monitor
// computes from them (counters, speed, thresholds, the summary lines).
// The project window owns one while a run exists; the start fills it, the
// monitor reads it on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "projects/core/LoadLists.h"
#include "projects/core/LoadStart.h"
#include "projects/core/TLdThread.h"

// The counters of one refresh of the monitor.
struct TLoadProgress {
  std::int64_t loaded = 0, discarded = 0, skipped = 0;
  std::int64_t bytes = 0;  // read from a JSON-file source
  std::int64_t speed = 0;  // processed per second over the last tick
  std::int64_t averageSpeed = 0;  // processed per second since the start of the run
  int running = 0, stopped = 0;
  std::string time = "00:00:00";  // processing time "hh:mm:ss"
  bool chartPoint = false;       // from the third refresh of a run on
  std::int64_t processed() const { return loaded + discarded + skipped; }
};

// "hh:mm:ss" of a number of seconds (hours may have more digits).
std::string elapsedClock(std::int64_t seconds);

class TLoadRun {
 public:
  TLoadRun() = default;
  TLoadRun(const TLoadRun&) = delete;
  TLoadRun& operator=(const TLoadRun&) = delete;
  // Stops and waits for every worker still running, the last first.
  ~TLoadRun();

  TLoadSettings settings;
  TLoadRunLists lists;
  TLoadRunTotals totals;
  std::vector<std::unique_ptr<TLdThread>> workers;  // in creation order
  // The key bounds of the workers' shares of a view source.
  std::shared_ptr<TLdViewBounds> viewBounds = std::make_shared<TLdViewBounds>();
  std::int64_t prevTotal = 0;
  std::int64_t startTime = 0;  // milliseconds of the steady clock when the workers were started
  int tick = 0;                // refreshes of the run

  // Whether a JSON-file side makes the run one worker.
  bool singleWorker() const { return settings.srcKind == "JSON File" || settings.trgKind == "JSON File"; }
  // Creates worker n (1, 2, ...) not yet started, with every field of the
  // run; the next worker is appended to `workers`.
  TLdThread& addWorker(int n, ILdHandOver* handOver);
  // Workers whose threadFinished is false.
  int runningWorkers() const;
  // Workers still in their entries: those a stop or a threshold can still
  // stop from reading.
  int readingWorkers() const;

  // One refresh: the tick counter goes up, the counters are summed over the
  // workers, the speed is taken against prevTotal over `intervalSeconds`,
  // and prevTotal becomes the total processed.
  TLoadProgress refresh(std::int64_t nowMs, double intervalSeconds);
  // The threshold reached by the counters, first of load, discard and skip:
  // its line and "Stopping loading threads..."; empty when none.
  std::vector<std::string> thresholdLines(const TLoadProgress& progress) const;
  // Whether the threshold reached (as thresholdLines finds it) is one of
  // discarded or skipped records: a stop for it leaves the run short. The
  // number to load is the user's goal, and reaching it is a success.
  bool thresholdEndsShort(const TLoadProgress& progress) const;
  // Set when the user's stop or a threshold of discarded or skipped records
  // stopped the workers: what they left unread makes the run end short.
  bool stopEndsShort = false;
  // "Load operation finished.", "Load operation results summary", the
  // hyphen line, and four lines and a hyphen line per mapping entry; an
  // entry that ended short has a fifth line with what was read of it.
  std::vector<std::string> summaryLines() const;
  // Whether the entry's records were not all read: a worker's source or
  // target failed for good in it, or a worker's run ended with an error
  // before it read the entry and the entry's totals stay below its count
  // (or the source was not counted).
  bool endedShort(std::size_t entry) const;
  // The run's closing lines naming the entries that ended short, and those
  // with records of unknown outcome; empty when there are none.
  std::vector<std::string> shortLines() const;
  // The run's closing lines after the final refresh.
  static std::vector<std::string> totalLines(const TLoadProgress& progress, std::int64_t elapsedSeconds);

 private:
  // The count the start found for the entry's root data source (the file
  // size for a JSON file).
  std::int64_t entryCount(std::size_t entry) const;
  // What was read of an entry that ended short.
  std::string readText(std::size_t entry) const;
};

// Milliseconds of the steady clock.
std::int64_t loadTickCount();
