/*
 * Collects what went wrong during an import and renders it for the closing message.
 * nextImportRecord passes unreadable stretches to add while it reads. Refusals accumulate and the
 * import goes on, whereas a stop is a single text, kept apart in FStop and overwritten by a later
 * one. The text method joins both, refusals first.
 */
#include "workspaces/frame/core/ImportRefusals.h"

#include "shell/core/JSONFileReader.h"

namespace {
// "Record 2 (id = 5)"; a long reason (the text of a large record) is cut:
// the place names it.
std::string recordLine(int64_t record, const std::string& key, const std::string& reason) {
  const std::string shown = reason.size() > TImportRefusals::kMaxReason
                                ? reason.substr(0, TImportRefusals::kMaxReason) + "..."
                                : reason;
  std::string line = "Record ";
  line += std::to_string(record);
  if (!key.empty()) line += " (" + key + ")";
  return line + ": " + shown;
}
}  // namespace

// The count rises even when the line is dropped, so text can tell the rest: 23 refusals name 20
// and end with "... and 3 more."
void TImportRefusals::add(int64_t record, const std::string& key, const std::string& reason) {
  ++FCount;
  if (FLines.size() >= kMaxNamed) return;
  FLines.push_back(recordLine(record, key, reason));
}

void TImportRefusals::stopAt(int64_t record, const std::string& key, const std::string& reason,
                             bool unknown) {
  FStop = "\r\nThe import stopped here:\r\n";
  FStop += recordLine(record, key, reason);
  FStop += unknown ? "\r\nWhether it was stored is not known; the records after it were not imported."
                   : "\r\nIt was not stored, nor were the records after it.";
}

void TImportRefusals::stopAtStored(int64_t record, const std::string& key, const std::string& reason) {
  FStop = "\r\nThe import stopped here:\r\n";
  FStop += recordLine(record, key, reason);
  FStop += "\r\nIt was stored, as reading it back shows; the records after it were not imported.";
}

// An empty stored means unknown, so !stored tests for presence, not for the value: a false held in
// it leads to "It was not stored".
bool TImportRefusals::stopAtReadBack(int64_t record, const std::string& key, const std::string& reason,
                                     std::optional<bool> stored) {
  if (stored && *stored)
    stopAtStored(record, key, reason);
  else
    stopAt(record, key, reason, !stored);
  return stored && *stored;
}

std::string TImportRefusals::text() const {
  std::string out;
  if (FCount > 0) {
    out = "\r\n" + std::to_string(FCount) + (FCount == 1 ? " record was" : " records were") + " refused:";
    for (const std::string& line : FLines) out += "\r\n" + line;
    if (FCount > static_cast<int64_t>(FLines.size()))
      out += "\r\n... and " + std::to_string(FCount - static_cast<int64_t>(FLines.size())) + " more.";
  }
  return out + FStop;
}

bool nextImportRecord(TJSONFileSplitter& splitter, std::string& text, int64_t& record, TImportRefusals& refusals) {
  for (;;) {
    try {
      // An empty text ends the import just as the end of the file does.
      if (!splitter.next(text) || text.empty()) return false;
      ++record;
      return true;
    } catch (const EJSONFileError&) {
      // Refused as a record; the next one is tried.
      const int64_t at = splitter.position();
      // If skipError has not moved the position, the same error could come back forever, so the
      // loop ends there, with the refusal already counted.
      refusals.add(++record, {}, "Unable to parse text " + splitter.skipError());
      if (splitter.position() == at) return false;  // nothing left to move past
    }
  }
}

// Built apart from TImportRefusals: a cancel sets no FStop, so stopped() does not report it.
std::string importCancelledText(int64_t lastRecord) {
  return "\r\nThe import was cancelled after record " + std::to_string(lastRecord) +
         "; the records after it were not imported.";
}

std::string copyCancelledText(int64_t lastDocument) {
  return "\r\nThe copy was cancelled after document " + std::to_string(lastDocument) +
         "; the documents after it were not copied.";
}
