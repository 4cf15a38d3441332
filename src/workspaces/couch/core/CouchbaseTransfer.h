#pragma once

// Moving whole Couchbase buckets, without the window: importing a JSON file
// into a bucket, exporting a bucket to a JSON file, and copying a bucket
// into another bucket (of this cluster or of another one). Each reports its
// progress through ICouchbaseProgress and stops when that says so.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "workspaces/couch/core/CouchbaseViewLoad.h"

class TCouchbaseWriter;

class ICouchbaseProgress {
 public:
  virtual ~ICouchbaseProgress() = default;
  // The percentage (truncated) and the status line; false: the user
  // cancelled.
  virtual bool progress(int percent, const std::string& status) = 0;
};

// ---- Import ---------------------------------------------------------------------

// The documents a store left alone because their keys already exist in the
// target bucket: how many, and the first few keys.
struct TCouchbaseKeptKeys {
  int64_t count = 0;
  std::vector<std::string> keys;
  void add(const std::string& key);
};

struct TCouchbaseImportResult {
  int64_t imported = 0;
  TCouchbaseKeptKeys existing;  // not imported: the key exists
  bool cancelled = false;
  // For an import the user cancelled between two records: the place of the
  // last record read (the records after it were not sent).
  int64_t lastRecord = 0;
  std::string error;  // the error that ended the import, empty when none
};

// Stores every top-level JSON object of a UTF-8 file whose "id" is a number
// or a text under that id (as text), without its member "key" (the last
// one, any letter case); other objects are skipped. The stored text is the
// object's own, without the blanks between its tokens: every number and
// escape as the file writes it. A key the bucket already holds is never
// overwritten: that object is left out and counted in `existing`. Text
// that is no JSON object ends the import with "Unable to parse text ", its
// first 100 characters and "..."; a store error ends it with its message. A
// store whose answer did not come (a time-out, a Cancel during the wait)
// ends it too: the key is read back, and the object counted when it holds
// the object's text; the message says whether it was imported, or names the
// key whose outcome is not known (not counted) when reading it back did not
// tell.
// Progress: the file position in percent, "Import Progress :: N documents
// imported.".
TCouchbaseImportResult importCouchbaseJson(const std::string& path, TCouchbaseWriter& writer,
                                           ICouchbaseProgress* progress);
// "N objects have been imported to the bucket " and the bucket; with the
// result, a second line for the objects left out because their keys exist,
// and for an import the user cancelled between two records a line that says
// so and that the records after the last one read were not imported.
std::string couchbaseImportedText(int64_t imported, const std::string& bucket);
std::string couchbaseImportedText(const TCouchbaseImportResult& result, const std::string& bucket);
// The line for documents left alone because their keys exist: "N documents
// were not <verb>: their keys already exist in the bucket B (k1, k2, ...)."
std::string couchbaseExistingKeysText(const TCouchbaseKeptKeys& existing, const std::string& verb,
                                      const std::string& bucket);

// Reads the stored values of a page's keys by key (TCouchbaseViewLoader's
// readStored): an export or a copy writes what is stored, every digit of
// its numbers included, not the view's doubles.
using TCouchbaseStoredReader =
    std::function<TCouchbaseViewLoader::TStoredValues(const std::vector<std::string>& keys)>;

// The documents an export or a copy left out because their stored values
// could not be read by key: how many, why (the first reason), and the
// first few keys.
struct TCouchbaseUnreadKeys {
  int64_t count = 0;
  std::string reason;
  std::vector<std::string> keys;
  void add(const std::string& key, const std::string& why);
};
// "N documents were not <verb>: the stored value could not be read by key
// (why), and the view's value rounds numbers a double cannot hold (k1, ...)."
std::string couchbaseUnreadKeysText(const TCouchbaseUnreadKeys& unread, const std::string& verb);

// ---- Export ---------------------------------------------------------------------

struct TCouchbaseExportOptions {
  std::string bucket;
  int64_t documents = 0;  // how many to export; 0 for all
  int64_t pageSize = 0;   // rows per view page; 0 reads the view in one answer
  bool allAttributes = true;
  // The attribute list (name, checked) used when allAttributes is off.
  std::vector<std::pair<std::string, bool>> attributes;
  bool showViewErrors = true;
  TCouchbaseStoredReader readStored;  // unset: the view's values are written
};

