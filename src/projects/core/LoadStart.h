#pragma once

// The window-free rules of a load start: the settings a run reads from the
// project, the project checks, the data sources the mapping names, the
// ORDER BY rule of parallel Oracle loads, the run lists in the form the
// workers read them, the log lines of the root data sources and the
// progress maximum. The project window calls them in the start's order.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "projects/core/LoadLists.h"

class ProjectModel;

// What a run reads from the general grid (texts trimmed, switches "True",
// numbers truncated).
struct TLoadSettings {
  std::string srcKind, trgKind;
  std::string srcConn, trgConn;  // empty when unset, blank or "{}"
  std::int64_t degree = 1;
  std::int64_t fetchLimit = 0;
  std::int64_t bulkCnt = 0;  // the bulk row for a MongoDB target, else 0
  bool ignoreNulls = false;
  bool nestedPLSQL = false;
  bool skipCount = false;
  std::string logFile, discFile;  // empty: no such file
  std::int64_t loadNum = 0, discNum = 0, skipNum = 0;
};
TLoadSettings readLoadSettings(const ProjectModel& project);

// The connectivity test of a side: an error text, empty on success.
using TLoadConnectionTest = std::function<std::string(const std::string& kind, const std::string& description)>;

// The project checks of a start, in order; the message of the first that
// fails, or empty when the project may start.
std::string checkLoadProject(const ProjectModel& project, const TLoadConnectionTest& test);

// A log or discard file that is a file the run itself reads or writes (a
// side's JSON file, the project file, the other of the two) would be
// overwritten or grown before anything is read: the message for the first
// such file, or empty. Names that differ but reach the same file count.
std::string checkRunFiles(const TLoadSettings& settings, const std::string& projectFile);

// The first data source named by the mapping (a top-level source, or the
// source of a data-source attribute below it, depth first) that has no
// query; its whole source text, or empty when every one has a query.
std::string undefinedMappedDataSource(const ProjectModel& project);
// The message of that check: "Data source "<name>" is not found or not defined.", or empty.
std::string checkMappedDataSources(const ProjectModel& project);

// True when the SQL text has an ORDER BY at its outer level: words in
// strings, quoted names, comments and parentheses do not count.
bool hasOrderBy(const std::string& sql);
// For a parallel Oracle load: the message for the first root data source
// whose query has no outer ORDER BY, or empty.
std::string checkOrderBy(const ProjectModel& project);

// The run lists the workers read, from the project's list documents
// ("datasourcelist", "datatargetlist", "datamaplist").
TLoadRunLists runListsFromJson(const nlohmann::ordered_json& dataSources, const nlohmann::ordered_json& dataTargets,
                               const nlohmann::ordered_json& mapList);

// The log lines of the root data sources (those a top-level mapping entry
// names), in list order.
std::vector<std::string> rootDataSourceLines(const TLoadRunLists& lists, const TLoadSettings& settings);

// The progress maximum: the counts of the data sources the top-level entries
// name, summed per entry (a file's size for a JSON-file source).
std::int64_t progressMaximum(const TLoadRunLists& lists);
