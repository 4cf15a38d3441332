#pragma once

// What the mapping editor learns from the databases: the fields a data
// source offers (its query run far enough to see one row or document, or
// its table's columns), the attribute names a data target's object gives
// (its columns, or the members of a collection's first document), and the
// small lookups both use. Everything runs on the calling thread through the
// project's catalog connections; errors of a query, a protocol call or a
// view reply ("Error: ...") are raised to the caller.

#include <optional>
#include <string>
#include <vector>

#include "access/bson/BSONTypesFwd.h"
#include "projects/core/ProjectCatalogs.h"
#include "projects/core/ProjectModel.h"

class TOraQuery;

// True when a Data Targets row has a name that is not blank and equals the
// text as the load compares names (listNameKey).
bool isDataTargetName(const ProjectModel& project, const std::string& text);

// The index of the first item whose text contains the text, letter case
// ignored; -1 when none does or the text is empty.
int findFieldContaining(const std::vector<std::string>& list, const std::string& text);

// The current row of an open query as a document added to `document` (a new
// one when none is given): one member per result column (except the nested
// sources' "row_num"), named by the prefix and "." (when a prefix is given)
// and the column's name, typed by the column's data; then in export form
// with the ignore-nulls flag. A query that is not open adds nothing; one
// past its last row gives every column as null.
IBSONObject oracleRowToDocument(const std::string& prefix, TOraQuery* query, bool ignoreNulls,
                                IBSONObject document = {});

// The field names of one data source, by the source kind, without the data
// source's name in front (catalog columns keep their "(*)"):
//   Oracle: the result columns of its "query" (also when it returns no row);
//   MongoDB: the members of the first document its "query" finds in its
//     "database" and "collection" (the whole collection for an empty query);
//   Cassandra: the columns of its "keyspace" "." "columnfamily";
//   HBase: "rowkey" and the families of its "table";
//   CouchDB, Couchbase: the members of the first row of its view "query"
//     (first of a page of five) on its "database" or "bucket".
// A description that is no JSON object or has no members, a MongoDB query
// that is no JSON object, and an absent catalog connection give no fields.
// Nothing at all (not even an empty list) when the kind is "Couchbase" and
// the source connection description is no JSON object: the caller stops.
std::optional<std::vector<std::string>> dataSourceFields(const std::string& sourceKind,
                                                         const std::string& sourceConnection,
                                                         const std::string& dataSourceDescription,
                                                         TCatalogConnections& source);

// The attribute names a target object gives, by the target kind: Oracle,
// Cassandra and HBase their column catalogs, Couchbase the single "id",
// MongoDB the members of the collection's first document (in the database of
// the target connection's "database"; none for an empty collection).
struct TTargetAttributes {
  bool stop = false;  // a MongoDB target without its catalog connection or description
  std::optional<TCatalogList> names;  // nothing: the kind has no list (CouchDB)
};
TTargetAttributes targetAttributeNames(const std::string& targetKind, const std::string& targetConnection,
                                       const std::string& targetObject, TCatalogConnections& target);
