/*
 * Holds the table of option rows and converts between the global settings and the rows' texts.
 * optionValuesFromSettings writes the settings into a map keyed by setting name, and
 * applyOptionValues takes such a map back through takeInt, takeBool and takeText. The names tie
 * the table and both conversions together, so a new option needs the same spelling in all three. A
 * name absent from the map leaves its setting as it is.
 */
#include "shell/core/ProgramOptions.h"

#include <charconv>
#include <limits>

#include "shell/core/Settings.h"

namespace {

const std::string kProject = "Default Project Settings";
const std::string kGrid = "Data Grid Properties";

// Gives an empty text when there is nothing but white space. For " 12\r\n" the first kept position
// is 1 and the last is 2, so two characters are copied.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string boolText(bool b) { return b ? "True" : "False"; }

// The `auto&` parameter lets one function serve plain integers as well as settings read through
// load(), such as bufLen.
void takeInt(const TOptionValues& values, const std::string& name, auto& setting) {
  const auto it = values.find(name);
  if (it == values.end()) return;
  const std::string s = trim(it->second);
  long long n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be a number: "12x" stops at the x and "+5" at the plus, and both keep the
  // setting. An overlong number passes, because from_chars still moves past all its digits, and is
  // handled next.
  if (s.empty() || end != s.data() + s.size()) return;
  // from_chars leaves n at 0 when the number does not fit, so the sign picks the limit to use
  // instead.
  if (ec == std::errc::result_out_of_range) {
    n = s[0] == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  } else if (ec != std::errc()) {
    return;
  }
  // The row maximum of loadNum, 999999999999999, ends here as 2147483647. Without these two limits
  // the cast would change the value.
  if (n > std::numeric_limits<int>::max()) n = std::numeric_limits<int>::max();
  if (n < std::numeric_limits<int>::min()) n = std::numeric_limits<int>::min();
  setting = static_cast<int>(n);
}

// The comparison is exact: "true" or "1" switches the setting off, while a missing name keeps it.
void takeBool(const TOptionValues& values, const std::string& name, bool& setting) {
  const auto it = values.find(name);
  if (it != values.end()) setting = it->second == "True";
}

void takeText(const TOptionValues& values, const std::string& name, std::string& setting, bool trimmed) {
  const auto it = values.find(name);
  if (it != values.end()) setting = trimmed ? trim(it->second) : it->second;
}

}  // namespace

const std::vector<TOptionRow>& optionRows() {
  using E = TOptionEditor;
  // Built at the first call and kept until the program ends, so the returned reference stays good.
  // The rows copy kProject and kGrid, so the first call must not come from a static initialiser
  // that runs before those strings exist.
  static const std::vector<TOptionRow> rows = {
      {kProject, "Fetch Limit", "fetchLimit", E::Spin, 1, 10000},
      {kProject, "Parallel Degree", "loadDegree", E::Spin, 1, 20},
      {kProject, "Documents To Load", "loadNum", E::Spin, 0, 999999999999999},
      {kProject, "Ignore NULLs?", "ignoreNulls", E::Check},
      {kProject, "Stop When Rows/Documents Discarded", "discardNum", E::Spin, 0, 9999999999999},
      {kProject, "Stop When Rows/Documents Skipped", "skipNum", E::Spin, 0, 9999999999999},
      {kProject, "Log File", "logFile", E::SaveFile},
      {kProject, "Discard File", "discFile", E::SaveFile},
      {kGrid, "Auto Column Width", "colAutoWidth", E::Check},
      {kGrid, "Auto Row Height", "rowAutoHeight", E::Check},
      {kGrid, "Fetch Limit", "fetchSize", E::Spin, 1, 10000},
      {kGrid, "Max Fetch Limit", "maxfetchSize", E::Spin, 1, 9999999},
      {kGrid, "Show JSON Icon In Grid?", "showJsonIcon", E::YesNo},
      {"", "JSON File Buffer Size (bytes)", "bufLen", E::Spin, 10000, 99999999999999},
      {"", "Show Connection List At Startup", "showConnWindow", E::Check},
      {"", "HTTP Timeout", "httpTimeout", E::Spin, 1, 999999},
      {"", "MongoDB Shell Executable", "MongoDBshellExe", E::OpenFile},
  };
  return rows;
}

TOptionValues optionValuesFromSettings() {
  return {
      {"fetchLimit", std::to_string(fetchLimit)},
      {"loadDegree", std::to_string(loadDegree)},
      {"loadNum", std::to_string(loadNum)},
      {"ignoreNulls", boolText(ignoreNulls)},
      {"discardNum", std::to_string(discardNum)},
      {"skipNum", std::to_string(skipNum)},
      {"logFile", logFile},
      {"discFile", discFile},
      {"colAutoWidth", boolText(colAutoWidth)},
      {"rowAutoHeight", boolText(rowAutoHeight)},
      {"fetchSize", std::to_string(fetchSize)},
      {"maxfetchSize", std::to_string(maxfetchSize)},
      {"showJsonIcon", showJsonIcon},
      {"bufLen", std::to_string(bufLen.load())},
      {"showConnWindow", boolText(showConnWindow)},
      {"httpTimeout", std::to_string(httpTimeout.load())},
      {"MongoDBshellExe", MongoDBshellExe},
  };
}

void applyOptionValues(const TOptionValues& values) {
  takeInt(values, "fetchLimit", fetchLimit);
  takeInt(values, "loadDegree", loadDegree);
  takeInt(values, "loadNum", loadNum);
  takeBool(values, "ignoreNulls", ignoreNulls);
  takeInt(values, "discardNum", discardNum);
  takeInt(values, "skipNum", skipNum);
  takeText(values, "logFile", logFile, true);
  takeText(values, "discFile", discFile, true);
  takeBool(values, "colAutoWidth", colAutoWidth);
  takeBool(values, "rowAutoHeight", rowAutoHeight);
  // Both limits are taken before they are compared, so the cut sees the new values: 500 with a
  // maximum of 200 becomes 200. If the map holds just one of them, it is compared with the other's
  // current setting.
  takeInt(values, "fetchSize", fetchSize);
  takeInt(values, "maxfetchSize", maxfetchSize);
  // A grid never fetches more than its maximum.
  if (fetchSize > maxfetchSize) fetchSize = maxfetchSize;
  takeText(values, "showJsonIcon", showJsonIcon, false);
  takeInt(values, "bufLen", bufLen);
  takeBool(values, "showConnWindow", showConnWindow);
  takeInt(values, "httpTimeout", httpTimeout);
  takeText(values, "MongoDBshellExe", MongoDBshellExe, true);
}
