/*
 * Sorts the program's arguments into a start plan and words the reason when a named file cannot be
 * used. planCommandLine settles no argument and one argument first, and treats everything else as
 * a batch call or a refusal. The caller's file test alone decides whether a path is accepted;
 * fileOpenRefusal then only supplies the text. The plan does not set batchMode, which is merely
 * defined here.
 */
#include "shell/core/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

bool batchMode = false;

namespace {

std::string lower(std::string s) {
  // The parameter is unsigned because tolower is undefined for negative values, which a plain char
  // above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::string batchCallCandidate(const std::vector<std::string>& args) {
  if (args.size() != 2) return {};
  std::string candidate;
  if (lower(args[0]) == "batchmode") candidate = args[1];
  if (lower(args[1]) == "batchmode") candidate = args[0];
  return candidate;
}

std::string fileOpenRefusal(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = path.empty() ? std::filesystem::file_status{}
                                                          : std::filesystem::status(path, ec);
  // A path that cannot be followed (a loop of links, a name too long, no
  // right to search a folder) says so: the file may well be there.
  if (!path.empty() && status.type() == std::filesystem::file_type::none && ec)
    return "Unable to open " + path + ": " + ec.message() + ".";
  // An empty path keeps a status of type none, which does not count as existing, so it ends here
  // too.
  if (path.empty() || !std::filesystem::exists(status)) return "Unable to find file " + path;
  if (std::filesystem::is_directory(status)) return "Unable to open " + path + ": it is a folder, not a file.";
  if (!std::filesystem::is_regular_file(status))
    return "Unable to open " + path + ": it is not a regular file (a named pipe, a device or a socket).";
  return {};
}

bool existingFile(const std::string& path) { return fileOpenRefusal(path).empty(); }

namespace {

// The refusal of a path the caller's test did not accept.
std::string refusalOf(const std::string& path) {
  // A caller's own test may turn down a path that opens well; the fallback keeps the message from
  // being empty.
  std::string why = fileOpenRefusal(path);
  return why.empty() ? "Unable to find file " + path : why;
}

}  // namespace

TCommandLinePlan planCommandLine(const std::vector<std::string>& args,
                                 const std::function<bool(const std::string&)>& fileExists) {
  TCommandLinePlan plan;
  if (args.empty()) return plan;
  if (args.size() == 1) {
    if (lower(args[0]) == "debug") {
      plan.debugLog = true;
    } else if (fileExists(args[0])) {
      plan.osFileName = args[0];
    } else {
      plan.notice = refusalOf(args[0]);
    }
    return plan;
  }
  // Refused holds unless the last branch below is reached; "batchmode" with an empty second
  // argument also gets the usage text.
  plan.start = TCommandLinePlan::Start::Refused;
  const std::string candidate = batchCallCandidate(args);
  if (candidate.empty()) {
    plan.error =
        "Invalid command line. Usage: rudoriveradivevaz [debug | <project file> | batchmode <project file>]";
  } else if (!fileExists(candidate)) {
    plan.error = refusalOf(candidate);
  } else {
    plan.start = TCommandLinePlan::Start::Batch;
    plan.osFileName = candidate;
  }
  return plan;
}
