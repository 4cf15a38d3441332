#pragma once

// Editing the MongoDB window's document grids without the window: the
// identifier column, how a row's cells become document values, the writes a
// post sends for each marked row, the JSON document view's target row, and
// the checks of a new attribute name.
//
// A post writes only what the user changed. A row read from the server keeps
// its "_id" exactly as read (with its BSON type) in the hidden column
// "$_id$", which travels with the row's hidden copy; a changed row is one
// update selected by that identifier, setting the members whose cells differ
// from the copy and unsetting the emptied ones, so every other member keeps
// its stored value and type. Rows whose types were lost (the shell's output)
// fall back to their "_id" cell: a number is a number, 24 hexadecimal digits
// an ObjectId, anything else a text.
//
// Main thread (or any one thread that owns the grid).

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/Variant.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "workspaces/frame/core/WorkspaceGrid.h"

class TMongoCollection;
struct TMongoGridPaging;
struct TMongoSource;

// The hidden column holding a loaded row's "_id" as read.
inline constexpr const char* kMongoIdAsReadCaption = "$_id$";

// A refused write of a post: its text is what the user reads ("Error Code:
// ", the code, CR, "Error Message: " and the server's text, or a message of
// ours for a row that cannot be written).
class EMongoPostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// findIdColumn (the first column captioned "_id" in any letter case) is in
// platform/grid/GridRows.h.
// Whether a column is captioned exactly "_id" (the query page's checks).
bool hasExactIdColumn(const GridModel& grid);

// The hidden column holding a loaded row's document as read (the values the
// row's writes are guarded with).
inline constexpr const char* kMongoDocumentAsReadCaption = "$document$";

// Stores the document a row was read from on the row (the hidden column is
// made when missing); nullptr leaves the row without one (its writes are
// then guarded by the "_id" alone).
void keepMongoDocumentAsRead(GridModel& grid, GridRow* row, const IBSONObject& document);
// The document a row was read from, or nullptr.
IBSONObject mongoDocumentAsRead(const GridModel& grid, const GridRow* row);
// A row whose document is known only in part (the shell's output): the
// members it was read with, those not known exactly as a document (any),
// kept in a hidden column of their own to guard its writes (they never
// stand for the stored document).
inline constexpr const char* kMongoGuardAsReadCaption = "$guard$";
void keepMongoGuardAsRead(GridModel& grid, GridRow* row, const IBSONObject& members);
// What a row's writes are guarded with: its document as read, else its
// guarding members, else nullptr.
IBSONObject mongoGuardAsRead(const GridModel& grid, const GridRow* row);

// The selector of a write to a stored document: its "_id", and, with the
// document as read, each top-level member as it was read, compared as a
// whole value (a list by its length too, any other value never as an element
// of a list that holds it), and {"$exists": false} for each member the
// update adds. A document another client changed or removed since the read
// matches none. Members whose names a query cannot address (empty, holding
// ".", or starting with "$") are not compared. With `partial` (guarding
// members, see keepMongoGuardAsRead) a member holding a document stands for
// a value not known exactly: it must exist, whatever it holds.
IBSONObject mongoGuardSelector(const Variant& identifier, const TBSONObject* asRead,
                               const IBSONObject& update = nullptr, bool partial = false);

// Stores a loaded document's "_id" as read on its row (the hidden column is
// made when missing). Nothing for a document without one.
void keepMongoIdAsRead(GridModel& grid, GridRow* row, const TBSONObject& document);

