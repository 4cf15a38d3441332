#pragma once

// What the CouchDB and Couchbase windows share when a shown row goes back to
// its stored document: the test that the stored document still holds what
// the row was read with, the document the JSON viewer shows for a row, and
// whether writing a document back into a row changed any of its cells.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "access/bson/Variant.h"

class GridModel;
class GridRow;

// The server's words for a write refused because the document changed
// since it was read: "Error: conflict. Reason: Document update conflict.".
std::string couchConflictText();
// The refusal of an added row whose post got no answer (sent with the id
// `id`) and whose id the user changed or removed since: the row may be
// stored already under the id it was sent with.
std::string couchAddSentUnderText(const std::string& id);

// Whether a stored value (read from its stored text, parseStoredJsonText)
// holds what a view showed of it: a view reads documents as JavaScript does,
// so a number is what a double makes of its text (9007199254740993 shows as
// 9007199254740992, 30 digits as 17) and one beyond a double's range shows
// as null. Objects must hold the same members (none added, none gone),
// lists the same elements, texts the same characters.
bool sameAsViewed(const nlohmann::ordered_json& stored, const nlohmann::ordered_json& viewed);

// A value as a view shows it (the form sameAsViewed takes for `viewed`): a
// number is what a double makes of it, written back as a JavaScript reader
// writes it (an integral value below 1e21 as an integer), and one beyond a
// double's range is null.
nlohmann::ordered_json viewedForm(const nlohmann::ordered_json& value);

// Whether a stored value (read with numbers by their text,
// parseExactJsonText) holds a number a view cannot show exactly: one held by
// its text, or an integer a double does not hold (9007199254740993).
bool holdsNumberAViewRounds(const nlohmann::ordered_json& stored);

// A value a view showed, as stored: the stored value (read with numbers by
// their text, parseExactJsonText) when it holds what the view showed
// (sameAsViewed); else, of an object, each member the same way (members
// the stored object lacks, or that differ, as the view showed them); else
// the value as the view showed it.
nlohmann::ordered_json storedFormOf(const nlohmann::ordered_json& viewed, const nlohmann::ordered_json& stored);

// Whether every member of the document as read (a whole document or the
// part a view emitted) still holds the same value in the stored document,
// each compared by sameAsViewed; the names in `skip` are not compared.
bool documentStillAsRead(const nlohmann::ordered_json& stored, const nlohmann::ordered_json& read,
                         const std::vector<std::string>& skip = {});

// Whether a stored document still shows as a row's copy (the cells the row
// was read with), for a row whose document as read is not at hand: every
// member with a column holds that cell's value, and no cell of the copy
// holds a member the document no longer has. Columns named in `skip` (any
// letter case) and binary cells (attachments) are not compared.
bool copyStillAsStored(const GridModel& grid, const GridRow& copy, const nlohmann::ordered_json& stored,
                       const std::vector<std::string>& skip);

// The document the JSON viewer shows for a row: the row's cells as the
// grid export types them, except that a cell the user has not changed shows
// its member as read (`read`, the row's document; may be nullptr) and a
// cell holding text of a JSON string stays a string; with numbersByText, one
// holding a JSON number a double cannot hold is that number by its text
// (JsonNumberText.h), as the window posts it. Writing this document
// back unchanged therefore gives every cell its own value again.
nlohmann::ordered_json couchRowJsonDocument(const GridModel& grid, const GridRow& row,
                                            const nlohmann::ordered_json* read, bool numbersByText = false);

// The cell of member `key` of a document the user confirmed in the JSON
// viewer, given the document the viewer showed for its row (`shown`; with
// none, every member): a member as shown gives the cell a read gives it
// (jsonCellValue); a text the user changed or added there keeps its exact
// text and its kind: the cell carries it marked as stored
// (Variant::asStored), and a post writes it as it stands, where the grid's
// rules for typed text would trim it, read "&quot;" or make "12" a number.
Variant viewerMemberCell(const std::string& key, const nlohmann::ordered_json& member,
                         const nlohmann::ordered_json* shown);

