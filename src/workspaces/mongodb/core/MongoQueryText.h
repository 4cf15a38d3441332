#pragma once

// The "Query Data" page of the MongoDB window without the window: which way
// a query text runs, the JSON query's parts, the script of a shell run and
// how the shell's output becomes grid rows or text, the Format command, the
// query templates, the database-commands list and the completion lists.
//
// Main thread (or any one thread that owns the grid).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "platform/grid/GridModel.h"
#include "shell/core/QueryTemplates.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"

class TMongoDB;

// ---- Classification ---------------------------------------------------------

// Removes "//" comments: the comment and the line break that ends it go, so
// the next line joins the text before the comment. A "//" inside single- or
// double-quoted text (backslash escapes honoured) is text, not a comment.
std::string stripLineComments(const std::string& text);

// The shell text with every character inside a quoted text ('...', "...",
// `...`; backslash escapes honoured) replaced by "_", the quotes and the
// line breaks kept: what is left is the code around the texts, at the same
// positions.
std::string outsideShellLiterals(const std::string& text);

enum class TMongoQueryKind {
  Json,             // a JSON object: runs through the client
  Sql,              // SELECT/UPDATE/DELETE text: converted, then run again
  RefusedInsert,    // "Parsing of INSERT SQL statement is not supported."
  RefusedToArray,   // "toArray() cursor method is not supported."
  Shell,            // everything else: runs through the user's shell
};
// The kind of a query text (already trimmed and without comments). SQL that
// holds "db." is shell code, unless the "db." stands inside a quoted literal.
TMongoQueryKind classifyMongoQuery(const std::string& query);
// The message of a refused kind; empty for the others.
std::string mongoQueryRefusal(TMongoQueryKind kind);

// A JSON query split into the query document and its field list: a member
// "column_list" holding an object is the field list; all other members are
// the query (a "column_list" that is no object stays in the query). Raises
// as jsonToBson does.
struct TMongoJsonQuery {
  IBSONObject query;
  IBSONObject fieldList;  // null without a field list
};
TMongoJsonQuery splitMongoJsonQuery(const std::string& query);

// ---- Shell runs ---------------------------------------------------------------

// The database a query's own "use" line names (step of the script's
// database line): on the first line that begins with "use" (any letter case,
// blanks before it) and a blank, the text behind "use" up to the first
// blank, trimmed; nothing when no line begins so. A "use" inside a quoted
// text is text, as it is to the shell.
std::optional<std::string> mongoQueryUseDatabase(const std::string& query);

// The script of a query run (after the shell runner's login line): the
// database line `db = db.getSiblingDB("<database>")` (the name as one
// JavaScript string, whatever it holds; the shell echoes one line as it does
// for "use"), "DBQuery.shellBatchSize = " and the batch size, the read
// preference line for a mode other than "primary", then the query as written.
std::string buildMongoQueryScript(const std::string& database, int64_t batchSize,
                                  const std::string& readPreference, const std::string& query);

// The shell's value notation turned into JSON: NumberLong, NumberInt,
// ISODate, ObjectId and BinData unwrapped (unwrapShellValues), UUID("...")
// as its binary's "&base64;" text, Timestamp(t, i) as the date-time of t
// and /pattern/flags as the pattern's text (as a browse shows them), then
// every " -Infinity", " NaN" and " Infinity" (any letter case; the blank
// goes) as a quoted text; trimmed.
std::string shellOutputToJson(const std::string& text);

// How a shell run's output ended.
struct TMongoShellOutcome {
  enum Ending {
    Completed,   // the loop ended; the completion steps follow
    Value,       // a bare value was shown: no completion steps
    NestedList,  // "Parsing nested JSON arrays is not yet supported."
    Failed,      // a value could not become a row: `message` (information)
  };
  Ending ending = Completed;
  bool hasText = false;  // `text` goes to the output memo
  std::string text;
  std::string message;
  int rows = 0;  // rows added
};

// Progress of the output loop; false from either step stops it (Cancel).
class IMongoShellProgress {
 public:
  virtual ~IMongoShellProgress() = default;
  // After each value of the output: the percent of the output read.
  virtual bool step(int percent, const std::string& status) = 0;
  // After each element of a printed list made into a row: the rows shown so
  // far (n), the percent of the row cap and the line "Load Progress :: n
  // documents retrieved.". False stops the loop after that row.
  virtual bool rowDone(int64_t n, int percent, const std::string& status) = 0;
};

// Reads the shell's whole output (its first two lines, the echoes of the
// database and batch-size lines, dropped) value by value into the grid: a
// document or a list of documents become rows (one per document, with its
// hidden copy, cells as the cursor load makes them; other list elements a
// row with one column "Value"), at most `rowCap` rows per list (0: no cap).
// A document's "_id" is kept with the type it is stored with, whichever of
// the shell's forms printed it (readShellValues: ObjectId, ISODate,
// NumberLong, NumberInt, BinData, UUID, Timestamp, a sub-document ...), so
// that its row is written by the "_id" it was read with.
// Output that holds no JSON value, error reports and values that are no
// JSON come back as text for the output memo. The output is UTF-8.
// Every row keeps `source` as where it was read from (see mongoRowSource).
// The progress is told after each value and after each row of a printed
// list; a false answer ends the loop there, the rows made so far staying.
TMongoShellOutcome loadMongoShellOutput(GridModel& grid, const std::string& output, const std::string& database,
                                        int64_t rowCap, IMongoShellProgress* progress,
                                        const TMongoSource& source = {});

