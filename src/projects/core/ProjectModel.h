#pragma once

// The data of one migration project as its window edits it, without any
// widget: the general settings grid (one row per setting, some with child
// rows), the data-source grid, the data-target grid and the mapping tree.
// Each is a GridModel, which the window shows in its views.
//
// A setting row holds its value in column 1 as text ("True"/"False" for
// switches, decimal text for numbers) or no value at all (a Null cell).
// In the rules of the project file a cell is *empty* when it holds no value
// and *blank* when its trimmed text is empty.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/Variant.h"
#include "platform/grid/GridModel.h"

// Columns of the grids.
inline constexpr int tlGeneralCaption = 0;
inline constexpr int tlGeneralValue = 1;
inline constexpr int tlDSName = 0;
inline constexpr int tlDSJSON = 1;
inline constexpr int tlDTName = 0;
inline constexpr int tlDTTarget = 1;
inline constexpr int tlDTSaslPWD = 2;
inline constexpr int tlMapTarget = 0;
inline constexpr int tlMapSource = 1;
inline constexpr int tlMapType = 2;

// One row of the general grid.
struct TGeneralRowDef {
  const char* name;     // "vgGeneralProjectName"
  const char* caption;  // "Project Name"
  const char* parent;   // the parent row's name, or nullptr for a top row
};

// The rows of the general grid in display order.
const std::vector<TGeneralRowDef>& generalRowDefs();

class ProjectModel {
 public:
  // The grids with their columns and the general rows with the values a
  // newly created window holds ("Fetch Limit" 100, "Parallel Degree" 1,
  // "Bulk Insert Documents" 100, switches "False" but "Ignore NULLs?"
  // "True", the other numbers 0, texts empty).
  ProjectModel();
  ~ProjectModel();
  ProjectModel(const ProjectModel&) = delete;
  ProjectModel& operator=(const ProjectModel&) = delete;

  GridModel& general() const { return *FGeneral; }
  GridModel& ds() const { return *FDS; }
  GridModel& dt() const { return *FDT; }
  GridModel& map() const { return *FMap; }

  // The general row of a name; nullptr for an unknown name.
  GridRow* generalRow(const std::string& name) const;
  // The row's value as text; nothing when the row holds no value.
  std::optional<std::string> value(const std::string& name) const;
  // The row's text ("" when it holds no value), untrimmed.
  std::string text(const std::string& name) const;
  // The row's trimmed text.
  std::string trimmed(const std::string& name) const;
  void setValue(const std::string& name, const std::string& text);
  // Takes the row's value away.
  void clearValue(const std::string& name);
  void setRowVisible(const std::string& name, bool visible);
  bool rowVisible(const std::string& name) const;

  // The side's kind: the trimmed text of its Database Type row.
  std::string sourceDBType() const { return trimmed("vgGeneralSourceDBType"); }
  std::string targetDBType() const { return trimmed("vgGeneralTargetDBType"); }
  // True when the side's Connection Properties row holds a configured
  // connection: not empty, not blank and not "{}".
  bool sourceConfigured() const;
  bool targetConfigured() const;

 private:
  std::unique_ptr<GridModel> FGeneral, FDS, FDT, FMap;
  std::vector<std::pair<std::string, GridRow*>> FRows;
};

// Whether a cell holds no value (Null or unassigned).
bool cellEmpty(const Variant& cell);
// True when a connection text is configured: not blank and not "{}" once trimmed.
bool connectionConfigured(const std::optional<std::string>& text);
