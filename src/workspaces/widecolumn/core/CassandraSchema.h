#pragma once

// The Cassandra window's keyspace and column-family commands without a
// window: their checks and statements. Names read from the server's lists go
// into statements exactly as listed (quoted where CQL needs it); names the
// user types for new objects are taken in lower case and must be plain
// identifiers.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/thrift/CassandraTypes.h"

class TCassandraConnection;

// True for a name of letters, digits and "_" that starts with a letter.
bool isPlainCqlName(const std::string& name);

// The checks of "Create Keyspace", in order; empty text when it may run.
std::string createKeyspaceCheck(const std::string& name, const std::string& replication);
// "create keyspace <name> WITH replication = <replication> and durable_writes = true|false"
// (the name trimmed and in lower case, the replication text trimmed).
std::string createKeyspaceStatement(const std::string& name, const std::string& replication,
                                    bool durableWrites);
// "drop keyspace <keyspace>", the name as listed.
std::string dropKeyspaceStatement(const std::string& keyspace);
// "drop columnfamily <column family>", the name as listed.
std::string dropColumnFamilyStatement(const std::string& columnFamily);
// "truncate <keyspace>.<column family>", the names as listed.
std::string truncateStatement(const std::string& keyspace, const std::string& columnFamily);
// The checks of "Truncate Column Family"; empty text when it may run.
std::string truncateCheck(const std::string& keyspace, const std::string& columnFamily);

// A schema statement whose outcome is not known: its answer did not come and
// the schema could not be read back.
class ECassandraOutcomeUnknown : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Runs a schema statement by `run`; a refusal reaches the caller as it is. A
// statement whose answer did not come (a Cancel, a time-out, the connection
// lost, the server's own time-out) is settled by `done`, which reads the
// schema back: true is done; false raises "<Subject> was not <verb>
// (<why>)."; a read that fails, or no `done` (what a truncation did cannot
// be read), raises ECassandraOutcomeUnknown "Whether <subject> was <verb> is
// unknown (<why>)..." (an ECassandraOutcomeUnknown that `done` raises, having
// read something else, reaches the caller as it is). One whose connection had ended and could not open
// again (nothing sent) raises "<Subject> was not <verb> (<why>)." at once.
// `resume`, when given, runs before `done` reads back: a window lets its
// command wait on the server again there after the user cancelled the
// statement's wait (resumeServerWaits), so that the outcome is read rather
// than told as unknown.
void settleCassandraSchemaStatement(const std::function<void()>& run, const std::function<bool()>& done,
                                    const std::string& subject, const std::string& verb,
                                    const std::function<void()>& resume = {});
// The same after `prepare`, the calls the statement needs before it goes
// out (the keyspace's selection): one that fails in any way (refused, no
// answer, a Cancel) sent nothing of the statement, which raises
// "<Subject> was not <verb> (<why>)." at once.
void settleCassandraSchemaStatement(const std::function<void()>& prepare, const std::function<void()>& run,
                                    const std::function<bool()>& done, const std::string& subject,
                                    const std::string& verb, const std::function<void()>& resume = {});

// ---- Column-family designs -------------------------------------------------------

// One column of a design: its name, its full CQL type ("map<text,text>")
// and whether it belongs to the primary key.
struct TCassandraDesignColumn {
  std::string name, type;
  bool key = false;
};

// The options of a create design; an empty option is left out.
struct TCassandraTableOptions {
  std::string comment;
  std::optional<double> readRepairChance = 0.1;
  std::optional<double> dclocalReadRepairChance = 0.0;
  std::optional<double> gcGraceSeconds = 864000;
  std::optional<double> bloomFilterFpChance = 0.00075;
  std::string compaction = "{ 'class' : 'LeveledCompactionStrategy' } ";
  std::string compression;
  bool replicateOnWrite = true;
  std::string caching = "keys_only";
};

// The checks of Apply, in order: "Column family name is not specified.",
// "No columns configured for the column family.", "Primary key is not
// specified.", then the names (a new column family's name and the columns
// new to it must be plain names); empty text when it may run. `existing`
// holds the columns the column family has (an alter design), whose names
// are taken as listed.
std::string columnFamilyDesignCheck(const std::string& name,
                                    const std::vector<TCassandraDesignColumn>& columns,
                                    const std::vector<TCassandraDesignColumn>& existing = {});

// The statement of a create design: "create columnfamily <name> (<column
// type>, ... PRIMARY KEY ( <keys> ) ) WITH comment = '...' and
// read_repair_chance = ... and dclocal_read_repair_chance = ... and
// gc_grace_seconds = ... and bloom_filter_fp_chance = ...", then compaction
// and compression when given, and before major version 3 caching and
// replicate_on_write. Names and types in lower case, the comment a CQL
// string, numbers with a decimal point.
std::string createColumnFamilyStatement(const std::string& name,
                                        const std::vector<TCassandraDesignColumn>& columns,
                                        const TCassandraTableOptions& options, int majorVersion);