// The value a cell is stored as, put into a document under a name. With
// the members a stored row was read with (`typesAsRead`), a cell that is a
// value of its member's type as read keeps that type: a whole number that
// fits stays a 32-bit or a 64-bit integer, a number a double holds exactly
// stays a double, "true" or "false" a Boolean, a date-time a date-time, 24
// hexadecimal digits an ObjectId, and a text stays a text whatever it reads
// like (the parts of it the user left keep their stored form); binary data,
// a regular expression, code, a symbol and a timestamp keep their type in
// the form the window shows them ("&base64;" text or the value panel's text
// of the bytes, the pattern, the text, the date-time of the seconds) with
// what that form does not show (subtype, options, scope, increment). Any other
// cell, and a member without a type as read, is typed by the rules for
// typed text:
//  1. a text that reads as a number in the regional format is that number;
//  2. when the text of that value holds ":", "/", a blank or "-", the cell's
//     text read as a regional date-time (or a time of day alone) is that
//     date-time, and otherwise the cell's own value (so "-5" typed into a
//     cell stays a text);
//  3. a value holding "{" and "}" or "[" and "]" that parses as a JSON
//     object is put as an embedded document, a JSON list as an array;
//  4. a binary value ("&base64;" text, or control characters) is put as
//     binary data of subtype 0;
//  5. anything else typed by putBsonValue (Booleans and "true"/"false" as
//     Booleans, numbers, date-times, other text as text).
// Text that came out of a JSON string (the document view) stays text.
// Null and blank cells put nothing.
// With the stored document, a JSON object or list is applied onto the
// stored member of that name (see mongoUpdateDocument).
// `shownCell` is what the grid showed for the member (the row's copy), the
// stored member's own text when not given.
void putMongoCellValue(const IBSONObject& document, const std::string& name, const Variant& cell,
                       const TBSONObject* stored = nullptr, const Variant* shownCell = nullptr,
                       const TBSONObject* typesAsRead = nullptr);

// The binary value (subtype 0) a grid post stores for a binary text: the
// Base64 after "&base64;", or the text's own bytes.
IBSONBinary mongoBinaryOfText(const Variant& value);
// Every text member that isBinaryValue (line breaks removed) calls binary,
// in nested documents and arrays too, turned into that binary value.
void mongoBinaryTextsToBinary(const TBSONObject& document);

// The document an "Inserted" row is stored as: every visible column with a
// value, under the caption's attribute name; a non-binary "_id" is put as
// text, never as an ObjectId. No "_id" when the row holds none.
IBSONObject mongoInsertDocument(const GridModel& grid, const GridRow* row);

// The identifier of a stored row: its "_id" as read, or from its "_id" cell
// (see above); Null when it has none.
Variant mongoRowIdentifier(const GridModel& grid, const GridRow* row);

// The visible columns whose cells a "Changed" row writes: those whose shown
// text (or Null-ness) differs from the row's hidden copy, where a document
// or list counts as changed only when its JSON value differs (not its
// layout). A row without a copy gives every visible column holding a value.
std::vector<int> mongoChangedColumns(const GridModel& grid, const GridRow* row);
// Whether an edit of a row's cell marks the row: always for a marked row;
// for an unmarked one only when a post would write a column of it
// (mongoChangedColumns), so that a value restated in another form marks
// nothing.
bool mongoEditChangesRow(const GridModel& grid, const GridRow* row);

// The update of a "Changed" row: {"$set": {...}} for the changed cells with a
// value and {"$unset": {...}} for the emptied ones, each present only when
// not empty; an empty document when nothing changed. Raises
// EMongoPostError when a changed cell is the "_id". A changed cell keeps
// the type its member was read with (mongoGuardAsRead; see
// putMongoCellValue).
// With the stored document, a changed document or list cell is set as the
// stored member with the user's changes applied: a member whose JSON equals
// what the grid showed for it keeps its stored item (type and value, names
// differing only in letter case included); list elements are paired with
// the shown ones by identity (the longest run of equal elements, the rest in
// order between them), so an element the user left alone keeps its stored
// item wherever a removal or insertion moved it; a changed element keeps
// the type it was read with by the rule for a changed cell (a number over a
// number, a date-time, ObjectId or other value over its text as shown), other
// changes are converted as a new value.
IBSONObject mongoUpdateDocument(const GridModel& grid, const GridRow* row, const TBSONObject* stored = nullptr);

// Why an update cannot write a top-level member of this name exactly (an
// empty name, one holding "." or starting with "$", "_transientFields" in
// any letter case), or the empty text when it can.
std::string mongoUnwritableMemberReason(const std::string& name);
// The first changed member of a "Changed" row that an update cannot write
// exactly, or nothing. Such a change is refused, never dropped: the post
// reports mongoUnwritableMemberText and the row keeps its changes
// (mongoUpdateDocument raises EMongoPostError with it).
std::optional<std::string> mongoUnwritableChange(const GridModel& grid, const GridRow* row);
std::string mongoUnwritableMemberText(const Variant& identifier, const std::string& name);

