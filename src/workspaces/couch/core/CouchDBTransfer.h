#pragma once

// The CouchDB window's bulk commands without a window: importing a JSON file
// as new documents, exporting a database to a JSON file and copying its
// documents into another database. Each reads the source one document at a
// time, reports progress through IExportProgress (GridJsonExport.h; false
// from it stops the command as the user's cancel) and hands back what
// happened; the window shows the messages.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/TConnListModel.h"
#include "workspaces/frame/core/GridJsonExport.h"

class THttpCli;
class TSslHttpCli;

// A member name with its check mark: the export's attribute list and the
// copy's "Copy?" column.
using TCouchAttributeList = std::vector<std::pair<std::string, bool>>;

// What a command did.
struct TCouchTransferResult {
  int64_t total = 0;    // documents planned (export and copy); more when more were read
  int64_t done = 0;     // documents imported, or rows exported or copied
  int64_t written = 0;  // documents written to the file or the target
  bool cancelled = false;
  // For an import the user cancelled between two records: the place of the
  // last record read (the records after it were not sent).
  int64_t lastRecord = 0;
  std::string info;   // an information message that ended the command early
  std::string error;  // the error that ended it; empty on success
};

// ---- Import --------------------------------------------------------------------

// "Import Progress :: <stored> documents imported."
std::string couchImportProgressText(int64_t stored);
// "<stored> objects have been imported to the database <database>"; the
// second form adds, for an import the user cancelled between two records, a
// line that says so and that the records after the last one read were not
// imported.
std::string couchImportDoneText(int64_t stored, const std::string& database);
std::string couchImportDoneText(const TCouchTransferResult& result, const std::string& database);

// The object an import sent whose outcome is not known, and the id it was
// sent under (the program makes a new document's id).
struct TCouchImportUnknown {
  std::string database;  // trimmed
  std::string text;      // the object's own text, without blanks between its tokens
  std::string id;        // empty: none
};

// Stores every top-level JSON object of a UTF-8 file (read in chunks of
// chunkSize bytes, never whole) as a new document of the database through
// importCouchDBDocument: its "_id" and "_rev" are not sent, its first binary
// text member becomes its attachment. Text that is no JSON object ends the
// import with "Unable to parse text ", its first 100 characters and "...";
// a document the server refuses ends it with "Data import error: ..."; the
// documents stored before stay. `done` counts the stored documents.
// A document whose outcome is not known ends the import too, not counted;
// with `unknown`, it is kept there, and a later import of the same object
// into the database sends it under the same id, so that one stored meanwhile
// is counted rather than stored a second time. `beforeReadBack` as
// importCouchDBDocument's.
TCouchTransferResult importCouchDBJsonFile(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                                           const std::string& path, IExportProgress* progress,
                                           int64_t chunkSize = 1000000,
                                           TCouchImportUnknown* unknown = nullptr,
                                           const std::function<void()>& beforeReadBack = {});

// ---- Reading a database ---------------------------------------------------------

// The first attachment of a view row's document (the first member
// "_attachments", any letter case, holding an object), fetched as bytes and
// put into the document under the attachment's name as "&base64;" text
// (replacing a member of that name, else added at the end). Raises
// ECouchException when the fetch fails.
void inlineFirstAttachment(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                           nlohmann::ordered_json& document);

// ---- Export --------------------------------------------------------------------

struct TCouchExportOptions {
  std::string path;                // the file, created or replaced
  int64_t rows = 0;                // documents to write; 0 writes all
  int64_t pageSize = 0;            // rows per view request; 0 reads the view at once
  bool allAttributes = false;      // every member is written
  TCouchAttributeList attributes;  // else only the checked names (any letter case)
};

// The member names an export lists at first: the captions of the grid's
// visible columns, in column order.
std::vector<std::string> couchExportAttributes(const GridModel& grid);

// Writes the database's documents, read page by page from its default view
// (each page on from the last document read, by its key and id: documents
// another client adds or removes meanwhile never make one of the others
// left out or written twice; with no number of rows chosen, to the view's
// end), to a UTF-8 file: each as its readable JSON text (four blanks per level)
// and CR LF, the first attachment inlined, members kept as read but for the
// attributes not chosen. A document left without members is not written
// but counts. An empty database ends with the information "There is nothing
// to export because no documents loaded from the database <name>" before
// the file is made. Progress: "Export Progress :: <done> of <total>
// documents exported.". The file is replaced only by a complete export: a
// failed write, a server's failure and a cancel leave it as it was.
TCouchTransferResult exportCouchDBDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                                           const TCouchExportOptions& options, IExportProgress* progress);

// ---- Copy ----------------------------------------------------------------------

// A configured CouchDB connection the copy can write to.
struct TCouchTargetConnection {
  std::string caption;      // "host:port"
  std::string description;  // the connection description
};
// The CouchDB rows of the connection list whose description is a JSON
// object, in list order.
std::vector<TCouchTargetConnection> couchTargetConnections(const std::vector<TConnListRow>& rows);

// True when two connection descriptions and database names address the same
// database: the same protocol ("http" when none), host (letter case and
// surrounding blanks ignored) and port, and the same trimmed name.
bool sameCouchDBDatabase(const std::string& descriptionA, const std::string& databaseA,
                         const std::string& descriptionB, const std::string& databaseB);

// The attributes the copy offers: every member name of the first document
// of the database's default view but "_id" and "_rev" (any letter case), in
// member order. False when the view cannot be read or is empty.
bool couchCopyAttributes(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                         std::vector<std::string>& names);

// The checks before a copy, in order; empty text when it may start.
std::string couchCopyCheck(const TCouchAttributeList& attributes, const std::string& source,
                           const std::string& sourceDescription, const std::string& targetDescription,
                           const std::string& target);

// Stores the source database's documents, read page by page from its
// default view as the export reads them (to the view's end), as new
// documents of the target database (either client pair may be the other's), with the first attachment carried
// along and member names as they are. A member whose name has an unticked attribute (first match in any
// letter case) is left out; the others are copied. A document left without members is not stored but counts.
// An empty source ends with the information "There is nothing to copy because no documents loaded from the
// database <name>"; a refused document ends the copy with "Data import error: ...". Progress: "Copy Progress
// :: <done> of <total> documents copied.". Every member copied is sent with the text the source server gave
// it (every digit of a number). A document whose write got no answer is read back from the target (after
// `beforeReadBack`, as importCouchDBDocument's): found stored, it is counted; found not stored, or of an
// outcome still not known, it ends the copy with that message.
TCouchTransferResult copyCouchDBDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& source,
                                         THttpCli* targetCli, TSslHttpCli* targetCliSsl,
                                         const std::string& target, const TCouchAttributeList& attributes,
                                         int64_t pageSize, IExportProgress* progress,
                                         const std::function<void()>& beforeReadBack = {});
// After a copy that an error or a Cancel ended: "<n> documents have been
// copied to the database <target> before the copy stopped." (they have new
// ids: copying again stores them again); empty after a complete copy.
std::string couchCopyStoppedText(const TCouchTransferResult& result, const std::string& target);