// The statements of an alter design, in order: the type changes of the
// columns kept ("... alter <name> type <type>"), the drops of the columns
// removed, the additions of the new columns ("... add <name> <type>"), each
// after "alter columnfamily <column family>".
std::vector<std::string> alterColumnFamilyStatements(const std::string& columnFamily,
                                                     const std::vector<TCassandraDesignColumn>& before,
                                                     const std::vector<TCassandraDesignColumn>& after);

// One statement of an alter design and the columns the column family has
// once it is applied (and those before it).
struct TCassandraAlterStep {
  std::string statement;
  std::vector<TCassandraDesignColumn> columns;
};
// The statements of alterColumnFamilyStatements, each with its columns.
std::vector<TCassandraAlterStep> alterColumnFamilySteps(const std::string& columnFamily,
                                                        const std::vector<TCassandraDesignColumn>& before,
                                                        const std::vector<TCassandraDesignColumn>& after);

// The column list of a design ("Manage Column Family"): the columns in
// order and, for an alter design, the columns as read.
class TCassandraDesign {
 public:
  bool alter = false;
  std::vector<TCassandraDesignColumn> columns;  // the list shown
  std::vector<TCassandraDesignColumn> before;   // an alter design's columns as read
  // Where an alter design's columns were read from, and the keyspace a new
  // design was opened in: its statements go there, whatever the window's
  // pickers show when it is applied.
  std::string keyspace, columnFamily;

  // The row of a name (letter case ignored), or -1.
  int find(const std::string& name) const;
  // "Add": the row of the same name, or a new last row, takes the name in
  // lower case, the type (for "map", "set" and "list" the collection text)
  // and the key mark; `row` is the row taken. The message when nothing may
  // change (in an alter design a key row is left as it is without one).
  std::string addOrUpdate(const std::string& name, const std::string& type, const std::string& collectionType,
                          bool primaryKey, int& row);
  // "Remove": the message when the row may not go, else empty text.
  std::string remove(int row);
  // Moves a row one place; false at the first (up) or last (down) row.
  bool moveUp(int row);
  bool moveDown(int row);

  // The types the column list's own type editor offers (no collections).
  static const std::vector<std::string>& inPlaceTypes();
  // Whether the column list may change a row's type in place: not for a
  // collection column, and in an alter design not for a key column.
  bool typeEditable(int row) const;
  // The type chosen in the column list; false (nothing changed) when the row
  // may not change there or the type is not one of inPlaceTypes.
  bool setType(int row, const std::string& type);

  // What this design's own statements may have left on the server when an
  // alteration stopped part-way: the columns after the statements applied,
  // and, where the answer of the next one was lost, after that one too.
  std::vector<std::vector<TCassandraDesignColumn>> leftByOwnStatements;
  // Whether the columns read from the server now are those the design was
  // read with, or those its own statements left (which the design then
  // takes as its columns as read): anything else is another client's change.
  bool readsAsBefore(const std::vector<TCassandraDesignColumn>& read);
};

// Applies an alter design: `prepare` (the keyspace's selection), then its
// statements in order through `run`, each settled as
// settleCassandraSchemaStatement settles one: a statement whose answer did
// not come is read back through `readColumns` (the column family's columns
// now; after `resume`), done when they are those the statement leaves, not
// done when they are those before it, else (or without `readColumns`) of
// unknown outcome. A statement read back as done that was not the last
// stops the alteration there. A failure after some statements were applied
// raises with its reason followed by "<N> of <M> statements of the
// alteration were applied (<the statements>); Apply sends the rest.", an
// ECassandraOutcomeUnknown where the outcome of the failing one is unknown;
// the design keeps what they left (leftByOwnStatements), so that it can be
// applied again.
void applyColumnFamilyAlteration(TCassandraDesign& design, const std::function<void()>& prepare,
                                 const std::function<void(const std::string&)>& run,
                                 const std::function<std::vector<TCassandraDesignColumn>()>& readColumns = {},
                                 const std::function<void()>& resume = {});

// Whether two reads of a column family's design hold the same columns (name,
// type and key mark), in any order: an alter design is applied only onto the
// columns it was read with.
bool sameColumnFamilyDesign(const std::vector<TCassandraDesignColumn>& a,
                            const std::vector<TCassandraDesignColumn>& b);

// The columns of a column family as the schema lists them (name, CQL type,
// key role), for an alter design.
std::vector<TCassandraDesignColumn> readColumnFamilyDesign(TCassandraConnection& conn,
                                                           const std::string& keyspace,
                                                           const std::string& columnFamily,
                                                           TConsistencyLevel level);