// What a post that a failed connection ended did: the changes written (and
// accepted), whether the outcome of the write in flight is unknown (its
// answer never came: a time-out, a cancelled wait, a cut connection) with
// that document's "_id" (null for an added document without one) and
// whether it was a removal, and the changes not written.
struct TMongoPostOutcome {
  size_t posted = 0;
  bool unknown = false;
  Variant unknownId;
  bool unknownRemoval = false;
  size_t notPosted = 0;
};
// Its text (CR LF between lines): "N changes were posted.", then for an
// unknown outcome "Whether the document <id> was written is unknown: ..."
// (or "was removed"), then "M changes were not posted and stay marked.".
// `unknownReason` says why the outcome is unknown, when not because the
// server's answer did not come.
std::string mongoPostInterruptedText(const TMongoPostOutcome& outcome, const std::string& unknownReason = {});

// The message of a post's reports (CR LF between lines) and the server's
// refusal that ended it, if any (last): up to ten reports as they are; a
// longer list as its count, its first five reports and how many more.
std::string mongoPostReportsMessage(const std::vector<std::string>& reports, const std::string& refusal);

// "Error Code: " + code + CR + "Error Message: " + message.
std::string mongoWriteErrorText(int code, const std::string& message);
// How a message names a document by its "_id": a plain value as its cell
// text, any other as {"_id" : ...}.
std::string mongoIdentifierText(const Variant& identifier);
inline constexpr const char* kMongoNoIdentifierMessage =
    "The changed document has no \"_id\" value, so it cannot be written. Undo its changes or add it as a new "
    "document.";
// Rows of a shell query that names no collection plainly ("db.<name>.",
// "db.getCollection(...)", "db[...]"): where they were read from is not
// known, so nothing of them is written.
inline constexpr const char* kMongoUnknownSourceMessage =
    "Unable to post data changes: the query does not name the collection its documents were read from.";
// Rows of a shell query that reads its collection otherwise than as stored
// (mongoQueryReadsStoredDocuments): they are never written as documents.
inline constexpr const char* kMongoComputedRowsMessage =
    "Unable to post data changes: the query's rows are not the documents of a collection as stored (they are "
    "computed by the query, or come from more than one statement), so they cannot be written back.";
// An added row whose insertion got no answer (sent with the "_id"
// `sentId`) and whose "_id" the user changed since: refused, for the row
// may be stored already under the "_id" it was sent with.
std::string mongoUnansweredIdChangedText(const Variant& sentId);
inline constexpr const char* kMongoIdChangedMessage =
    "The \"_id\" of a stored document cannot be changed. Add a new document instead.";
// A change to a list the grid showed only in part (a row read through a
// projection such as {"$slice": 2} or {"$elemMatch": ...}), or to a list
// that changed since it was read: the elements shown cannot be placed among
// the stored ones, so the change is refused and the row keeps it.
std::string mongoListReadInPartText(const Variant& identifier, const std::string& name);
// What mongoUpdateDocument raises for such a change (its text is
// mongoListReadInPartText); the post reports it and writes the other rows.
class EMongoListReadInPart : public EMongoPostError {
 public:
  using EMongoPostError::EMongoPostError;
};
// The texts for an update, and a removal, that found no stored document.
std::string mongoDocumentGoneText(const Variant& identifier);
std::string mongoDocumentNotRemovedText(const Variant& identifier);
// A write the server answered with an error that says only that its
// confirmation failed (a write concern not met), which the stored document
// read back shows done: the row is accepted, and this is reported.
std::string mongoUnconfirmedWriteHeldText(const Variant& identifier, bool removal,
                                          const std::string& reported);
// The texts for an update, and a removal, of a document another client
// changed since it was read.
std::string mongoDocumentConflictText(const Variant& identifier);
std::string mongoDocumentConflictNotRemovedText(const Variant& identifier);

