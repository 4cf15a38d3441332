/*
 * Reads a run's settings out of the project grids and decides whether a load may start, then turns
 * the project's list documents into the lists the workers read. The start checks return a message
 * for the first rule that fails and an empty text when all hold, so a caller runs them in turn and
 * stops at the first non-empty answer. They only read the project. The functions that follow them
 * work on the finished run lists, not on the grids, and match mapping entries to data sources by
 * name key.
 */
#include "projects/core/LoadStart.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "access/bson/DocumentConversions.h"
#include "access/connect/ConnectCommon.h"
#include "projects/core/MappingFields.h"
#include "projects/core/NestedOracleQuery.h"
#include "projects/core/ProjectConnections.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/ProjectModel.h"
#include "shell/core/CellTyping.h"

using json = nlohmann::ordered_json;
using connect_detail::lower;

namespace {

// An unset cell and a cell of blanks both give an empty text, so callers test for a missing value
// with empty() alone.
std::string cellText(const GridRow* row, int column) {
  const Variant& cell = row->value(column);
  return cellEmpty(cell) ? std::string() : detail::trimText(cellTextOf(cell));
}

// Both matches of mapping entries against data sources below go through this key comparison.
// Comparing the raw texts in one of them would let the log lines and the progress maximum disagree
// about which source an entry names.
bool sameName(const std::string& a, const std::string& b) { return listNameKey(a) == listNameKey(b); }

// The first direct attribute of a top-level node, nodes in tree order,
// whose target passes `marks` and whose source is unset or blank.
std::string unmappedAttribute(const ProjectModel& project, const std::function<bool(const std::string&)>& marks) {
  const GridModel& map = project.map();
  for (int i = 0; i < map.topRowCount(); ++i) {
    const GridRow* node = map.topRow(i);
    for (int c = 0; c < node->childCount(); ++c) {
      const GridRow* attr = node->child(c);
      const std::string target = cellText(attr, tlMapTarget);
      // `marks` is asked first and also gets blank targets, so a predicate must cope with an empty
      // text. A hit returns the target as trimmed, which ends up in the message.
      if (marks(target) && cellText(attr, tlMapSource).empty()) return target;
    }
  }
  return {};
}

// Judges the node's own source before its children, so the outermost undefined name is the one
// reported. A node with a blank source ends the search of its branch at once.
std::string scanNode(const ProjectModel& project, const GridRow* node) {
  const std::string source = cellText(node, tlMapSource);
  if (source.empty()) return {};
  if (getDataSourceQuery(project, source).empty()) return source;
  for (int c = 0; c < node->childCount(); ++c) {
    const GridRow* child = node->child(c);
    const std::string type = cellText(child, tlMapType);
    // Only these two types carry a data source name in their source cell and can have more of them
    // below. A plain attribute's source names a field, and looking that up as a data source would
    // report it as undefined.
    if (type != "Data Source (JSON List)" && type != "Data Source (JSON Object)") continue;
    const std::string found = scanNode(project, child);
    if (!found.empty()) return found;
  }
  return {};
}

// A string comes back as it is, because dump() would put quotes around it. Other values come back
// as their JSON text: 5 gives "5" and an object its braces and members. A missing key and null
// both give an empty text.
std::string jsonText(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The cast drops the fraction that std::to_string would print for a double: 1500.0 gives "1500",
// not "1500.000000".
std::string countText(double count) { return std::to_string(static_cast<std::int64_t>(count)); }

// Whether two names reach the same file: the same file when both exist,
// else the same path once made absolute and resolved as far as it exists.
// A device (/dev/null for both files) is no file a run could damage.
bool sameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  // An unset name stands for no file, so it clashes with nothing, not even with another unset
  // name.
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  for (const std::string& name : {a, b}) {
    const fs::file_status status = fs::status(name, ec);
    // Directories are caught here as well as devices. A name that does not exist yet passes on to
    // the comparisons below.
    if (fs::exists(status) && !fs::is_regular_file(status)) return false;
  }
  // Finds links too: two names of one file can have quite different paths. It gives no match when
  // the files do not exist, which leaves the decision to the paths.
  if (fs::equivalent(a, b, ec) && !ec) return true;
  std::error_code ea, eb;
  // Log and discard files often do not exist before the run, so the paths are resolved as far as
  // they can be and normalized after that. In one working directory "./run.log" and "run.log" then
  // compare equal.
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  return !ea && !eb && pa == pb;
}

// A JSON-file side's path as the workers open it.
std::string sideFile(const std::string& kind, std::string connection) {
  // For the other kinds the connection is no file path. The empty result matches nothing in
  // sameFile.
  if (kind != "JSON File") return {};
  // Quotes go wherever they stand: a connection of "in.json" with its quotes becomes in.json. Left
  // in, they would make the path differ from the same file named without them.
  std::erase(connection, '"');
  return connection;
}

}  // namespace