// The columns of a row whose members a post writes: its changed cells
// (changedColumns) and the cells that carry a text from the JSON viewer
// (viewerMemberCell) its copy does not hold as well, even where the text
// shown is the same (the user changed only blanks at its ends or a
// "&quot;").
std::vector<int> couchChangedColumns(const GridModel& grid, const GridRow* row);

// The first member a post of a row would write that the row was not read
// from: a changed cell (couchChangedColumns; binary cells, which are
// attachments, and the names in `skip`, any letter case, aside) whose member
// the document as read (`read`: the whole document, or what a view emitted)
// does not hold as the stored document (`stored`, as it was when read)
// holds it. A view may emit under a member's name another member's value, a
// value of a sub-document or one it made itself, and may leave out a member
// the document has: a change of such a cell would land on a stored member
// the user never saw. Empty when every change goes onto the member it was
// read from (or adds one the document does not have).
std::string couchMemberNotReadAsStored(const GridModel& grid, const GridRow* row, const nlohmann::ordered_json& read,
                                       const nlohmann::ordered_json& stored, const std::vector<std::string>& skip);
// The refusal of such a change: the document, the member and why.
std::string couchMemberNotReadAsStoredText(const std::string& document, const std::string& member);

// What a changed cell gives the stored member it was read from (`stored`,
// the member as read; nullptr for a member the document does not have),
// given `typed`, what the window's rules for typed text make of the cell (a
// discarded value for an emptied cell, which takes the member out). A cell
// text that is a value of the stored member's kind keeps that kind, whatever
// the text reads like: a stored text stays a text ("007", "true", "12" or
// "{}" typed), a stored number stays a number for a JSON number typed (by
// the text typed: "8" is 8, "8.0" stays 8.0), a stored Boolean stays a
// Boolean for "true" or "false" (any case). Any other text, a cell that
// holds no text, an emptied cell and a new member take `typed`: that is
// how a user changes a member's kind.
nlohmann::ordered_json storedKindMember(const nlohmann::ordered_json* stored, nlohmann::ordered_json typed,
                                        const Variant& cell);

// A member's new value (storedKindMember of `typed`, made from the changed
// cell `cell`), given the member as stored (may be nullptr): a text
// replacing a stored text is the stored text with the cell's change made in
// it (editInStoredText), since the cell shows the stored text as read
// (trimmed, "&quot;" as '"'): the blanks at its ends and the "&quot;" the
// user did not change stay as stored, and a double quote in the cell stays
// a double quote. A discarded value when the cell was emptied.
nlohmann::ordered_json changedMemberValue(const nlohmann::ordered_json* stored, nlohmann::ordered_json typed,
                                          const Variant& cell);

// The cells of a row, one per column (the state before the JSON viewer's
// document is written into it).
std::vector<Variant> rowCellValues(const GridModel& grid, const GridRow* row);
// Whether a row's cells differ from the values taken before (a column added
// since counts when its cell holds a value).
bool rowCellsChanged(const GridModel& grid, const GridRow* row, const std::vector<Variant>& before);

// The cell of a document's key (CouchDB "_id", Couchbase "id"): a text key
// exactly as stored (no blank trimmed, no markup read), since edits and
// deletes find the document by it; any other value as the loads show it.
Variant couchKeyCellValue(const nlohmann::ordered_json& key);

// The row a document confirmed in the JSON viewer goes back into, by its
// key (`key`, the text the key cell shows): the focused row when its key
// cell holds exactly that key, else the first shown row that does, else the
// first whose key matches trimmed and ignoring letter case; nullptr when
// none. `keyColumn` is the key cell's column.
GridRow* couchRowOfKey(const GridModel& grid, int keyColumn, GridRow* focused, const std::string& key);