// Writes the grid's change list to the collection, in list order: an
// "Inserted" row is inserted (its "_id" and document as read become what it
// was stored with; a row without an "_id" is given an ObjectId, kept on the
// row before it is sent, so the row's next write sends the same one), a
// "Changed" row updated (a changed document or list onto the document as
// read, or the stored one read again for a row without it),
// a "Deleted" (hidden) row removed (nothing for a row without an
// identifier); updates and removals are selected by mongoGuardSelector, and
// each write is followed by its last-error check (an error that says only
// that the write's confirmation failed, a write concern not met, is read
// back: held, the row is written and mongoUnconfirmedWriteHeldText is among
// the texts given back; not held, it is a refusal; not readable, its outcome
// is unknown, as below for a write that got no answer). A write that matched none
// does not stop the post: when the document is still stored another client
// changed it, and the row keeps its mark and stays listed
// (mongoDocumentConflictText, mongoDocumentConflictNotRemovedText; the
// other client's change stays); when it is gone, an update keeps its row
// marked and listed (mongoDocumentGoneText), a removal of a row read from the
// server takes the row off the list (mongoDocumentNotRemovedText). The rest
// is written; the texts are given back, one per row. An updated row's
// document as read becomes the document as written. Every row written is
// accepted (unmarked, fresh copy, off the list); a deletion lowers
// paging.documentsRead. On a refusal by the server (EMongoPostError, or the
// driver's exception, goes on to the caller) the rows written before it
// are accepted and it and the later rows stay marked and listed. A failed
// connection (a driver's EMongoException) ends the post the same way, with
// an EMongoPostError of its text and mongoPostInterruptedText; the write
// that got no answer is read back first (`beforeReadBack`, when given, runs
// before it: the caller lets its waits run again after a Cancel): held, its
// row is written and accepted; not held, it is not posted and keeps its
// mark; not readable, its outcome is unknown. Unless it is known to hold,
// its row goes into paging.unknownOutcome (it may still reach the server,
// or have reached it). Such a row's next
// write reads back before it reports anything: an insertion refused for its
// "_id" or an update that matched none is accepted when the stored document
// already is what the write makes it, a removal that found the document
// gone is accepted without a report; one the user changed again since that
// write (paging.unknownOutcome keeps what it sent) finds the stored document
// as that write left it and is made onto it, guarded by it, as if its answer
// had come (an added row's document is updated to the row's, a member the
// earlier update changed that the row shows as read again is put back).
// Each row is written to the collection it was read from (mongoRowSource),
// a row the user added to paging.source: `collectionOf` gives the
// collection of a source (an empty one when neither is known).
// `step`, when given, is asked before each row is sent; a Cancel there ends
// the post as if the list ended there (the rows written are accepted, the
// rest keep their marks), and `cancelled` gets cancelledPostText.
using TMongoCollectionOf = std::function<TMongoCollection&(const TMongoSource&)>;
std::vector<std::string> postMongoGridChanges(GridModel& grid, const TMongoCollectionOf& collectionOf,
                                              TMongoGridPaging& paging, const TPostStep& step = {},
                                              std::string* cancelled = nullptr,
                                              const std::function<void()>& beforeReadBack = {});
// The same for a grid whose rows all come from one collection.
std::vector<std::string> postMongoGridChanges(GridModel& grid, TMongoCollection& collection,
                                              TMongoGridPaging& paging);

// ---- Value panel ----------------------------------------------------------------

// The JSON object or list of the value panel's text as the grid shows a
// document or list (the doubles that are no numbers as NAN, INF and -INF,
// "-0" a double's negative zero), with every number the model cannot hold
// exactly kept as its text; nothing when the text is no such value. What
// the panel's "Edit JSON" reads.
std::optional<nlohmann::ordered_json> mongoPanelJson(const std::string& text);
// The JSON object or list a grid cell shows (a sub-document or list in the
// grid's form of it, see mongoPanelJson), or nothing: also nothing for a
// text that came out of a JSON string (the document view).
std::optional<nlohmann::ordered_json> mongoCellJson(const Variant& cell);
// A value's readable JSON text in that form: each double that is no number
// written as NAN, INF or -INF, which mongoPanelJson and a post read back as
// that double (JSON has no form for them). What "Edit JSON" writes back.
std::string mongoPanelJsonText(const nlohmann::ordered_json& value);

