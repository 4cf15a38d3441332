#pragma once

// The Oracle dictionary views of the SQLite test driver, for the tables and
// views a test database holds:
//   "user_tables" (table_name), "user_views" (view_name),
//   "user_tab_cols" (table_name, column_name, column_id from 1, data_type:
//     the declared type in upper case without its size, "TIMESTAMP(n)" kept
//     whole as Oracle shows it, nullable "N" for a NOT NULL column else "Y"),
//   "user_constraints" (constraint_name, constraint_type "P" or "R",
//     table_name, r_constraint_name: the primary key a foreign key references),
//   "user_cons_columns" (constraint_name, table_name, column_name, position).
// Constraints come from the table-level clauses "constraint NAME primary key
// (cols)" and "constraint NAME foreign key (cols) references TABLE [(cols)]"
// of the CREATE TABLE text; a primary key declared without a name gets
// "SYS_PK_" and the table name. Names are kept as they were written (quoted
// names without their quotes).

struct sqlite3;

// Creates the views once per connection and rewrites the constraint tables
// from the current schema. Raises EOraError on failure.
void refreshOraDictionary(sqlite3* db);