// The collection a shell query names: the text after the first "db." outside
// quoted texts (the letter case as written) up to its first ".", trimmed;
// empty without such a "db.".
// "db.getCollection(<literal>)" and "db[<literal>]" give the literal's text.
std::string mongoQueryCollection(const std::string& query);

// The collection whose documents a shell query reads: the collection it names
// with the sub-collections chained onto it ("db.fs.files.find()" reads
// "fs.files", "db.getCollection('a').b.find()" "a.b").
std::string mongoQueryReadCollection(const std::string& query);

// Whether the rows a shell query prints are documents of the collection
// mongoQueryReadCollection gives, as it stores them (whole, or some members
// of them through a projection): after a first "use" line, if any, the query
// is one statement that reads that collection with find() or findOne(),
// then at most cursor methods that give its documents as they are (sort,
// limit, skip, pretty ...) and a ";". Anything else (an aggregation, a
// command, map(), a second statement) prints rows that are not, or not
// only, that collection's documents.
bool mongoQueryReadsStoredDocuments(const std::string& query);

// Whether a name mongoQueryCollection gave is a collection's name, not
// another expression of the shell ("getSiblingDB(...)", "runCommand(...)").
bool mongoPlainCollectionName(const std::string& name);

// ---- Format -----------------------------------------------------------------------

// The readable layout of a JSON object or list; nothing for text that is no
// JSON or whose top value is neither ("Invalid JSON query document.").
std::optional<std::string> formatJsonQuery(const std::string& text);

// ---- Templates -----------------------------------------------------------------------

// The window's templates live in the shared template store
// (shell/core/QueryTemplates.h) in the data folder's "templates/mongodb.tpl".
std::string mongoTemplatesPath();
// The six built-in templates, the first selected.
TQueryTemplateList mongoBuiltInTemplates();

// ---- Database commands ------------------------------------------------------------------

struct TMongoCommandRow {
  std::string name;
  bool adminOnly = false;
  std::string help;
};
// The rows of a "listCommands" answer: its "commands" document's items in
// order, without those whose help text contains "internal" (any letter case).
std::vector<TMongoCommandRow> mongoCommandRows(const IBSONObject& answer);
// Runs "listCommands" on the database: its rows, or nothing with the error
// text (getCommandErrorText of a failed answer; for an exception "An error
// occurred during accessing database commands information: ", its message
// and " Verify that the current user has necessary privileges.").
std::optional<std::vector<TMongoCommandRow>> listMongoCommands(TMongoDB& database, std::string& errorText);
// Whether a command row is shown under a filter (trimmed; case-sensitive).
bool mongoCommandShown(const std::string& name, const std::string& filter);

// "Use Command": the text C = db.runCommand( { "<name>" : <Command
// parameters> } ) inserted at `caret` (a byte position); the inserted copy is
// found even where C already stood in the text. Gives the new text and where
// the inserted C starts.
struct TMongoCommandInsertion {
  std::string text;
  size_t start = 0;
  size_t length = 0;
};
TMongoCommandInsertion insertMongoCommand(const std::string& text, size_t caret, const std::string& name);

// ---- Completion ------------------------------------------------------------------------------

// The word lists, each entry "<prefix>.<method>({})".
const std::vector<std::string>& mongoDbMethods();          // "db."
const std::vector<std::string>& mongoCollectionMethods();  // "db.collection."
const std::vector<std::string>& mongoCursorMethods();      // "cursor."
const std::vector<std::string>& mongoReplicaSetMethods();  // "rs."
const std::vector<std::string>& mongoShardingMethods();    // "sh."

// The last dotted word before the first "(" of the whole query text
// (comments stripped), trimmed, line breaks removed.
std::string completionWord(const std::string& wholeText);

// What the completion needs of the window: its collection names (box order)
// and the attribute names of a collection's first document (empty without a
// chosen database or documents).
struct TMongoCompletionSource {
  std::vector<std::string> collections;
  std::function<std::vector<std::string>(const std::string& collection)> firstDocumentNames;
};
// The attribute names of a collection's first document, in document order;
// none for an empty collection.
std::vector<std::string> mongoFirstDocumentNames(TMongoDB& database, const std::string& collection);
// Fills (or leaves) the list for the word at the caret.
void mongoCompletionList(const std::string& word, const std::string& wholeText, const TMongoCompletionSource& source,
                         std::vector<std::string>& list);
// The picked entry as inserted: an attribute name as a member template
// ("name" : "", ), a method as the part after its last ".".
std::string mongoCompletionEntry(const std::string& entry);