std::string checkRunFiles(const TLoadSettings& s, const std::string& projectFile) {
  const std::string source = sideFile(s.srcKind, s.srcConn), target = sideFile(s.trgKind, s.trgConn);
  const auto clash = [&](const std::string& file, const char* kind, bool againstLog) -> std::string {
    const std::string opening = std::string("Unable to open ") + kind + " file " + file + ": it is ";
    if (sameFile(file, source)) return opening + "the source file of the load.";
    if (sameFile(file, target)) return opening + "the target file of the load.";
    if (sameFile(file, projectFile)) return opening + "the project file.";
    if (againstLog && sameFile(file, s.logFile)) return opening + "the log file.";
    return {};
  };
  // The log file is not held against itself, since that would match whenever it is set. The pair
  // of log and discard file is tested once, from the discard side.
  if (std::string m = clash(s.logFile, "log", false); !m.empty()) return m;
  return clash(s.discFile, "discard", true);
}

TLoadSettings readLoadSettings(const ProjectModel& p) {
  TLoadSettings s;
  s.srcKind = p.sourceDBType();
  s.trgKind = p.targetDBType();
  s.srcConn = sideConnection(p, sourceSide());
  s.trgConn = sideConnection(p, targetSide());
  s.degree = projectRowInteger(p, "vgGeneralTargetDegree", 0);
  s.fetchLimit = projectRowInteger(p, "vgGeneralSourceFetchLimit", 0);
  // A bulk size still in the project after a change of target kind has no effect on the run,
  // because other targets get 0.
  s.bulkCnt = s.trgKind == "MongoDB" ? projectRowInteger(p, "vgGeneralBulkInsert", 0) : 0;
  // A switch is on only for exactly "True"; an unset row, "true" or "1" leaves it off.
  s.ignoreNulls = p.trimmed("vgGeneralIgnoreNulls") == "True";
  s.nestedPLSQL = p.trimmed("vgGeneralNestedPLSQL") == "True";
  s.skipCount = p.trimmed("vgGeneralSkipCount") == "True";
  s.logFile = p.trimmed("vgGeneralLogFile");
  s.discFile = p.trimmed("vgGeneralDiscFile");
  s.loadNum = projectRowInteger(p, "vgGeneralLoadNum", 0);
  s.discNum = projectRowInteger(p, "vgGeneralDiscNum", 0);
  s.skipNum = projectRowInteger(p, "vgGeneralSkipNum", 0);
  return s;
}

