#pragma once

// What a Cassandra cell holds as the windows show and write it, and whether
// two cells hold the same value: shared by the Cassandra window and the
// read back of a row write (RowReadBack.h). No state; any thread.

#include <string>

#include "access/bson/TextEncoding.h"
#include "access/bson/Variant.h"
#include "access/thrift/CassandraTypes.h"

// The cell a column's value gives a grid: doubles, floats and timestamps as
// their stored value, texts and blobs as read, any other value as its display
// text. What a load shows, and what a post compares the stored row with.
Variant cassandraCellValue(const cassandra::Column& column, const std::string& cqlType,
                           TTextEncoding encoding, int fieldWidth);
// The bytes a cell's value gives a column of the CQL type, as a post writes
// them: a collection's from its text, a cleared cell none.
std::string cassandraCellBytes(const Variant& value, const std::string& cqlType, TTextEncoding encoding,
                               int fieldWidth);
// Whether two cells of a column hold the same value: the same bytes for the
// column's type (cassandraCellBytes), else, where a value gives none, the
// same cell. How a read back compares what a row holds with what was read
// or written: a set or map as the server keeps it (each element or key once,
// in any order).
bool sameCassandraCell(const Variant& a, const Variant& b, const std::string& cqlType, TTextEncoding encoding,
                       int fieldWidth);
