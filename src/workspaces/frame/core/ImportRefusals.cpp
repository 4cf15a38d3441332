#include "workspaces/frame/core/ImportRefusals.h"

#include "shell/core/JSONFileReader.h"

void TImportRefusals::add(int64_t record, const std::string& key, const std::string& reason) {
  ++FCount;
  if (FLines.size() >= kMaxNamed) return;
  // A long reason (the text of a large record) is cut: the place names it.
  const std::string shown = reason.size() > kMaxReason ? reason.substr(0, kMaxReason) + "..." : reason;
  FLines.push_back("Record " + std::to_string(record) + (key.empty() ? std::string() : " (" + key + ")") +
                   ": " + shown);
}

std::string TImportRefusals::text() const {
  if (FCount == 0) return {};
  std::string out =
      "\r\n" + std::to_string(FCount) + (FCount == 1 ? " record was" : " records were") + " refused:";
  for (const std::string& line : FLines) out += "\r\n" + line;
  if (FCount > static_cast<int64_t>(FLines.size()))
    out += "\r\n... and " + std::to_string(FCount - static_cast<int64_t>(FLines.size())) + " more.";
  return out;
}

bool nextImportRecord(TJSONFileSplitter& splitter, std::string& text, int64_t& record, TImportRefusals& refusals) {
  for (;;) {
    try {
      if (!splitter.next(text) || text.empty()) return false;
      ++record;
      return true;
    } catch (const EJSONFileError&) {
      // Refused as a record; the next one is tried.
      const int64_t at = splitter.position();
      refusals.add(++record, {}, "Unable to parse text " + splitter.skipError());
      if (splitter.position() == at) return false;  // nothing left to move past
    }
  }
}
