#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "access/bson/BSONTypesFwd.h"

class THttpCli;
class TSslHttpCli;

// CouchDB over the request helpers. Every routine takes the connection's
// client pair (see HttpHelpers.h) and paths below the server's base URL.

// True when the server (no database given) or the database answers without
// an error; otherwise the message carries the server's error.
bool checkCouchDBServer(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database, std::string& message);

// One member of a database's information document as text: "compact_running"
// as "true"/"false", the sizes, counts and start time as numbers, "db_name"
// as text; empty text for any other or a missing member.
std::string getCouchDBInfoValue(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                                const std::string& member);

// Runs a view query and returns its answer. A path containing "_temp_view"
// ("/<database>/_temp_view?<parameters>") runs the view definition (a JSON
// object text with "map" and perhaps "reduce") through a throw-away design
// document, which is deleted again whatever happens. With a limit above 0 the
// page at skip is asked for and a successful page moves skip on by the
// limit; with no limit a successful query sets skip to 0. Errors come back
// as the answer and are also shown as a dialog when showErrors is set.
std::string queryCouchDBView(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path,
                             const std::string& viewDefinition, int limit, std::int64_t& skip,
                             bool showErrors);
// The same with a 32-bit offset.
std::string queryCouchDBView(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path,
                             const std::string& viewDefinition, int limit, int& skip, bool showErrors);

// The "rev" member of a JSON answer.
std::string jsonRevisionText(const std::string& answer);

// "function(doc) { emit(doc._id, doc); }"
std::string defaultMapFunction();

// A new document's id made by the program, so that a write whose answer
// was lost can be read back by it: 32 lowercase hexadecimal digits of a
// random number, as the server makes its own.
std::string newCouchDocumentId();

// How a write (POST, PUT or DELETE through HttpHelpers.h) ended when its
// answer does not say what the server did. Not sent: no connection could be
// made for it, so nothing of it reached a server and it is not done. Answer
// lost: no whole answer came (httpAnswerMissing), or a gateway between the
// program and the server answered 502 or 504 in the server's place; the
// server may have carried it out, and it is read back.
bool couchWriteNotSent(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& answer);
bool couchWriteAnswerLost(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& answer);

// PUTs bytes as the attachment `name` of the document `id` at its revision
// `rev` and gives the document's revision after it. An answer that is lost
// (none, cut short, timed out, or no JSON object) is settled by reading the
// document back: at a new revision with these bytes under the name, the
// upload was done; still at `rev`, it was not ("... was not stored"); else
// its outcome is unknown. Raises ECouchException, its text after
// errorPrefix, when the server refuses or the outcome is not done;
// `answerLost`, when given, is set when the upload's answer was lost (the
// server did not refuse it). `beforeReadBack`, when given, is called
// before that read (a window lets its requests wait again after the user
// cancelled the upload's wait).
std::string putCouchDBAttachment(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                                 const std::string& id, const std::string& name, const std::string& rev,
                                 const std::string& bytes, const std::string& errorPrefix,
                                 bool* answerLost = nullptr,
                                 const std::function<void()>& beforeReadBack = {});

// Posts the JSON object (taken over) to the database as a new document,
// without its "_id", "_rev" and "_attachments" but with an id of its own
// (newCouchDocumentId, appended last): an answer that is lost (none, cut
// short, timed out) is settled by reading the document back, so it is
// counted when it was stored and never stored twice; "Data import error:
// the document ... was not stored" or "... is unknown" otherwise. Its
// first binary text member
// ("&base64;" data or text holding control characters) becomes the
// document's attachment of that name instead. False when the object is not
// an object or the server's answer is no JSON object; raises ECouchException
// ("Data import error: ...") when the server refuses the document or the
// attachment (the document stored without its attachment is then removed
// again, read back when the removal's answer is lost, after beforeReadBack;
// ECouchOutcomeUnknown when whether it was cannot be told).
// bodyText, when given, writes the body from the object as it is sent (for
// a caller that holds the object's own text and keeps its numbers and
// escapes); else the object's compact JSON text is sent.
// sentId, when given, is set to the id the document is sent under. When it
// already holds one (an earlier import sent the object under it and its
// outcome is unknown), the document is read back by it first: one stored
// under it is that object (the id is the program's own), and only its
// attachment is uploaded when it lacks it; none is stored under it anew.
// beforeReadBack as putCouchDBAttachment's, before a write whose answer was
// lost is read back.
bool importCouchDBDocument(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                           nlohmann::ordered_json document,
                           const std::function<std::string(const nlohmann::ordered_json&)>& bodyText = {},
                           std::string* sentId = nullptr, const std::function<void()>& beforeReadBack = {});

// The document of one view row, in export form, its member names prefixed
// ("<prefix>." when the prefix is not empty), or an empty document when
// there is no such row. Without a row list the map function runs as a
// temporary view with the parameters, limit and skip; with one, the list
// (a view answer's "rows") is used. The document's first attachment becomes
// a member of its name holding "&base64;" text. Raises ECouchException
// ("Error: ...") when the view query or the attachment read fails, or when
// the row's value is not a JSON object.
IBSONObject fetchCouchDBRowDocument(const std::string& prefix, THttpCli* cli, TSslHttpCli* cliSsl,
                                    const nlohmann::ordered_json* rows, const std::string& database,
                                    const std::string& mapFunction, const std::string& parameters, int limit,
                                    std::int64_t skip, int rowIndex, bool ignoreNulls);

// Removes the last member whose name equals the given one in any letter case.
void deleteJsonMember(nlohmann::ordered_json& object, const std::string& name);
