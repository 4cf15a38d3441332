#pragma once

// Moving documents between the MongoDB window and JSON files or other
// collections, without the window: the collection's JSON export with its
// attribute filter, the import of a file of JSON objects, the documents of
// grid rows (written to a JSON file or saved into a collection), and the
// copy of a collection to a collection of any MongoDB connection. Progress
// goes through IExportProgress (the window shows its progress window; a
// false answer cancels); texts are UTF-8 in files and documents alike.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/bson/BSONObject.h"
#include "platform/grid/GridModel.h"
#include "workspaces/frame/core/GridJsonExport.h"

class TMongoCollection;
class TMongoDB;

// The outcome of a run: documents handled (counted) and written, whether it
// was cancelled, and the error that ended it (empty when none).
struct TMongoTransferResult {
  bool started = false;  // the file was opened (or the source read): the run began
  int64_t count = 0;
  int64_t written = 0;
  bool cancelled = false;
  // For an import, a save or a copy the user cancelled between two records:
  // the place of the last record read (the records after it were not sent).
  int64_t lastRecord = 0;
  // For a run the user cancelled while the answer to a write was awaited
  // (lastRecord is that write's record): its outcome as the target was read
  // back to hold it (empty: not known), and its "_id" as the closing message
  // names it ("_id = 2"; empty without one).
  bool cancelledInWait = false;
  std::optional<bool> waitedStored;
  std::string waitedKey;
  std::string error;
  // A line (mongoSkippedDocumentText) for each document the decoder refused
  // (counted, not written).
  std::vector<std::string> skipped;
};

// One document as the JSON exports write it: the readable layout (four
// blanks per level) followed by CR LF; the document is already in its export
// form (bsonForExport), so binary values are "&base64;" texts and double
// quotes inside texts "&quot;". Integers keep all their digits; NaN and the
// infinities are the texts "NaN", "Infinity" and "-Infinity"; date-times
// are written in the regional format.
std::string mongoExportDocumentText(const IBSONObject& exported);

// ---- Collection export ----

struct TMongoExportOptions {
  std::string path;
  int64_t limit = 0;  // 0: all
  bool allAttributes = true;
  // The attribute list: names with their check marks. A member's entry is
  // the one spelled as its name, else the first whose name differs from it
  // only in letter case.
  std::vector<std::pair<std::string, bool>> attributes;
};

// The export form of a document with the attribute filter applied: members
// whose name is not listed, or listed unchecked, are removed.
IBSONObject filterExportAttributes(const IBSONObject& exported,
                                   const std::vector<std::pair<std::string, bool>>& attributes);

// The refusal before an export, or empty.
std::string mongoExportRefusal(const std::string& database, const std::string& collection,
                               const std::string& path);
// "There is nothing to export because no documents loaded from the collection
// " + database + "." + collection.
std::string mongoNothingToExportText(const std::string& database, const std::string& collection);

// Exports a collection to the file: every document in server order (at most
// the limit), in its export form filtered by the options; a document left
// without members is counted but not written. The total shown is the limit
// when set, else the collection's count. `empty` is set (and nothing is
// written) when the collection holds no documents. A failed write ends the
// run with its error; a document the decoder refuses is skipped and listed.
// The file is replaced only by a complete export: a failed write, a
// server's failure and a cancel leave it as it was.
TMongoTransferResult exportMongoCollection(TMongoDB& database, const std::string& collection,
                                           const TMongoExportOptions& options, IExportProgress* progress,
                                           bool* empty = nullptr);

// ---- Import ----

// The refusal before an import into the collection, or empty.
std::string mongoImportRefusal(const std::string& collection);
// Inserts the JSON objects of the file into the collection, one at a time
// (each write checked), reading the file in chunks of 1000000 bytes. Text
// that is not a JSON object ends the run with "Unable to parse text " and its
// first 100 characters and "..."; a refused insert with the server's error.
// Binary texts ("&base64;", as the export writes binary values) are stored
// as binary values (mongoBinaryTextsToBinary). Progress: the file position against its size, "Import Progress
// :: <n> documents imported.". A write whose answer does not come is settled by reading the collection back,
// after `beforeReadBack` (a window lets a run whose wait the user cancelled wait again for that read).
TMongoTransferResult importMongoJsonFile(TMongoDB& database, const std::string& collection,
                                         const std::string& path, IExportProgress* progress,
                                         const std::function<void()>& beforeReadBack = {});
// <count> + " objects have been imported to the collection " + collection;
// the second form adds, for an import the user cancelled between two
// records, a line that says so and that the records after the last one
// read were not imported; for one cancelled while a write's answer was
// awaited, where the import stopped, whether that record was stored (as
// read back) and that the records after it were not imported.
std::string mongoImportSummary(int64_t count, const std::string& collection);
std::string mongoImportSummary(const TMongoTransferResult& result, const std::string& collection);

