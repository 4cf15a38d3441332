#pragma once

// The MongoDB window's database and collection commands without the window:
// creating and dropping a database, the sample document of the collection
// designer, dropping and emptying a collection, and the rows of the
// collection and database statistics. Each answers the text the window shows
// in its error dialog (empty on success); nothing here shows a dialog.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/Variant.h"
#include "access/mongo/WriteResult.h"

class TMongo;
class TMongoDB;

// The error text of a write, read from its last error at once: empty when
// the server accepted it, else "Error Code: ", the code, CR, "Error Message: "
// and the server's message. A last error that can no longer be read counts
// as a failure: the write is not known to have happened.
std::string mongoWriteErrorText(const IWriteResult& write);
// The same for a write whose outcome settleMongoAdminCommand reads back: an
// error that says only that the write's confirmation failed (a write
// concern not met: the write is applied, or may be) is raised with that
// text, as an answer that did not come is, never given as a refusal.
std::string mongoSettledWriteErrorText(const IWriteResult& write);
// The same for a command's answer (its getCommandErrorText): a failed answer
// that says only that the command's confirmation failed (a write concern
// not met: the command is applied, or may be) is raised with that text.
std::string mongoSettledCommandErrorText(const IBSONObject& answer);

// The current local date and time.
TDateTime mongoLocalNow();

// ---- Databases ----

// Why a new database's name (already trimmed) cannot be used, or empty: it
// must be given, under 64 bytes, and hold none of ".", "/", "\", a blank,
// a double quote, "$" or NUL, so that it names one database and cannot reach
// another namespace through the commands sent to it.
std::string mongoNewDatabaseNameError(const std::string& name);

// Creates a database: checks the trimmed name, looks it up among the
// server's databases ignoring letter case (a failed listing counts as no
// database; one whose wait the user cancelled ends the command with the
// cancel's text, nothing sent), then creates and drops the collection
// "bramwel_kist_test" in it. Answers the error text, or empty with the
// trimmed name in `created`.
// A refusal of the create is "Unable to create database..."; one whose
// answer did not come, or says only that its confirmation failed, is
// settled as settleMongoAdminCommand does by `collections` (the names of a
// database's collections; raises where they cannot be read): the scratch
// collection listed after its create, gone after its drop. A database made
// whose scratch collection's drop was refused or is not known done is named
// in `created` with that error. `beforeReadBack` runs before each read
// back, as there.
std::string createMongoDatabase(
    TMongo& client, const std::string& name, std::string& created,
    const std::function<std::vector<std::string>(const std::string&)>& collections = {},
    const std::function<void()>& beforeReadBack = {});

// Why the selected database may not be dropped, or empty:
// "Database name is not specified." or "Unable to drop this database." for
// "local" and "admin" (trimmed, any letter case).
std::string mongoDropDatabaseRefusal(const std::string& name);
// {"dropDatabase": 1}; the command's error text, or empty
// (mongoSettledCommandErrorText).
std::string dropMongoDatabase(TMongo& client, const std::string& name);

// ---- Collections ----

enum class TCollectionCommand { Drop, Clear };
// The refusal of a drop or clear before anything is sent, or empty.
std::string mongoCollectionCommandRefusal(TCollectionCommand command, const std::string& database,
                                          const std::string& collection);
// {"drop": collection}; the command's error text, or empty
// (mongoSettledCommandErrorText).
std::string dropMongoCollection(TMongoDB& database, const std::string& collection);
// Empties a collection by one remove with an empty filter, keeping its
// options and indexes; the write's error text (a capped collection's refusal
// among them), or empty (mongoSettledWriteErrorText: an error that says only
// that the write's confirmation failed is raised, for settleMongoClear).
std::string clearMongoCollection(TMongoDB& database, const std::string& collection);

// ---- Lost answers ----

