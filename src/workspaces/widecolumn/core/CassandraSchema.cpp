/*
 * Builds the CQL that creates, drops, truncates and alters keyspaces and column families, and
 * decides what became of a schema statement whose answer was lost. The check functions return the
 * first complaint as text, empty when there is none; the statement builders do not repeat those
 * checks. For an alteration, two column lists are turned into ordered steps, each carrying the
 * columns it leaves behind; these are run one by one and compared with the columns read back. The
 * design object holds the columns as read, the columns as edited, and the states its own
 * statements may have left, so that a failed alteration can later be told from a foreign change.
 */
#include "workspaces/widecolumn/core/CassandraSchema.h"

#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <cctype>

#include "access/bson/ReadableJsonLayout.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TextUtil.h"
#include "workspaces/widecolumn/core/CassandraView.h"

using rudo::thrift::detail::lower;
using rudo::thrift::detail::trim;

// "a_1" passes; "", "1a" and "_a" do not. The casts to unsigned char are needed because the
// character functions are undefined for negative values, which bytes above 127 can be.
bool isPlainCqlName(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// The name is judged trimmed, as createKeyspaceStatement also trims it, so " shop " is accepted
// and becomes shop.
std::string createKeyspaceCheck(const std::string& name, const std::string& replication) {
  const std::string n = trim(name);
  if (n.empty()) return "Keyspace name is not specified.";
  if (trim(replication).empty()) return "Replication strategy options are not specified.";
  if (!isPlainCqlName(n))
    return "Keyspace name may hold only letters, digits and underscores, and starts with a letter.";
  return {};
}

// The name goes in unquoted and in lower case, so "Shop" creates shop. The replication text is
// only trimmed, so it must already be a complete CQL map.
std::string createKeyspaceStatement(const std::string& name, const std::string& replication,
                                    bool durableWrites) {
  return "create keyspace " + lower(trim(name)) + " WITH replication = " + trim(replication) +
         (durableWrites ? " and durable_writes = true" : " and durable_writes = false");
}

std::string dropKeyspaceStatement(const std::string& keyspace) {
  return "drop keyspace " + cqlIdentifier(keyspace);
}

std::string dropColumnFamilyStatement(const std::string& columnFamily) {
  return "drop columnfamily " + cqlIdentifier(columnFamily);
}

std::string truncateStatement(const std::string& keyspace, const std::string& columnFamily) {
  return "truncate " + cqlIdentifier(keyspace) + "." + cqlIdentifier(columnFamily);
}

std::string truncateCheck(const std::string& keyspace, const std::string& columnFamily) {
  if (keyspace.empty()) return "Keyspace is not selected.";
  if (columnFamily.empty()) return "Column family is not selected.";
  if (isSystemKeyspace(keyspace)) return "Unable to truncate column family in system keyspace.";
  return {};
}

namespace {

// "<Subject> was not <verb> (<why>)."
[[noreturn]] void raiseNotDone(const std::string& subject, const std::string& verb, const std::string& why) {
  // The first letter is raised here because subjects start in lower case for use inside a
  // sentence: "the column family t" and "altered" give "The column family t was not altered
  // (...)."
  std::string text = subject + " was not " + verb + " (" + why + ").";
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  throw std::runtime_error(text);
}

}  // namespace

// A failure in prepare comes before the statement is sent, so even a lost connection there counts
// as "not done" and is never read back. That is why prepare stays outside the other overload,
// which would treat the same transport error as an open outcome.
void settleCassandraSchemaStatement(const std::function<void()>& prepare, const std::function<void()>& run,
                                    const std::function<bool()>& done, const std::string& subject,
                                    const std::string& verb, const std::function<void()>& resume) {
  if (prepare) {
    try {
      prepare();
    } catch (const std::exception& e) {
      raiseNotDone(subject, verb, e.what());
    }
  }
  settleCassandraSchemaStatement(run, done, subject, verb, resume);
}

// Returns normally when run succeeds or when done finds the statement applied. Otherwise it
// throws: the server's refusal unchanged, "was not" when that is known, or
// ECassandraOutcomeUnknown when it is not.
void settleCassandraSchemaStatement(const std::function<void()>& run, const std::function<bool()>& done,
                                    const std::string& subject, const std::string& verb,
                                    const std::function<void()>& resume) {
  try {
    run();
  } catch (const std::exception& e) {
    using apache::thrift::transport::TTransportException;
    // A refusal is told as it is; no answer, or the server's own time-out,
    // may have left the statement done.
    const auto* transport = dynamic_cast<const TTransportException*>(&e);
    // The bare throw keeps the refusal's own type and text for the caller.
    if (!transport && !dynamic_cast<const cassandra::TimedOutException*>(&e)) throw;
    const std::string why = e.what();
    // raiseNotDone always throws, so control does not pass beyond a call of this lambda, although
    // its form does not show it.
    const auto notDone = [&] { raiseNotDone(subject, verb, why); };
    // A connection that had ended (and could not open again) sent nothing.
    if (transport && transport->getType() == TTransportException::NOT_OPEN) notDone();
    if (done) {
      // After a Cancel the read back waits on the server again, with its
      // own progress and Cancel.
      if (resume) resume();
      bool doneNow = false;
      try {
        doneNow = done();
      } catch (const ECassandraOutcomeUnknown&) {
        // Read back, and found neither done nor not done: told as `done` says.
        throw;
      } catch (const std::exception&) {
        // A failed read back proves nothing about the statement, so the outcome stays unknown; the
        // text gives the first error, not that of the read.
        throw ECassandraOutcomeUnknown("Whether " + subject + " was " + verb + " is unknown (" + why +
                                       "); it could not be read back.");
      }
      if (doneNow) return;
      notDone();
    }
    throw ECassandraOutcomeUnknown("Whether " + subject + " was " + verb + " is unknown (" + why + ").");
  }
}

// ---- Column-family designs -------------------------------------------------------

namespace {

// Compares names without letter case. The pointer refers into the given list and is valid only
// while that list is unchanged; null means no such column.
const TCassandraDesignColumn* findColumn(const std::vector<TCassandraDesignColumn>& list,
                                         const std::string& name) {
  for (const auto& c : list)
    if (lower(c.name) == lower(name)) return &c;
  return nullptr;
}

// A quote inside a CQL string is written twice: it's becomes 'it''s'.
std::string cqlString(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

// An empty existing list means a new column family, whose own name must then be plain. Columns
// already in the table are exempt from the name rule, since they may have been created with quoted
// names; only added ones must meet it.
std::string columnFamilyDesignCheck(const std::string& name,
                                    const std::vector<TCassandraDesignColumn>& columns,
                                    const std::vector<TCassandraDesignColumn>& existing) {
  if (trim(name).empty()) return "Column family name is not specified.";
  if (columns.empty()) return "No columns configured for the column family.";
  bool key = false;
  for (const auto& c : columns) key = key || c.key;
  if (!key) return "Primary key is not specified.";
  const std::string plain = "may hold only letters, digits and underscores, and starts with a letter.";
  if (existing.empty() && !isPlainCqlName(trim(name))) return "Column family name " + plain;
  for (const auto& c : columns)
    if (!findColumn(existing, c.name) && !isPlainCqlName(trim(c.name)))
      return "Column name " + c.name + " " + plain;
  return {};
}

// Needs at least one key column, as columnFamilyDesignCheck demands, or the PRIMARY KEY list would
// be empty. Key columns id and day give "PRIMARY KEY ( id,day )", where CQL takes the first as the
// partition key and the rest as clustering columns, so the order of the list matters.
std::string createColumnFamilyStatement(const std::string& name,
                                        const std::vector<TCassandraDesignColumn>& columns,
                                        const TCassandraTableOptions& options, int majorVersion) {
  std::string s = "create columnfamily " + lower(trim(name)) + " (";
  std::string keys;
  for (const auto& c : columns) {
    // Every column ends with a comma, the last one too, because the PRIMARY KEY clause always
    // follows.
    s += lower(trim(c.name)) + " " + lower(trim(c.type)) + ",";
    if (!c.key) continue;
    if (!keys.empty()) keys += ',';
    keys += lower(trim(c.name));
  }
  s += " PRIMARY KEY ( " + keys + " ) ) WITH ";
  // The comment is always present, even when empty, so WITH is never left without an option.
  std::vector<std::string> parts = {"comment = " + cqlString(options.comment)};
  auto number = [&](const char* option, const std::optional<double>& value) {
    // An option without a value is left out, which leaves the choice to the server's default.
    if (value) parts.push_back(std::string(option) + " = " + generalNumberText(*value));
  };
  number("read_repair_chance", options.readRepairChance);
  number("dclocal_read_repair_chance", options.dclocalReadRepairChance);
  number("gc_grace_seconds", options.gcGraceSeconds);
  number("bloom_filter_fp_chance", options.bloomFilterFpChance);
  if (!trim(options.compaction).empty()) parts.push_back("compaction = " + trim(options.compaction));
  if (!trim(options.compression).empty()) parts.push_back("compression = " + trim(options.compression));
  // These two are sent only to servers before version 3: later ones take caching as a map, not a
  // string, and no longer know replicate_on_write.
  if (majorVersion < 3) {
    if (!trim(options.caching).empty()) parts.push_back("caching = " + cqlString(trim(options.caching)));
    parts.push_back(std::string("replicate_on_write = ") + (options.replicateOnWrite ? "true" : "false"));
  }
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? " and " : "") + parts[i];
  return s;
}

// Type changes come first, then drops, then additions. From id, a int, b to id, a varint, c the
// steps are: alter a, drop b, add c, the middle one recording id and a varint. A renamed column
// appears as a drop and an add; a changed order or letter case of names gives no step.
std::vector<TCassandraAlterStep> alterColumnFamilySteps(const std::string& columnFamily,
                                                        const std::vector<TCassandraDesignColumn>& before,
                                                        const std::vector<TCassandraDesignColumn>& after) {
  const std::string prefix = "alter columnfamily " + cqlIdentifier(columnFamily) + " ";
  std::vector<TCassandraAlterStep> out;
  std::vector<TCassandraDesignColumn> columns = before;
  // Copies the running column list as it stands, so each loop must change columns before it calls
  // this.
  const auto step = [&](std::string statement) { out.push_back({std::move(statement), columns}); };
  for (const auto& old : before)
    if (const auto* now = findColumn(after, old.name);
        now && lower(trim(now->type)) != lower(trim(old.type))) {
      for (auto& c : columns)
        if (c.name == old.name) c.type = lower(trim(now->type));
      step(prefix + "alter " + cqlIdentifier(old.name) + " type " + lower(trim(now->type)));
    }
  for (const auto& old : before)
    if (!findColumn(after, old.name)) {
      std::erase_if(columns, [&](const TCassandraDesignColumn& c) { return c.name == old.name; });
      step(prefix + "drop " + cqlIdentifier(old.name));
    }
  for (const auto& now : after)
    if (!findColumn(before, now.name)) {
      // Recorded in lower case because the server stores an unquoted name that way and the read
      // back compares names exactly. It is recorded as no key, as adding a column cannot extend a
      // primary key.
      columns.push_back({lower(trim(now.name)), lower(trim(now.type)), false});
      step(prefix + "add " + lower(trim(now.name)) + " " + lower(trim(now.type)));
    }
  return out;
}

std::vector<std::string> alterColumnFamilyStatements(const std::string& columnFamily,
                                                     const std::vector<TCassandraDesignColumn>& before,
                                                     const std::vector<TCassandraDesignColumn>& after) {
  std::vector<std::string> out;
  for (auto& step : alterColumnFamilySteps(columnFamily, before, after))
    out.push_back(std::move(step.statement));
  return out;
}

namespace {

// A type as compared with the one the schema lists: letter case and blanks
// aside ("map<text,int>" is listed as "map<text, int>").
std::string typeKey(const std::string& type) {
  std::string out;
  for (char c : lower(type))
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Order is ignored, since the server lists columns in its own. Names and key flags must match
// exactly; equal sizes together with a match for each left column rule out extra columns, given
// unique names.
bool sameColumnsAsLeft(const std::vector<TCassandraDesignColumn>& left,
                       const std::vector<TCassandraDesignColumn>& read) {
  if (left.size() != read.size()) return false;
  for (const auto& c : left)
    if (std::none_of(read.begin(), read.end(), [&](const TCassandraDesignColumn& o) {
          return o.name == c.name && typeKey(o.type) == typeKey(c.type) && o.key == c.key;
        }))
      return false;
  return true;
}

}  // namespace

// True when the columns read are those the design started from, or a state its own earlier
// statements may have left. In the second case before moves on to what was read, so the next
// alteration computes only the remaining steps. False leaves the design untouched.
bool TCassandraDesign::readsAsBefore(const std::vector<TCassandraDesignColumn>& read) {
  if (sameColumnFamilyDesign(before, read)) return true;
  for (const auto& left : leftByOwnStatements)
    if (sameColumnsAsLeft(left, read)) {
      before = read;
      leftByOwnStatements.clear();
      return true;
    }
  return false;
}

void applyColumnFamilyAlteration(TCassandraDesign& design, const std::function<void()>& prepare,
                                 const std::function<void(const std::string&)>& run,
                                 const std::function<std::vector<TCassandraDesignColumn>()>& readColumns,
                                 const std::function<void()>& resume) {
  const std::vector<TCassandraAlterStep> steps =
      alterColumnFamilySteps(design.columnFamily, design.before, design.columns);
  const std::string subject = "the column family " + design.columnFamily;
  // Counts the statements known to be applied, and so is also the index of the one in progress:
  // steps[applied].
  size_t applied = 0;
  std::string reason;  // the failing statement's own error
  // The statement whose answer was lost, read back: done when the columns
  // are those it leaves, not done when they are those before it.
  std::function<bool()> done;
  // Called only after a statement failed, so steps[applied] exists. With the second of three lost,
  // applied is 1: columns equal to steps[1] raise it to 2, columns equal to steps[0] mean not
  // done, and others leave the outcome unknown.
  if (readColumns)
    done = [&] {
      const std::vector<TCassandraDesignColumn> now = readColumns();
      if (sameColumnsAsLeft(steps[applied].columns, now)) {
        ++applied;
        return true;
      }
      if (sameColumnsAsLeft(applied == 0 ? design.before : steps[applied - 1].columns, now)) return false;
      throw ECassandraOutcomeUnknown("Whether " + subject + " was altered is unknown (" + reason + ").");
    };
  try {
    settleCassandraSchemaStatement(
        prepare,
        [&] {
          for (const auto& step : steps) {
            try {
              run(step.statement);
            } catch (const std::exception& e) {
              // Kept because the settling function may wrap the message, while the summary below
              // quotes the bare error.
              reason = e.what();
              throw;
            }
            ++applied;
          }
        },
        done, subject, "altered", resume);
    // A statement read back as done stops the alteration there all the
    // same (after a Cancel nothing more is sent): Apply sends the rest.
    if (applied < steps.size()) throw std::runtime_error(reason);
  } catch (const std::exception& e) {
    // Records which column states the server may now be in, for readsAsBefore. After 1 of 3 with
    // the second unknown, both steps[0] and steps[1] are listed; with the second known to have
    // failed, only steps[0]. The untouched starting state needs no entry, as before already covers
    // it.
    const bool unknown = dynamic_cast<const ECassandraOutcomeUnknown*>(&e) != nullptr;
    design.leftByOwnStatements.clear();
    if (applied > 0) design.leftByOwnStatements.push_back(steps[applied - 1].columns);
    if (unknown && applied < steps.size()) design.leftByOwnStatements.push_back(steps[applied].columns);
    // With nothing applied, the message from the settling function is already complete.
    if (applied == 0) throw;
    // Not "was not altered": the statements before the failing one were.
    std::string text = (unknown ? std::string(e.what()) : reason) + " " + std::to_string(applied) + " of " +
                       std::to_string(steps.size()) + " statements of the alteration were applied (";
    for (size_t i = 0; i < applied; ++i) text += (i ? "; " : "") + steps[i].statement;
    text += "); Apply sends the rest.";
    if (unknown) throw ECassandraOutcomeUnknown(text);
    throw std::runtime_error(text);
  }
  design.leftByOwnStatements.clear();
}

// Stricter than sameColumnsAsLeft: the type texts must be identical, blanks and case included. The
// order of columns does not count here either.
bool sameColumnFamilyDesign(const std::vector<TCassandraDesignColumn>& a,
                            const std::vector<TCassandraDesignColumn>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& c : a)
    if (std::none_of(b.begin(), b.end(), [&](const TCassandraDesignColumn& o) {
          return o.name == c.name && o.type == c.type && o.key == c.key;
        }))
      return false;
  return true;
}

int TCassandraDesign::find(const std::string& name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (lower(columns[i].name) == lower(trim(name))) return static_cast<int>(i);
  return -1;
}

// Returns a complaint, or empty on success, with row set to the column's index. On a complaint row
// is -1 and the columns are unchanged.
std::string TCassandraDesign::addOrUpdate(const std::string& name, const std::string& type,
                                          const std::string& collectionType, bool primaryKey, int& row) {
  row = -1;
  if (trim(name).empty()) return "Column name is not specified.";
  if (trim(type).empty()) return "Column data type is not specified.";
  const bool collection = type == "map" || type == "set" || type == "list";
  const int found = find(name);
  if (alter && found >= 0) {
    // A key column of an existing table cannot be changed, so it is merely located: row points to
    // it, no complaint is given and the entered type is ignored.
    if (columns[static_cast<size_t>(found)].key) {
      row = found;
      return {};
    }
    if (collection) return "Unable to change column with collection data type.";
  }
  if (collection && trim(collectionType).empty()) return "Collection type definition is not given.";
  // For a collection the full definition becomes the type: " Tags ", "set" and "set<text>" are
  // stored as tags with type set<text>.
  TCassandraDesignColumn c{lower(trim(name)), collection ? trim(collectionType) : type, primaryKey};
  if (found >= 0) {
    columns[static_cast<size_t>(found)] = c;
    row = found;
  } else {
    columns.push_back(c);
    row = static_cast<int>(columns.size()) - 1;
  }
  return {};
}

const std::vector<std::string>& TCassandraDesign::inPlaceTypes() {
  static const std::vector<std::string> types = {"ascii", "bigint", "blob",      "boolean", "decimal",
                                                  "double", "float", "int",      "text",    "timestamp",
                                                  "uuid",  "varchar", "varint"};
  return types;
}

// A "<" marks a type with parameters, such as list<int>, which the plain names of inPlaceTypes
// cannot express. Key columns are locked only while altering; in a new design they can still
// change.
bool TCassandraDesign::typeEditable(int row) const {
  if (row < 0 || row >= static_cast<int>(columns.size())) return false;
  const TCassandraDesignColumn& c = columns[static_cast<size_t>(row)];
  if (c.type.find('<') != std::string::npos) return false;
  return !(alter && c.key);
}

// The type must equal a listed name exactly, so "INT" is refused. False means nothing changed.
bool TCassandraDesign::setType(int row, const std::string& type) {
  if (!typeEditable(row)) return false;
  const auto& types = inPlaceTypes();
  if (std::find(types.begin(), types.end(), type) == types.end()) return false;
  columns[static_cast<size_t>(row)].type = type;
  return true;
}

// A row outside the list is ignored and also returns empty, so an empty result does not prove that
// a column was removed.
std::string TCassandraDesign::remove(int row) {
  if (row < 0 || row >= static_cast<int>(columns.size())) return {};
  if (alter && columns[static_cast<size_t>(row)].key) return "Unable to drop primary key column.";
  columns.erase(columns.begin() + row);
  return {};
}

// Moving matters for a new column family, whose key order follows the list. False, as for the
// first row, means nothing moved.
bool TCassandraDesign::moveUp(int row) {
  if (row <= 0 || row >= static_cast<int>(columns.size())) return false;
  std::swap(columns[static_cast<size_t>(row)], columns[static_cast<size_t>(row - 1)]);
  return true;
}

bool TCassandraDesign::moveDown(int row) {
  if (row < 0 || row + 1 >= static_cast<int>(columns.size())) return false;
  std::swap(columns[static_cast<size_t>(row)], columns[static_cast<size_t>(row + 1)]);
  return true;
}

// An unknown column family gives an empty list, not an error. The names are bound as values, so
// they must be spelled as the server stores them, without quotes and in the right letter case.
std::vector<TCassandraDesignColumn> readColumnFamilyDesign(TCassandraConnection& conn,
                                                           const std::string& keyspace,
                                                           const std::string& columnFamily,
                                                           TConsistencyLevel level) {
  const bool modern = getCassandraMajorVersion(conn, level) > 2;
  const auto result = runBoundCql(
      conn,
      modern ? "select column_name, kind, type from system_schema.columns where keyspace_name = ? and "
               "table_name = ?"
             : "select column_name, type, validator from system.schema_columns where keyspace_name = ? and "
               "columnfamily_name = ?",
      {keyspace, columnFamily}, level);
  std::vector<TCassandraDesignColumn> out;
  for (const auto& row : result.rows) {
    // The column called "type" changes meaning between the two schemas: from version 3 it holds
    // the CQL type, before that the column's kind. The older type comes from the validator and has
    // to be translated.
    const std::string type =
        modern ? schemaCellText(row, "type") : validatorToCqlType(schemaCellText(row, "validator"));
    out.push_back({schemaCellText(row, "column_name"), type,
                   isKeyColumnKind(schemaCellText(row, modern ? "kind" : "type"))});
  }
  return out;
}
