/*
 * Sets up the four grids of a project and reaches the settings by row name. The constructor turns
 * the row table into grid rows and records each one in FRows as a name and a plain pointer. The
 * accessors by name look the row up there, and all but generalRow throw for a name the table does
 * not have. The three other grids get their columns here and no rows; callers work on them through
 * ds(), dt() and map().
 */
#include "projects/core/ProjectModel.h"

#include <stdexcept>

#include "access/bson/DocumentConversions.h"
#include "shell/core/CellTyping.h"

const std::vector<TGeneralRowDef>& generalRowDefs() {
  // A parent must stand above its children: the constructor looks the parent up among the rows
  // added so far, and a child listed earlier would become a top row.
  static const std::vector<TGeneralRowDef> rows = {
      {"vgGeneralProjectName", "Project Name", nullptr},
      {"vgGeneralSourceDB", "Source Database", nullptr},
      {"vgGeneralSourceDBType", "Database Type", "vgGeneralSourceDB"},
      {"vgGeneralSourceConn", "Connection Properties", "vgGeneralSourceDB"},
      {"vgGeneralTargetDB", "Target Database", nullptr},
      {"vgGeneralTargetDBType", "Database Type", "vgGeneralTargetDB"},
      {"vgGeneralTargetConn", "Connection Properties", "vgGeneralTargetDB"},
      {"vgGeneralSourceFetchLimit", "Fetch Limit", nullptr},
      {"vgGeneralTargetDegree", "Parallel Degree", nullptr},
      {"vgGeneralBulkInsert", "Bulk Insert Documents", nullptr},
      {"vgGeneralNestedPLSQL", "Use PL/SQL for Nested Data Sources", nullptr},
      {"vgGeneralSkipCount", "Skip Data Source Rows Counting Step (Oracle)", nullptr},
      {"vgGeneralLoadNum", "Rows/Documents To Load", nullptr},
      {"vgGeneralIgnoreNulls", "Ignore NULLs?", nullptr},
      {"vgGeneralDiscNum", "Stop When Rows/Documents Discarded", nullptr},
      {"vgGeneralSkipNum", "Stop When Rows/Documents Skipped", nullptr},
      {"vgGeneralLogFile", "Log File", nullptr},
      {"vgGeneralDiscFile", "Discard File", nullptr},
      {"vgGeneralProjectComment", "Description", nullptr},
  };
  return rows;
}

bool cellEmpty(const Variant& cell) { return cell.isNull() || cell.isEmpty(); }

// The trim comes before the comparison, so " {} " counts as not configured, like a row without a
// value.
bool connectionConfigured(const std::optional<std::string>& text) {
  if (!text) return false;
  const std::string t = detail::trimText(*text);
  return !t.empty() && t != "{}";
}

ProjectModel::ProjectModel()
    : FGeneral(std::make_unique<GridModel>()),
      FDS(std::make_unique<GridModel>()),
      FDT(std::make_unique<GridModel>()),
      FMap(std::make_unique<GridModel>()) {
  FGeneral->addColumn("Setting");
  FGeneral->addColumn("Value");
  FGeneral->setColumnReadOnly(tlGeneralCaption, true);
  for (const TGeneralRowDef& def : generalRowDefs()) {
    GridRow* parent = def.parent ? generalRow(def.parent) : nullptr;
    GridRow* row = FGeneral->addRow(parent);
    FGeneral->setValue(row, tlGeneralCaption, Variant(std::string(def.caption)));
    FGeneral->setValue(row, tlGeneralValue, Variant::Null());
    // Recorded at once, so that the children further down the table find their parent.
    FRows.emplace_back(def.name, row);
  }
  // These calls need the finished FRows, hence their place after the loop. Rows not named here
  // keep the Null set above.
  setValue("vgGeneralSourceFetchLimit", "100");
  setValue("vgGeneralTargetDegree", "1");
  setValue("vgGeneralBulkInsert", "100");
  setValue("vgGeneralNestedPLSQL", "False");
  setValue("vgGeneralSkipCount", "False");
  setValue("vgGeneralLoadNum", "0");
  setValue("vgGeneralIgnoreNulls", "True");
  setValue("vgGeneralDiscNum", "0");
  setValue("vgGeneralSkipNum", "0");

  FDS->addColumn("Data Source Name");
  FDS->addColumn("Configure Data Source");
  FDT->addColumn("Data Target Name");
  FDT->addColumn("Target Object");
  FDT->addColumn("Bucket SASL Password");
  // The hidden column still takes index 2, so its cells are reached through tlDTSaslPWD whether it
  // shows or not.
  FDT->setColumnVisible(tlDTSaslPWD, false);
  FMap->addColumn("Target Object/Attribute");
  FMap->addColumn("Source Object/Attribute");
  FMap->addColumn("Target Type");
}

ProjectModel::~ProjectModel() = default;

GridRow* ProjectModel::generalRow(const std::string& name) const {
  for (const auto& [n, row] : FRows)
    if (n == name) return row;
  return nullptr;
}

namespace {

// Turns an unknown name into an exception, so that the accessors can use the row without a null
// check. A name used with them must be in generalRowDefs().
GridRow* requireRow(const ProjectModel& m, const std::string& name) {
  GridRow* row = m.generalRow(name);
  if (!row) throw std::logic_error("no general row " + name);
  return row;
}

}  // namespace

// Keeps "no value" apart from a text: callers that need the difference use this, the others text()
// or trimmed(), where both become a string.
std::optional<std::string> ProjectModel::value(const std::string& name) const {
  const Variant& v = requireRow(*this, name)->value(tlGeneralValue);
  if (cellEmpty(v)) return std::nullopt;
  return cellTextOf(v);
}

std::string ProjectModel::text(const std::string& name) const { return value(name).value_or(std::string()); }

std::string ProjectModel::trimmed(const std::string& name) const { return detail::trimText(text(name)); }

void ProjectModel::setValue(const std::string& name, const std::string& text) {
  FGeneral->setValue(requireRow(*this, name), tlGeneralValue, Variant(text));
}

// Stores Null and not "", so that value() returns nothing afterwards.
void ProjectModel::clearValue(const std::string& name) {
  FGeneral->setValue(requireRow(*this, name), tlGeneralValue, Variant::Null());
}

void ProjectModel::setRowVisible(const std::string& name, bool visible) {
  FGeneral->setRowVisible(requireRow(*this, name), visible);
}

bool ProjectModel::rowVisible(const std::string& name) const { return requireRow(*this, name)->isVisible(); }

bool ProjectModel::sourceConfigured() const { return connectionConfigured(value("vgGeneralSourceConn")); }

bool ProjectModel::targetConfigured() const { return connectionConfigured(value("vgGeneralTargetConn")); }