// The order matters to the user and to the cost. Kinds and connection texts are settled before
// `test` is called, so it gets supported kinds and non-empty descriptions, and the lists and the
// mapping are looked at only once both sides answer.
std::string checkLoadProject(const ProjectModel& project, const TLoadConnectionTest& test) {
  const TLoadSettings s = readLoadSettings(project);
  const std::string json = "JSON File";
  if (s.srcKind.empty()) return "Source database type not defined.";
  if (s.trgKind.empty()) return "Target database type not defined.";
  if (s.srcKind == json && s.trgKind == json) return "Source and target cannot have type \"JSON File\".";
  if ((s.srcKind == json || s.trgKind == json) && s.degree > 1)
    return "Parallel processing is not yet supported for sources or targets with type \"JSON File\".";
  const auto& kinds = projectDBTypes();
  auto supported = [&](const std::string& kind) {
    for (const std::string& k : kinds)
      if (k == kind) return true;
    return false;
  };
  if (!supported(s.srcKind)) return "Source database type is not supported.";
  if (!supported(s.trgKind)) return "Target database type is not supported.";
  if (s.srcConn.empty()) return "Source database connection not configured.";
  if (s.trgConn.empty()) return "Target database connection not configured.";
  // An empty function skips the connectivity tests. A source that fails returns before the target
  // is tried.
  if (test) {
    if (std::string e = test(s.srcKind, s.srcConn); !e.empty()) return "Unable to connect to source database: " + e;
    if (std::string e = test(s.trgKind, s.trgConn); !e.empty()) return "Unable to connect to target database: " + e;
  }
  // A JSON-file side needs no rows in its list, as the connection already names the file.
  if (s.srcKind != json && project.ds().topRowCount() == 0) return "No data sources defined.";
  if (s.trgKind != json && project.dt().topRowCount() == 0) return "No data targets defined.";
  // The run finds its data sources and targets by name: a name two rows
  // share would give the run one of them, not the one meant.
  if (std::string shared = checkSharedListNames(project); !shared.empty()) return shared;
  const GridModel& map = project.map();
  if (map.topRowCount() == 0) return "No data mapping defined.";
  for (int i = 0; i < map.topRowCount(); ++i) {
    const std::string target = cellText(map.topRow(i), tlMapTarget);
    if (!target.empty() && !isDataTargetName(project, target)) return "Unable to find data target: " + target;
  }
  if (std::string t = unmappedAttribute(project, [](const std::string& target) {
        return target.find("(*)") != std::string::npos;
      });
      !t.empty())
    return "Required data field is not mapped: " + t;
  // The row key is looked for anywhere in the target name, in any case, so "RowKey" and
  // "cf:rowkey" both count. Couchbase below wants the whole name: "ID" counts and "order_id" does
  // not.
  if (s.trgKind == "HBase") {
    if (std::string t = unmappedAttribute(project, [](const std::string& target) {
          return lower(target).find("rowkey") != std::string::npos;
        });
        !t.empty())
      return "Row key field is not mapped: " + t;
  }
  if (s.trgKind == "Couchbase") {
    if (std::string t = unmappedAttribute(project, [](const std::string& target) { return lower(target) == "id"; });
        !t.empty())
      return "ID field is not mapped: " + t;
  }
  return {};
}

std::string undefinedMappedDataSource(const ProjectModel& project) {
  const GridModel& map = project.map();
  for (int i = 0; i < map.topRowCount(); ++i) {
    const std::string found = scanNode(project, map.topRow(i));
    if (!found.empty()) return found;
  }
  return {};
}

std::string checkMappedDataSources(const ProjectModel& project) {
  const std::string name = undefinedMappedDataSource(project);
  return name.empty() ? std::string() : "Data source \"" + name + "\" is not found or not defined.";
}

bool hasOrderBy(const std::string& sql) {
  const std::size_t n = sql.size();
  int depth = 0;
  bool afterOrder = false;  // the last word at the outer level was "order"
  std::size_t i = 0;
  // Bytes from 0x80 up count as word characters so that a UTF-8 name stays in one piece, and '$'
  // and '#' keep "order#" from being read as "order". The casts are needed because the character
  // functions do not accept a negative char.
  auto wordChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {  // string or quoted name; a doubled quote stays inside
      std::size_t j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // For 'it''s' the doubled quote is stepped over and j stops at the last one. Without a
      // closing quote j is n and i becomes n + 1, which ends the loop without another access.
      i = j + 1;
      afterOrder = false;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '(') {
      ++depth;
      ++i;
      afterOrder = false;
    } else if (c == ')') {
      // A stray ")" must not take the depth below 0, or an outer ORDER BY after it would be
      // missed.
      if (depth > 0) --depth;
      ++i;
      afterOrder = false;
    } else if (wordChar(c)) {
      std::size_t j = i;
      while (j < n && wordChar(sql[j])) ++j;
      const std::string word = lower(sql.substr(i, j - i));
      if (depth == 0) {
        if (afterOrder && word == "by") return true;
        // Any other outer word clears the flag, so the two words must follow each other: "order x
        // by" is no match.
        afterOrder = word == "order";
      }
      i = j;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      ++i;
      afterOrder = false;
    }
  }
  return false;
}

