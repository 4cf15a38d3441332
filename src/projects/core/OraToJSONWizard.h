#pragma once

// The Oracle-to-JSON project wizard without its window: the connections it
// offers, the tree of chosen tables with their child tables (found through
// foreign keys in the Oracle user's dictionary views), and the builders of
// the project document it writes.
//
// The tree is a GridModel with one band "Project Tables List" and three
// columns: tlMapTable "Table" (a chosen table's name, or a child table's
// name with its foreign key in parentheses), and the hidden tlMapColumn1
// "Data Source" (the data-source name given while the project is built)
// and tlMapColumn2 (a child's foreign key constraint). A removed node stays
// in the tree, hidden; the builders skip hidden nodes and their descendants.
//
// Generated names count positions from 1 among all siblings, hidden ones
// included: a chosen table EMP first in the tree gives EMP1, a child table
// CHILD through FK_CHILD_PARENT first below its parent CHILD_FK_CHILD_PARENT_1.
//
// Table and column names from the dictionary are written into the generated
// queries as they are when they are plain upper-case Oracle identifiers, and
// as quoted identifiers otherwise (oraIdentifier).

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/grid/GridModel.h"
#include "shell/core/TConnListModel.h"

class TOraSession;

// Columns of the table tree.
inline constexpr int tlMapTable = 0;
inline constexpr int tlMapColumn1 = 1;
inline constexpr int tlMapColumn2 = 2;

// One connection the wizard offers: the item text and the parsed description.
struct TWizardConnection {
  std::string text;
  nlohmann::ordered_json description;
};

// The wizard's source and target lists from the connection list's rows, in
// the list's order: "Oracle" rows as sources ("user", "@", "database"),
// "MongoDB" rows as targets (kind, ": ", "host", ":", trimmed "port"),
// "CouchDB" and "Couchbase" rows as targets (the same, "@" and the trimmed
// "database"). Rows of other kinds and descriptions that are no JSON object
// are left out.
struct TWizardConnections {
  std::vector<TWizardConnection> sources;
  std::vector<TWizardConnection> targets;
};
TWizardConnections wizardConnections(const std::vector<TConnListRow>& rows);

// A session opened from an Oracle connection description: "user",
// "password", "database" as the server; the direct network mode when the
// server text holds ":". Raises EOraError when it cannot connect.
// `waiter`, when given, is the session's waiter from its connect on.
std::unique_ptr<TOraSession> openWizardSession(const nlohmann::ordered_json& description,
                                               std::function<bool(const std::function<void()>& call,
                                                                  const std::function<void()>& abort)>
                                                   waiter = {});

// The schema's table and view names, sorted.
std::vector<std::string> readWizardTableNames(TOraSession& session);

// The table name of a node's caption: the text before its first "(",
// trimmed; the whole text trimmed when there is none.
std::string tableNameFromCaption(const std::string& text);

// The target type of an Oracle "data_type": "FLOAT", "NUMBER" -> "Number";
// "DATE" -> "DateTime"; "BLOB", "CLOB", "LONG", "LONG RAW", "RAW", "NCLOB",
// "ANYDATA" -> "Binary"; anything else -> "String".
std::string oraTargetType(const std::string& dataType);

// A dictionary name as it stands in generated SQL: unchanged when it is a
// plain identifier (an upper-case letter, then upper-case letters, digits,
// "_", "$" or "#") that is no reserved word of Oracle SQL, otherwise in
// double quotes (a '"' in it doubled).
std::string oraIdentifier(const std::string& name);

// "Auto created by wizard on " and the current date and time in the short
// date and long time format.
std::string wizardProjectComment();

class TOraToJSONTables {
 public:
  TOraToJSONTables();
  TOraToJSONTables(const TOraToJSONTables&) = delete;
  TOraToJSONTables& operator=(const TOraToJSONTables&) = delete;

  GridModel& tree() const { return *FTree; }

  // Child tables nesting level, 0 (none) to 100.
  int nestingLevel = 1;

  // True when a top-level node, hidden ones included, has the table's name
  // (letter case ignored).
  bool isTableListed(const std::string& table) const;
  // Adds the selected tables (given in list order) from the last to the
  // first, each table not yet listed as a top-level node with its child
  // tables down to the nesting level. Returns the nodes added. When a read
  // raises (an error, a Cancel of its wait) no node is added.
  std::vector<GridRow*> addTables(TOraSession& session, const std::vector<std::string>& selected);
  // Adds below a node the tables whose foreign keys reference its table's
  // primary key, when depth is at most the nesting level, and theirs at
  // depth + 1.
  void addChildTables(TOraSession& session, GridRow* node, int depth);
  // Hides nodes (with their descendants).
  void hideNodes(const std::vector<GridRow*>& nodes);
  void clear();
  // True when some top-level node is shown.
  bool hasVisibleTable() const;

  // The data sources, depth first: each visible chosen table ("select * from"
  // the table), then its visible child tables (queries joined on the foreign
  // key) with theirs. Stores every name in tlMapColumn1.
  nlohmann::ordered_json buildWizardDataSources(TOraSession& session);
  void buildChildDataSources(TOraSession& session, nlohmann::ordered_json& list, GridRow* parent);
  // One data target per visible chosen table (after buildWizardDataSources).
  nlohmann::ordered_json buildWizardTargets() const;
  // One mapping entry per visible chosen table (after buildWizardDataSources).
  nlohmann::ordered_json buildWizardMap(TOraSession& session);
  // A node's columns, then its visible child tables as nested lists.
  nlohmann::ordered_json buildColumnMap(TOraSession& session, const GridRow* node);

  // The whole project document: the general members, both sides and the
  // three lists, built in the order data sources, targets, mapping.
  nlohmann::ordered_json buildWizardProject(TOraSession& session, const nlohmann::ordered_json& source,
                                            const nlohmann::ordered_json& target, const std::string& comment);

  // A node's table name as the dictionary gave it: a chosen table's caption,
  // a child table's caption without its " (<constraint>)". A name may hold
  // "(" or blanks at its ends; cutting the caption there would read another
  // table.
  std::string tableName(const GridRow* node) const;
  // The text of a node's cell, "" when it has none.
  std::string cell(const GridRow* node, int column) const;

 private:
  std::vector<GridRow*> appendChildTables(TOraSession& session, GridRow* node);
  // The mapping entry of a node: its data source as a nested list of its columns.
  nlohmann::ordered_json nestedListEntry(TOraSession& session, const GridRow* node);

  std::unique_ptr<GridModel> FTree;
};
