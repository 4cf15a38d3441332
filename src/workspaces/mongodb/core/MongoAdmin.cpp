/*
 * Carries out MongoDB administration: creating, dropping and clearing databases and collections,
 * building a sample document from attribute rows, and turning statistics answers into captioned
 * rows. Outcomes travel as text, where an empty string means success or no objection. The refusal
 * functions only look at names and lists, so a caller asks them before sending the command. The
 * commands return a server's refusal as text but throw when its answer leaves the outcome open;
 * the settle functions catch such a throw and, where they can, read the server back to decide.
 * Nothing is kept between calls but constant tables.
 */
#include "workspaces/mongodb/core/MongoAdmin.h"

#include <QDateTime>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoException.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoProvider.h"
#include "shell/core/MongoShellText.h"

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for a negative char, which bytes
  // of non-ASCII names can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(const std::string& s) { return detail::trimText(s); }

bool sameIgnoringCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// "<Subject> was not <verb> (<why>).", the subject's first letter in
// capitals.
std::string notDoneText(const std::string& subject, const std::string& verb, const std::string& why) {
  // The fixed words keep the text from being empty, so text[0] below is valid even for an empty
  // subject. "the database shop", "created", "timeout" gives "The database shop was not created
  // (timeout)."
  std::string text = subject + " was not " + verb + " (" + why + ").";
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string mongoWriteErrorText(const IWriteResult& write) {
  // A missing write result and a missing last error are treated alike: both count as a failure
  // with code -1, since success can't be shown without an answer. The parts of the text are split
  // by "\r", not "\n".
  ICommandResult last = write ? write->getLastError() : nullptr;
  if (!last) return "Error Code: -1\rError Message: The server's answer to the write could not be read.";
  if (!last->HasError() && last->Ok()) return {};
  return "Error Code: " + std::to_string(last->GetCode()) + "\r" + "Error Message: " + last->GetErrorMessage();
}

// Splits failures in two: a definite one is returned as text, while one that says only that the
// confirmation failed is thrown, because the write may still have taken place. The settle
// functions rely on this, as they read back only after a throw.
std::string mongoSettledWriteErrorText(const IWriteResult& write) {
  std::string error = mongoWriteErrorText(write);
  if (const ICommandResult last = error.empty() ? nullptr : write->getLastError();
      last && last->WriteUnconfirmed())
    throw std::runtime_error(error);
  return error;
}

// Does for a command's answer what mongoSettledWriteErrorText does for a write: empty for success,
// text for a refusal, an exception where the command may have been done without confirmation.
std::string mongoSettledCommandErrorText(const IBSONObject& answer) {
  std::string error = getCommandErrorText(answer);
  if (error.empty()) return error;
  // The answer read as a last-error answer, whose rules tell an error that
  // says only that the write's confirmation failed: its "errmsg" is the
  // "err" such an answer holds.
  const ICommandResult asLastError = TCommandResult::Create();
  for (int i = 0; i < answer->Count(); ++i)
    asLastError->Put(answer->GetItem(i)->Name(), answer->GetItem(i)->Value());
  // An "err" that the answer already holds is kept; "errmsg" only fills the gap.
  if (const TBSONItem* message = answer->Find("errmsg"); message && !answer->Find("err"))
    asLastError->Put("err", message->Value());
  if (asLastError->WriteUnconfirmed()) throw std::runtime_error(error);
  return error;
}

TDateTime mongoLocalNow() {
  // The clock is read once, and date and time are both taken from that reading. Two readings
  // around midnight could pair the old date with the new time. The result is local time and
  // carries no zone.
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  return encodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

// ---- Databases ----

std::string mongoNewDatabaseNameError(const std::string& name) {
  if (name.empty()) return "Database name is not specified.";
  // The length 7 is given because the set ends in a NUL: built from the bare literal, the string
  // would stop before it and NUL would go unchecked. The size counts bytes, not characters, so 63
  // passes and 64 is refused.
  const bool bad = name.size() >= 64 || name.find_first_of(std::string("./\\ \"$\0", 7)) != std::string::npos;
  if (bad)
    return "Invalid database name. A database name must be shorter than 64 bytes and cannot hold \".\", "
           "\"/\", \"\\\", blanks, double quotes, \"$\" or NUL characters.";
  return {};
}

// Makes a database by creating a scratch collection in it and then dropping that collection. The
// outcome has two parts: "created" holds the trimmed name once the create is known done, and the
// returned text can still tell of a failed drop. A caller must therefore not take a non-empty text
// alone to mean that no database was made.
std::string createMongoDatabase(
    TMongo& client, const std::string& name, std::string& created,
    const std::function<std::vector<std::string>(const std::string&)>& collections,
    const std::function<void()>& beforeReadBack) {
  // Cleared before any check, so every early return leaves it empty.
  created.clear();
  // Trimming comes before the name check, so blanks around a name are forgiven while a blank
  // inside it is refused.
  const std::string wanted = trimmed(name);
  if (std::string error = mongoNewDatabaseNameError(wanted); !error.empty()) return error;
  std::vector<std::string> existing;
  try {
    client.GetDatabaseNames(existing);
  } catch (const std::exception& e) {
    // The user's Cancel of the look ends the command: nothing is sent after
    // it.
    if (std::string(e.what()) == TDefaultMongoProvider::kMongoWaitCancelled) return e.what();
    existing.clear();  // an unreadable list counts as empty
  }
  // Compared without regard to case because MongoDB does not allow database names that differ only
  // in case: with "Sales" there, "sales" is refused here before anything is sent.
  for (const std::string& e : existing)
    if (sameIgnoringCase(e, wanted)) return "Database already exists.";
  TMongoDB* database = client.getDB(wanted);
  const std::string scratch = "bramwel_kist_test";
  // A refusal of the scratch collection's create or drop is told as such;
  // an answer that did not come, or that says only that the command's
  // confirmation failed, is settled from the database's collections.
  bool refused = false;
  const auto run = [&](const char* command) {
    // "command" is captured by value since it is a parameter of the outer lambda and is gone by
    // the time the returned one runs. The rest are locals of the function, which outlive both.
    return [&, command] {
      std::string error =
          mongoSettledCommandErrorText(database->RunCommand(TBSONObject::NewFrom(command, scratch)));
      // Set only when an answer came. If RunCommand or the settling throws, the flag keeps its
      // former value, which is false both before the create and after a create that succeeded.
      refused = !error.empty();
      return error;
    };
  };
  const auto scratchListed = [&] {
    const std::vector<std::string> names = collections(wanted);
    return std::find(names.begin(), names.end(), scratch) != names.end();
  };
  const auto readBack = [&](bool listed) -> std::function<bool()> {
    // An empty function tells settleMongoAdminCommand that there is no way to read back, so a lost
    // answer stays reported as unknown.
    if (!collections) return {};
    // "done" means listed after the create and not listed after the drop, hence the comparison
    // with the expected state.
    return [&, listed] { return scratchListed() == listed; };
  };
  const char* refusal = "Unable to create database. Please verify you have necessary privileges.";
  std::string error = settleMongoAdminCommand(run("create"), readBack(true), "the database " + wanted,
                                              "created", beforeReadBack);
  // Tested before "error", which is filled for a refusal too: a refused create gets the fixed text
  // about privileges instead of the server's own words.
  if (refused) return refusal;
  if (!error.empty()) return error;
  const std::string scratchSubject = "the collection " + wanted + "." + scratch;
  error = settleMongoAdminCommand(run("drop"), readBack(false), scratchSubject, "dropped", beforeReadBack);
  // The database is there, with its scratch collection where its drop was
  // refused or is not known done (the error tells): its creation is not
  // told as refused.
  created = wanted;
  if (refused) return notDoneText(scratchSubject, "dropped", error);
  return error;
}

std::string mongoDropDatabaseRefusal(const std::string& name) {
  // Trimmed and lowered only for the comparison, so " Admin " is refused like "admin".
  const std::string t = lower(trimmed(name));
  if (t.empty()) return "Database name is not specified.";
  if (t == "local" || t == "admin") return "Unable to drop this database.";
  return {};
}

// Sends the name as given and checks nothing itself; mongoDropDatabaseRefusal has to be asked
// first. It may throw when the outcome is open, so it suits being the "send" of
// settleMongoAdminCommand.
std::string dropMongoDatabase(TMongo& client, const std::string& name) {
  return mongoSettledCommandErrorText(
      client.getDB(name)->RunCommand(TBSONObject::NewFrom("dropDatabase", 1)));
}

// ---- Collections ----

std::string mongoCollectionCommandRefusal(TCollectionCommand command, const std::string& database,
                                          const std::string& collection) {
  if (trimmed(database).empty()) return "Database name is not specified.";
  if (trimmed(collection).empty()) return "Collection name is not specified.";
  // Matches "system." anywhere in the name, not just at its start, and with exact case.
  if (collection.find("system.") != std::string::npos)
    return command == TCollectionCommand::Drop ? "Unable to drop system MongoDB collection."
                                               : "Unable to clear system MongoDB collection.";
  return {};
}

std::string dropMongoCollection(TMongoDB& database, const std::string& collection) {
  return mongoSettledCommandErrorText(database.RunCommand(TBSONObject::NewFrom("drop", collection)));
}

std::string clearMongoCollection(TMongoDB& database, const std::string& collection) {
  TMongoCollection* target = database.GetCollection(collection);
  // An empty selector matches every document. Unlike a drop, this leaves the collection and its
  // indexes in place.
  return mongoSettledWriteErrorText(target->Remove(TBSONObject::Create()));
}

// ---- Lost answers ----

std::string settleMongoAdminCommand(const std::function<std::string()>& send,
                                    const std::function<bool()>& done, const std::string& subject,
                                    const std::string& verb, const std::function<void()>& beforeReadBack,
                                    bool* cancelled) {
  // Reset first, so the flag is true on return only if this very call was cancelled.
  if (cancelled) *cancelled = false;
  // Three endings are told apart: a returned text is the server's own verdict and passes through
  // unchanged, a connection failure means nothing was sent, and any other exception leaves the
  // outcome to the read-back. The connection handler stands first so that the general one does not
  // take its exception.
  try {
    return send();
  } catch (const EMongoConnectionFailureException& e) {
    // The connection had ended and could not be made again: nothing was
    // sent, so the server did nothing.
    return notDoneText(subject, verb, e.what());
  } catch (const std::exception& e) {
    // A refusal comes back as the command's answer: what is raised here is
    // an answer that did not come, and the server may have done it.
    const std::string why = e.what();
    // A cancel ends only the wait for the answer, not the command on the server, so the read-back
    // below still runs after it.
    if (cancelled) *cancelled = why == TDefaultMongoProvider::kMongoWaitCancelled;
    const std::string unknown = "Whether " + subject + " was " + verb + " is unknown (" + why + ")";
    if (!done) return unknown + ".";
    bool doneNow = false;
    try {
      // Runs before "done", inside the same try: a failure in either leaves the outcome unknown
      // instead of escaping to the caller.
      if (beforeReadBack) beforeReadBack();
      doneNow = done();
    } catch (const std::exception& read) {
      return unknown + "; reading it back failed: " + read.what();
    }
    // Once the read-back shows the wanted state, the lost answer no longer matters and the call
    // counts as a success.
    if (doneNow) return {};
    return notDoneText(subject, verb, why);
  }
}

// Differs from settleMongoAdminCommand in what a read-back can prove. Zero documents left means
// cleared, but a remainder does not mean refused, as the remove may still be running; the text
// then stays "unknown" and adds the count, such as "1 document was" or "3 documents were".
std::string settleMongoClear(const std::function<std::string()>& send, const std::function<int64_t()>& left,
                             const std::string& subject, const std::function<void()>& beforeReadBack) {
  try {
    return send();
  } catch (const EMongoConnectionFailureException& e) {
    // Not sent: the connection had ended and could not be made again.
    return notDoneText(subject, "cleared", e.what());
  } catch (const std::exception& e) {
    // The remove may have reached the server, in part or whole: what is
    // left in the collection tells.
    const std::string unknown = "Whether " + subject + " was cleared is unknown (" + e.what() + ")";
    int64_t count = 0;
    try {
      if (beforeReadBack) beforeReadBack();
      count = left();
    } catch (const std::exception& read) {
      return unknown + "; reading it back failed: " + read.what();
    }
    if (count == 0) return {};
    return unknown + ": " + std::to_string(count) + (count == 1 ? " document was" : " documents were") +
           " left in it when it was read back; the server may still be removing them.";
  }
}

// ---- Collection designer ----

const std::vector<std::string>& mongoAttributeTypes() {
  // These strings are also the keys buildSampleDocument compares against, with exact case. A type
  // added here without a branch there would have its rows left out of the sample.
  static const std::vector<std::string> types = {"Integer", "String",  "DateTime",   "Int64",        "Double",
                                                 "Boolean", "Binary", "Collection", "Nested Object"};
  return types;
}

// Builds one member per named row, calling itself for the children of nested types. A row "n" of
// type Integer and a row "tags" of type Collection with a String child "t" give { n: 100, tags: [
// { t: "String Value" } ] }. The same "now" is passed down, so all dates in one sample agree.
IBSONObject buildSampleDocument(const std::vector<TAttributeRow>& rows, TDateTime now) {
  IBSONObject document = TBSONObject::Create();
  for (const TAttributeRow& row : rows) {
    // A row without a name is skipped together with its children.
    if (!row.name || row.name->empty()) continue;
    const std::string& type = row.type;
    Variant value;
    if (type == "String") {
      value = Variant("String Value");
    } else if (type == "Integer" || type == "Int64") {
      value = Variant(100);
    } else if (type == "Double") {
      value = Variant(100.12);
    } else if (type == "DateTime") {
      value = Variant::fromDateTime(now);
    } else if (type == "Boolean") {
      value = Variant(true);
    } else if (type == "Binary") {
      value = Variant(TBSONBinary::Create(BSON_SUBTYPE_GENERIC));
    } else if (type == "Nested Object") {
      value = Variant(buildSampleDocument(row.children, now));
    } else if (type == "Collection") {
      IBSONArray list = TBSONArray::Create();
      // The array gets exactly one element, built from the children; with no children it is an
      // empty document, not an empty array.
      list->Put(Variant(buildSampleDocument(row.children, now)));
      value = Variant(list);
    } else {
      continue;
    }
    // Names are compared exactly, as the server does: rows whose names
    // differ only in letter case are members of their own.
    document->PutExact(*row.name, std::move(value));
  }
  return document;
}

std::string mongoCreateCollectionRefusal(const std::string& database, const std::string& collection,
                                         const std::vector<std::string>& existing) {
  if (trimmed(database).empty()) return "Database is not specified.";
  const std::string name = trimmed(collection);
  if (name.empty()) return "Collection name is not specified.";
  for (const std::string& e : existing)
    if (sameIgnoringCase(e, name)) return "Collection already exists.";
  return {};
}

// An unreadable list blocks the creation here, whereas createMongoDatabase goes on as if the list
// were empty. Without the list, a collection of that name can't be ruled out, and saving the
// sample would add a document to it.
std::string mongoListedCollectionRefusal(const std::string& database, const std::string& collection,
                                         const std::vector<std::string>& listed,
                                         const std::string& listError) {
  if (!listError.empty())
    return notDoneText("the collection " + database + "." + trimmed(collection), "created", listError);
  return mongoCreateCollectionRefusal(database, collection, listed);
}

std::string createMongoCollection(TMongoDB& database, const std::string& collection, const IBSONObject& sample) {
  // No create command is sent: MongoDB makes a collection when a document is first stored in it.
  // The sample therefore stays behind as the collection's first document.
  IWriteResult write = database.GetCollection(collection)->Save(sample);
  ICommandResult last = write ? write->getLastError() : nullptr;
  // Both the code and the wording must match. Any other failure goes on to
  // mongoSettledWriteErrorText, which returns it or throws if the write is unconfirmed.
  if (last && last->GetCode() == 13 && lower(last->GetErrorMessage()).find("not authorized") != std::string::npos)
    return "Error Code: 13\rError Message: Not authorized to create collections.";
  return mongoSettledWriteErrorText(write);
}

// ---- Statistics ----

namespace {

struct Caption {
  const char* member;
  const char* caption;
};

// Rows follow the order of the answer's members, not that of the captions, and members without a
// caption are left out. A missing answer gives no rows.
std::vector<TStatisticsRow> captionedRows(const IBSONObject& answer, const std::vector<Caption>& captions,
                                          bool withIndexSizes) {
  std::vector<TStatisticsRow> rows;
  if (!answer) return rows;
  for (int i = 0; i < answer->Count(); ++i) {
    const TBSONItem* item = answer->GetItem(i);
    if (withIndexSizes && item->Name() == "indexSizes") {
      // The total goes above the single sizes but is known only after them, so its row is added
      // now and filled in later. Its index is kept, not a reference, because push_back can move
      // the rows. Sizes 100 and 50 give the rows 150, 100, 50.
      const size_t totalAt = rows.size();
      rows.push_back({"Total Size of Indexes in Bytes", Variant(0.0)});
      double total = 0;
      if (IBSONObject sizes = item->ValueType() == bvtInterface ? item->GetAsBSONObject() : nullptr) {
        for (int k = 0; k < sizes->Count(); ++k) {
          const TBSONItem* size = sizes->GetItem(k);
          rows.push_back({"Size of Index: " + size->Name(), size->Value()});
          // A size that is not a number still gets its row but does not count towards the total.
          if (size->Value().isNumber()) total += size->GetAsFloat();
        }
      }
      rows[totalAt].value = Variant(total);
      continue;
    }
    for (const Caption& c : captions)
      if (item->Name() == c.member) rows.push_back({c.caption, item->Value()});
  }
  return rows;
}

}  // namespace

std::vector<TStatisticsRow> collectionStatisticsRows(const IBSONObject& answer) {
  static const std::vector<Caption> captions = {
      {"count", "Document Count"},
      {"size", "Collection Size in Bytes"},
      {"avgObjSize", "Average Document Size"},
      {"numExtents", "Extent Count"},
      {"storageSize", "Storage Size in Bytes"},
      {"lastExtentSize", "Last Extent Size in Bytes"},
      {"userFlags", "User Flags"},
      {"capped", "Capped"},
      {"nindexes", "Index Count"},
  };
  return captionedRows(answer, captions, true);
}

std::vector<TStatisticsRow> databaseStatisticsRows(const IBSONObject& answer) {
  static const std::vector<Caption> captions = {
      {"collections", "Collection Count"},
      {"objects", "Document Count"},
      {"avgObjSize", "Average Document Size"},
      {"dataSize", "Data Size in Bytes"},
      {"storageSize", "Storage Size in Bytes"},
      {"numExtents", "Extent Count"},
      {"indexes", "Index Count"},
      {"indexSize", "Indexes Size in Bytes"},
      {"fileSize", "File Size in Bytes"},
  };
  return captionedRows(answer, captions, false);
}

std::string statisticsValueText(const Variant& value) {
  if (value.isBoolean()) return value.asBoolean() ? "true" : "false";
  // Nested documents and arrays are held as interfaces and have no single-line text, so they show
  // as blank.
  if (value.isInterface()) return {};
  return value.asString();
}

// Either "error" is empty and rows are returned, or it holds the failure and the result is
// nullopt. An empty list of rows is thus a valid answer and not a sign of failure. An exception
// from RunCommand is not caught here.
std::optional<std::vector<TStatisticsRow>> collectionStatistics(TMongoDB& database, const std::string& collection,
                                                                std::string& error) {
  IBSONObject command = TBSONObject::NewFrom("collStats", collection);
  command->Put("verbose", true);
  ICommandResult answer = database.RunCommand(command);
  error = getCommandErrorText(answer);
  if (!error.empty()) return std::nullopt;
  return collectionStatisticsRows(answer);
}

std::optional<std::vector<TStatisticsRow>> databaseStatistics(TMongoDB& database, std::string& error) {
  // Unlike collStats, dbStats takes no name: the 1 is only a placeholder value, and the database
  // is the one the command runs on.
  ICommandResult answer = database.RunCommand(TBSONObject::NewFrom("dbStats", 1));
  error = getCommandErrorText(answer);
  if (!error.empty()) return std::nullopt;
  return databaseStatisticsRows(answer);
}
