#pragma once

// The records a window's JSON import refused. A refused record does not
// stop an import: it is named by its place in the file (1 for the first
// record) and its key where it has one, with the reason, and the import goes
// on with the next record; the closing message counts and names them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TJSONFileSplitter;

class TImportRefusals {
 public:
  // `key` as the record gives it ("id = 5", "r1"); empty when it has none
  // or the text could not be read. A reason longer than kMaxReason is cut.
  void add(int64_t record, const std::string& key, const std::string& reason);
  // The import stopped at a record whose write got no answer (a time-out, a
  // connection that ended): the server may have stored it or not, so it is
  // neither counted nor refused. `unknown` false: the write never left (the
  // connection had ended before), so the record is known not to be stored.
  void stopAt(int64_t record, const std::string& key, const std::string& reason, bool unknown);
  // The same stop, the record found stored as sent when read back: it
  // counts as imported, the records after it were not sent.
  void stopAtStored(int64_t record, const std::string& key, const std::string& reason);
  // The stop at a record whose write got no answer and was read back:
  // `stored` as the read back found it, empty when it could not be read.
  // True when the record counts as imported.
  bool stopAtReadBack(int64_t record, const std::string& key, const std::string& reason,
                      std::optional<bool> stored);
  bool stopped() const { return !FStop.empty(); }
  int64_t count() const { return FCount; }
  const std::vector<std::string>& lines() const { return FLines; }
  // Empty without refusals or a stop; else a line break, "<n> record(s)
  // refused:" and one line per refused record ("Record 2 (id = 5): reason"),
  // the first kMaxNamed of them and then how many more; then where the
  // import stopped, and what is known of that record.
  std::string text() const;

  static constexpr size_t kMaxNamed = 20;
  static constexpr size_t kMaxReason = 300;  // characters of a reason shown (then "...")

 private:
  int64_t FCount = 0;
  std::vector<std::string> FLines;
  std::string FStop;
};

// The next record of an import file: its text (a JSON object's, which may
// still fail to parse) and, counted in `record`, its place. Text the file
// cannot be split into an object at (stray text, a record that does not
// end) is refused as a record ("Unable to parse text " and that text) and
// passed over. False at the end of the file.
bool nextImportRecord(TJSONFileSplitter& splitter, std::string& text, int64_t& record, TImportRefusals& refusals);

// The closing message's line for an import the user cancelled between two
// records, `lastRecord` being the last one read (a line break first).
std::string importCancelledText(int64_t lastRecord);
// The same line for a copy the user cancelled between two documents,
// `lastDocument` being the last one read from the source.
std::string copyCancelledText(int64_t lastDocument);