// ---- JSON document view -----------------------------------------------------

// The JSON document view's member of a cell: rowJsonMember, but a document
// or list is read in the form the grid shows it (the doubles that are no
// numbers, NAN, INF and -INF, and "-0" included), with each double that is
// no number as the text "NaN", "Infinity" or "-Infinity", which
// sameMongoJson takes for that double. A post writes such a text back as
// the double stored.
nlohmann::ordered_json mongoRowJsonMember(const Variant& cell);
// The row as the JSON document view shows it: rowJsonDocument with
// mongoRowJsonMember for each cell.
nlohmann::ordered_json mongoRowJsonDocument(const GridModel& grid, const GridRow& row);

// Whether the JSON document view's document leaves the row as it is: the
// same value as the row shows (sameMongoJson), without a zero typed in
// another form than the zero shown ("0.0" where "0" shows, "0" where "0.0"
// shows) where the row read a negative zero, which the view shows as it
// shows any double zero.
bool mongoViewerLeavesRow(const GridModel& grid, const GridRow& row, const nlohmann::ordered_json& document);

// The row a document belongs to: the first shown row (hidden copies and
// deleted rows never) whose "_id" cell, as the JSON view is given it
// (rowJsonMember), equals the document's "_id" as a value; nullptr when the
// document has no "_id", the grid no identifier column, or no row matches.
GridRow* findNodeById(const GridModel& grid, const nlohmann::ordered_json& document);

// Writes a document handed back by the JSON viewer into the grid: into the
// row the viewer was opened on (`source`) while the document's "_id" is that
// row's (compared as values), else into the row findNodeById
// finds (both marked "Changed" when unmarked), else into a new row at the
// end (marked "Inserted"); a stored row is never taken for a new document.
// Every visible cell is emptied first (but that of a member with an empty
// name, which the viewer does not show, and, in the source row, that of a
// member the document holds as the viewer was shown it, rowJsonMember,
// which keeps its cell as read); each member goes into the column
// captioned exactly as its name (made when missing), so members whose names
// differ only in letter case keep their own columns; a JSON Boolean goes
// in as a Boolean. Gives the target row.
GridRow* writeMongoJsonDocument(GridModel& grid, const nlohmann::ordered_json& document, GridRow* source = nullptr);

// Whether two JSON values of the grid or the JSON document view are the same
// value as a post stores it: as the JSON model compares them, but a zero's
// sign counts (a double keeps its negative zero: "-0" typed over a zero is a
// change), an integer is a double only when it is that double's value
// exactly (9007199254740993 is not 9007199254740992.0), NaN is itself, and a double that is no number is its
// text in the JSON document view (mongoRowJsonMember). What decides whether a document, a list or the
// viewer's document changed.
bool sameMongoJson(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

// The document the JSON document view hands back (`taken`, read from its
// text `text`), with its numbers as typed (mongoNumbersAsTyped: a "-0" the
// negative zero, a whole number beyond 2^53 every digit) where the text read
// again gives the same document otherwise.
nlohmann::ordered_json mongoViewerDocument(nlohmann::ordered_json taken, const std::string& text,
                                           bool numbersByText);

// The JSON text with its numbers (outside the strings) written as the JSON
// model must read them to hold what was typed: each bare "-0" (no fraction
// nor exponent) as "-0.0", since the model reads "-0" as the whole number
// 0, which loses the minus of a double's negative zero (a member or element
// read as an integer stays its zero); each whole number beyond 2^53 typed
// with a zero fraction ("9007199254740993.0") as its digits, since the
// model reads it as a double, which holds another number. With
// `nonNumbers`, the words NAN, INF and -INF the grid shows for the doubles
// that are no numbers are written as null, and for each null of the text,
// in text order, the double it stands for (nothing for a null) is added.
std::string mongoNumbersAsTyped(const std::string& text,
                                std::vector<std::optional<double>>* nonNumbers = nullptr);

// ---- New attribute ----------------------------------------------------------

// The message for a new attribute name (trimmed) that cannot be added, or
// the empty text when it can.
std::string mongoNewAttributeError(const GridModel& grid, const std::string& name, const std::string& collection);
