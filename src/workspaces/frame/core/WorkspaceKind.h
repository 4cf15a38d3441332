#pragma once

// What differs between the four workspace windows (Cassandra, HBase,
// Couchbase, CouchDB) as far as their common frame goes. Each window hands
// the frame one of these tables; the frame holds everything else.

#include <string>
#include <utility>
#include <vector>

enum class TSourceStyler { SQL, JavaScript };

struct TWorkspaceKind {
  std::string className;          // "TfrmCassView", ...
  std::string headerPrefix;       // caption prefix of the header panel, "Cassandra ::"
  std::string rowLimitLabel;      // "Fetch Row Limit" or "Fetch Document Limit"
  std::string sourceEditorName;   // "mCQL" or "mQuery"
  TSourceStyler styler = TSourceStyler::JavaScript;
  std::string sourceText;         // the source editor's initial text
  std::string runHint;            // hint of the Execute button
  // The query file dialogs.
  std::string saveQueryName, saveQueryTitle, saveQueryFilter;
  std::string openQueryName, openQueryTitle, openQueryFilter;
  std::string queryExtension;
  std::string templateFile;       // below the data folder, "templates/cassandra.tpl"
  std::string placementKey;       // settings group of the window's placement, "cass"
  std::string nothingSelected;    // message when no target is selected
  bool protectKeyColumns = false;               // Clear leaves columns captioned with "(*)" alone
  std::vector<std::string> protectedColumns;    // ... and columns of these captions (letter case ignored)
  std::string keyColumn;  // Clear leaves this column (letter case ignored) of a stored row alone: its key
  bool booleanDefaults = true;    // a new row's "(boolean)" columns start as "False"
  bool targetCheckOnBothPages = false;  // the row commands check the target on the query page too
  std::vector<std::string> dataSourceKeys;
  std::string exportHeader;       // header of the JSON export pop-up
  // The creation pop-ups: object name and caption.
  std::vector<std::pair<std::string, std::string>> creationPopups;
  // Binary columns are told by a caption holding "(blob)" (Cassandra); the
  // other windows look at the value (isBinaryValue).
  bool binaryByCaption = false;
  // Add leaves read-only columns read-only (CouchDB's "_id", "_rev", "key").
  bool addKeepsReadOnly = false;
};

const TWorkspaceKind& cassandraWorkspaceKind();
const TWorkspaceKind& hbaseWorkspaceKind();
const TWorkspaceKind& couchbaseWorkspaceKind();
const TWorkspaceKind& couchdbWorkspaceKind();

// A file dialog filter of the form "Text Files (*.txt)|*.txt|All Files
// (*.*)|*.*" as the dialogs take it: "Text Files (*.txt);;All Files (*.*)".
std::string dialogFilter(const std::string& filter);

// Whether Clear leaves the cells of a column alone.
bool isProtectedColumn(const TWorkspaceKind& kind, const std::string& caption);
