#include "shell/core/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

bool batchMode = false;

namespace {

std::string lower(std::string s) {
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

bool existingFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

TCommandLinePlan planCommandLine(const std::vector<std::string>& args,
                                 const std::function<bool(const std::string&)>& fileExists) {
  TCommandLinePlan plan;
  if (args.empty()) return plan;
  if (args.size() == 1) {
    if (lower(args[0]) == "debug") {
      plan.debugLog = true;
    } else if (fileExists(args[0])) {
      plan.osFileName = args[0];
    }
    return plan;
  }
  plan.start = TCommandLinePlan::Start::Refused;
  const std::string candidate = batchCallCandidate(args);
  if (candidate.empty()) {
    plan.error =
        "Invalid command line. Usage: rudoriveradivevaz [debug | <project file> | batchmode <project file>]";
  } else if (!fileExists(candidate)) {
    plan.error = "Unable to find file " + candidate;
  } else {
    plan.start = TCommandLinePlan::Start::Batch;
    plan.osFileName = candidate;
  }
  return plan;
}