std::string checkOrderBy(const ProjectModel& project) {
  const GridModel& map = project.map();
  for (int i = 0; i < map.topRowCount(); ++i) {
    const std::string source = cellText(map.topRow(i), tlMapSource);
    if (source.empty()) continue;
    // A source without a query has an empty text here and would be reported as lacking ORDER BY.
    // Running checkMappedDataSources first gives the user the fitting message.
    if (!hasOrderBy(getDataSourceQuery(project, source)))
      return "Root data source \"" + source +
             "\" does not have ORDER BY clause. This clause is required for root data sources when parallel degree "
             "> 1 ";
  }
  return {};
}

TLoadRunLists runListsFromJson(const json& dataSources, const json& dataTargets, const json& mapList) {
  TLoadRunLists lists;
  for (const json& e : dataSources) {
    TLoadDataSource ds;
    ds.name = detail::trimText(jsonText(e, "name"));
    // The description stays a JSON value, null when absent, while a target's below becomes text.
    ds.datasource = e.contains("datasource") ? e["datasource"] : json();
    // A count that is missing or not a number becomes 0, which adds nothing to the progress
    // maximum.
    ds.count = e.contains("count") && e["count"].is_number() ? e["count"].get<double>() : 0;
    lists.dataSources.push_back(std::move(ds));
  }
  for (const json& e : dataTargets) {
    TLoadDataTarget dt;
    dt.name = detail::trimText(jsonText(e, "name"));
    dt.datatarget = jsonText(e, "datatarget");
    if (e.contains("saslpwd") && e["saslpwd"].is_string()) dt.saslpwd = e["saslpwd"].get<std::string>();
    lists.dataTargets.push_back(std::move(dt));
  }
  lists.mapEntries = mapEntriesFromJson(mapList);
  return lists;
}

std::vector<std::string> rootDataSourceLines(const TLoadRunLists& lists, const TLoadSettings& s) {
  std::vector<std::string> lines;
  const bool notCounted = s.srcKind == "Oracle" && s.skipCount;
  for (const TLoadDataSource& ds : lists.dataSources) {
    // A flag, not a line per match: a source that two entries name is logged once.
    bool root = false;
    for (const TLoadMapEntry& e : lists.mapEntries)
      if (e.source && sameName(*e.source, ds.name)) root = true;
    if (!root) continue;
    if (notCounted)
      lines.push_back("Root data source " + ds.name + " returns all table rows/documents (not counted)");
    else if (s.srcKind == "JSON File")
      lines.push_back("Root data source " + ds.name + " returns " + countText(ds.count) + " bytes.");
    else
      lines.push_back("Root data source " + ds.name + " returns " + countText(ds.count) + " rows/documents.");
  }
  return lines;
}

// A source counts once for each entry that names it, since each entry loads it again. Two entries
// on a source of 500 rows and one on a source of 200 give 1200.
std::int64_t progressMaximum(const TLoadRunLists& lists) {
  std::int64_t total = 0;
  for (const TLoadMapEntry& e : lists.mapEntries)
    for (const TLoadDataSource& ds : lists.dataSources)
      if (sameName(e.source.value_or(""), ds.name)) total += static_cast<std::int64_t>(ds.count);
  return total;
}