// ---- Grid rows ----

// The document of a grid row, column by column over the visible columns: a
// Null or empty cell adds nothing; a text that reads as a number in the
// regional format becomes that number (whole numbers exact 64-bit
// integers); the name is the caption before its first "(", trimmed; JSON
// text of an object or list with at least one member (also in the grid's
// form of it, mongoCellJson) becomes a sub-document or array (an empty one
// adds nothing); anything else is put typed. Names that differ only in
// letter case stay separate members. "_id" is left out unless keepId.
IBSONObject mongoRowDocument(const GridModel& grid, const GridRow& row, bool keepId);

// The document "As New Collection" stores for a grid row. A row read from
// a collection (one that keeps its document as read) is stored as read: each
// visible column's member with the type, value and bytes it was read with
// (null, empty text and empty containers included), and a cell the user
// changed and has not posted typed as its post would write it. Any other
// row (one added in the grid, the shell's output, a value editor's rows) is
// mongoRowDocument made fit to store again (bsonForInsert: quotes and
// binary values come back as they were). "_id" is left out unless keepId.
IBSONObject mongoRowSavedDocument(const GridModel& grid, const GridRow& row, bool keepId);

// Writes every shown row of the grid as one document of the file.
TGridJsonExportResult exportMongoGridJson(const GridModel& grid, const std::string& path, bool keepId,
                                          IExportProgress* progress);

// The refusal before saving grid rows as a collection, or empty (a name
// holding "system." is refused as for imports).
std::string mongoSaveAsCollectionRefusal(const std::string& database, const std::string& collection);
// Inserts the document of every shown row (mongoRowSavedDocument) into the
// collection, each write checked; the first refusal ends the run. Progress
// "Save Progress :: <n> of <total> documents saved.". A write whose answer
// does not come is settled as the import's is, after `beforeReadBack`.
TMongoTransferResult saveMongoGridAsCollection(const GridModel& grid, TMongoCollection& target, bool keepId,
                                               IExportProgress* progress,
                                               const std::function<void()>& beforeReadBack = {});
// <count> + " documents have been saved to a new collection " + name; the
// second form adds, for a save the user cancelled between two documents, a
// line that says so and that the documents after the last one saved were
// not saved; for one cancelled while a write's answer was awaited, where
// the save stopped, whether that document was saved (as read back) and that
// the documents after it were not saved.
std::string mongoSaveAsCollectionSummary(int64_t count, const std::string& collection);
std::string mongoSaveAsCollectionSummary(const TMongoTransferResult& result, const std::string& collection);

// ---- Copy between collections ----

// The text of a connection entry: host ":" port "@" database, and ":" user
// when the description's "user" is not null; empty for text that is no JSON
// object.
std::string mongoConnectionEntryText(const std::string& description);
// Whether two places name the same collection: the descriptions' hosts
// (trimmed, ignoring letter case) and ports, and the trimmed database and
// collection names, are equal.
bool sameMongoCollection(const std::string& sourceDescription, const std::string& sourceDatabase,
                         const std::string& sourceCollection, const std::string& targetDescription,
                         const std::string& targetDatabase, const std::string& targetCollection);

struct TMongoCopyPlan {
  std::string sourceDescription, sourceDatabase, sourceCollection;
  std::string targetDescription, targetConnectionText, targetDatabase, targetCollection;
  std::vector<std::pair<std::string, bool>> attributes;  // "Copy?" rows: name, copied
};
// The refusal before a copy, in the checks' order, or empty.
std::string mongoCopyRefusal(const TMongoCopyPlan& plan);
// Copies every document of the source in server order into the target,
// leaving out the members whose row (the one spelled as the member's name,
// else the first differing from it only in letter case) is unchecked; each insert checked, the first refusal
// ends the run. Progress after every document (a Cancel is taken there): "Copy Progress :: <n> of <count>
// documents copied.", the source counted again every 10 documents. A write whose answer does not come is
// settled as the import's is, after `beforeReadBack`.
TMongoTransferResult copyMongoDocuments(TMongoCollection& source, TMongoCollection& target,
                                        const std::vector<std::pair<std::string, bool>>& attributes,
                                        IExportProgress* progress,
                                        const std::function<void()>& beforeReadBack = {});
// The closing message: "<n> documents have been successfully copied." when
// the run ended by itself, else "<n> documents have been copied before the
// copy stopped."; a copy cancelled between two documents adds that it was
// cancelled after the last document read and the documents after it were
// not copied (copyCancelledText); one cancelled while a write's answer was
// awaited adds where it stopped, whether that document was copied (as read
// back) and that the documents after it were not copied.
std::string mongoCopySummary(const TMongoTransferResult& result);