// Runs a database or collection command by `send` (its error text, or
// empty). A command whose answer did not come (what it raised: a Cancel, a
// time-out, the connection lost) is settled by `done`, which reads the
// server's list back: empty when done; "<Subject> was not <verb> (<why>)."
// when not; "Whether <subject> was <verb> is unknown (<why>)..." where the
// list cannot be read, or without `done`. `beforeReadBack`, when given,
// runs first: a window lets its command wait on the server again there
// after the user cancelled the command's wait, so that the read back runs
// (with progress and Cancel of its own). A command never sent (the
// connection had ended and could not be made again) is "<Subject> was not
// <verb> (<why>)." without a read back. `cancelled`, when given, tells
// whether the user cancelled the command's wait: a command of several
// writes then sends none after this one, whatever the read back found.
std::string settleMongoAdminCommand(const std::function<std::string()>& send,
                                    const std::function<bool()>& done, const std::string& subject,
                                    const std::string& verb, const std::function<void()>& beforeReadBack = {},
                                    bool* cancelled = nullptr);
// Runs a clear by `send` (its error text, or empty). A clear whose answer
// did not come is settled by `left`, which counts the documents still in the
// collection: none, and it was cleared (empty); some, and whether it was
// cleared stays unknown, with how many were left (the server may still be
// removing them); where they cannot be counted, unknown and why.
// `beforeReadBack` runs before the count, as for settleMongoAdminCommand.
// A clear never sent is "<Subject> was not cleared (<why>).".
std::string settleMongoClear(const std::function<std::string()>& send, const std::function<int64_t()>& left,
                             const std::string& subject, const std::function<void()>& beforeReadBack = {});

// ---- Collection designer ----

// One attribute row of the designer: a name (none when left Null), one of
// the type texts and, for "Collection" and "Nested Object", child rows.
struct TAttributeRow {
  std::optional<std::string> name;
  std::string type;
  std::vector<TAttributeRow> children;
};

// The type texts in the order of the designer's drop-down.
const std::vector<std::string>& mongoAttributeTypes();

// The sample document of the rows: per row with a non-empty name the sample
// value of its type under that name (the name as typed); "Nested Object"
// the document of its children, "Collection" an array holding that document;
// an unknown type adds nothing; a later row of a name (compared exactly:
// names differing only in letter case are members of their own) replaces the
// value in the earlier position. `now` is the value of "DateTime" rows.
IBSONObject buildSampleDocument(const std::vector<TAttributeRow>& rows, TDateTime now);

// The refusal of "Create Collection" before anything is sent, or empty.
// `existing` are the collections listed (compared ignoring letter case).
std::string mongoCreateCollectionRefusal(const std::string& database, const std::string& collection,
                                         const std::vector<std::string>& existing);
// The same refusal by the server's own list of the database's collections,
// read just before the collection is made; where that list could not be
// read (`listError`), the collection is told as not created, with the
// reason: nothing was sent.
std::string mongoListedCollectionRefusal(const std::string& database, const std::string& collection,
                                         const std::vector<std::string>& listed,
                                         const std::string& listError);
// Saves the sample document into the new collection; the error text of the
// write ("Error Code: 13" with "Not authorized to create collections." for
// a refusal for lack of rights), or empty (mongoSettledWriteErrorText: an
// error that says only that the write's confirmation failed is raised).
std::string createMongoCollection(TMongoDB& database, const std::string& collection,
                                  const IBSONObject& sample);

// ---- Statistics ----

struct TStatisticsRow {
  std::string property;
  Variant value;
};
// The rows of a collStats answer: the captioned members in the server's
// order; "indexSizes" adds the total row (the sum, as a double) followed by
// one row per index.
std::vector<TStatisticsRow> collectionStatisticsRows(const IBSONObject& answer);
// The rows of a dbStats answer, in the server's order.
std::vector<TStatisticsRow> databaseStatisticsRows(const IBSONObject& answer);
// The display text of a statistics value: numbers as numbers, Booleans as
// "true"/"false".
std::string statisticsValueText(const Variant& value);

// Runs the statistics command; nothing, with the command's error text, on
// failure.
std::optional<std::vector<TStatisticsRow>> collectionStatistics(TMongoDB& database, const std::string& collection,
                                                                std::string& error);
std::optional<std::vector<TStatisticsRow>> databaseStatistics(TMongoDB& database, std::string& error);