struct TCouchbaseExportResult {
  int64_t expected = 0;  // N; 0: the bucket is empty and no file was made
  int64_t exported = 0;  // documents handled
  int64_t written = 0;   // documents written (with members left)
  TCouchbaseUnreadKeys unread;  // handled but not written: not read by key
  bool cancelled = false;
  bool failed = false;   // a view or file error ended the export
  std::string error;     // an error to show (the view query shows its own)
};

// Reads the bucket's default view page by page and writes each document
// (its "id" set from the row) as readable JSON and CR LF to a new UTF-8
// file. A row whose value is no JSON object is left out on its own. With
// readStored, each document is written as stored, and one whose stored
// value could not be read is left out and counted in `unread`. The file is
// replaced only by a complete export: a failure (raised or in `failed`) and
// a cancel leave it as it was.
TCouchbaseExportResult exportCouchbaseBucket(TCouchbaseConnection& connection, const std::string& path,
                                             const TCouchbaseExportOptions& options, ICouchbaseProgress* progress);
// "There is nothing to export because no documents loaded from the bucket "
// and the bucket.
std::string couchbaseNothingToExportText(const std::string& bucket);
// Appends an attribute (checked) unless it is empty or listed (any letter
// case); gives its index, or -1.
int addExportAttribute(std::vector<std::pair<std::string, bool>>& attributes, const std::string& name);

// ---- Copy ------------------------------------------------------------------------

// The attributes of a copy: the members of the first row's value in a view
// answer, without "key" (any letter case); empty when the answer has none.
std::vector<std::string> couchbaseCopyAttributes(const std::string& answer);

// Whether two connection descriptions and buckets name the same bucket: the
// same host (letter case ignored), administration port and trimmed bucket.
bool sameCouchbaseBucket(const std::string& connection, const std::string& bucket,
                         const std::string& otherConnection, const std::string& otherBucket);

// The checks before a copy asks its question: the error, or empty.
std::string couchbaseCopyCheck(bool anyAttribute, const std::string& sourceConnection,
                               const std::string& sourceBucket, const std::string& targetConnectionText,
                               const std::string& targetConnection, const std::string& targetBucket);

struct TCouchbaseCopyOptions {
  std::string bucket;                   // the source bucket
  int64_t pageSize = 0;                 // rows per view page; 0 reads the view in one answer
  std::vector<std::string> leftOut;     // attributes not copied (any letter case)
  bool showViewErrors = true;
  TCouchbaseStoredReader readStored;    // unset: the view's values are copied
};

struct TCouchbaseCopyResult {
  int64_t expected = 0;
  int64_t copied = 0;
  int64_t notCopied = 0;  // store errors
  TCouchbaseKeptKeys existing;  // not copied: the key exists in the target
  TCouchbaseUnreadKeys unread;  // not copied: not read by key
  bool cancelled = false;
  // For a copy the user cancelled between two documents: the place of the
  // last document read from the source (the documents after it were not
  // sent).
  int64_t lastDocument = 0;
  bool failed = false;    // the copy ended before its end
  std::string error;      // an error to show (the view query shows its own)
  // A store whose answer did not come (a time-out, a broken connection, a
  // Cancel in its wait) ended the copy: why, its key, and that whether it
  // was copied is not known. It is counted neither copied nor not copied.
  std::string unknown;
};

// Copies the source bucket's documents, read page by page through its
// default view, into the target bucket, leaving out the attributes not
// copied. A document whose key the target already holds is never
// overwritten: it is left out and counted in `existing`. A store error is
// reported to storeError and skips only its document; a store whose answer
// did not come ends the copy: its key is read back, and the document is
// counted when it holds the text sent (the copy `failed`, its error saying
// whether that document was copied), else `unknown` is set. With readStored,
// each document is copied as stored (every member copied keeps its bytes),
// and one whose stored value could not be read is left out and counted in
// `unread`.
TCouchbaseCopyResult copyCouchbaseBucket(TCouchbaseConnection& source, TCouchbaseWriter& target,
                                         const TCouchbaseCopyOptions& options, ICouchbaseProgress* progress,
                                         const std::function<void(const std::string&)>& storeError = {});
// "N objects have been copied to the bucket " and the target bucket, a
// second line with the documents not copied when there are any, a line
// for those left out because their keys exist, one for those not read
// by key, and for a copy the user cancelled between two documents one that
// says so and that the documents after the last one read were not copied.
std::string couchbaseCopiedText(const TCouchbaseCopyResult& result, const std::string& targetBucket);
