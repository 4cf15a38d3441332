#pragma once

// Files stored in a MongoDB database by the GridFS convention: one "fs.files"
// document per file and its bytes in numbered "fs.chunks" documents of
// 261120 bytes. The GridFS page of the MongoDB window lists, uploads,
// downloads and removes them through these routines; nothing here shows a
// dialog. Every routine answers the error text the window shows (empty on
// success).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/Variant.h"

class TMongo;
class TMongoDB;

inline constexpr int kGridFSChunkSize = 261120;

// The size text of a length: gigabytes, megabytes or kilobytes (the first
// that is at least 1) with up to two decimals and the regional separator,
// followed by " GB", " MB" or " KB"; below 1024 the length and " Bytes".
std::string gridFSSizeText(int64_t length);

// The "length" of a file entry: a 32-bit integer below 2 GiB, a 64-bit one
// from there on (never cut).
Variant gridFSLengthValue(int64_t length);

// One row of the file list.
struct TGridFSFileRow {
  std::string fileName;  // "filename"
  int64_t length = 0;
  std::string sizeText;
  Variant uploadDate;  // a date-time, or Null when the entry has none
  std::string oid;     // the "_id" as 24 hex digits; empty when it is no ObjectId
};

// How far a transfer of a file's bytes is, told before the first chunk and
// after each: `done` of `total` bytes. False stops the transfer (the user
// cancelled it).
using TGridFSProgress = std::function<bool(int64_t done, int64_t total)>;

// The files of one listing: with a search text (trimmed, not empty) those
// whose "filename" matches it as a regular expression, else all; `skip`
// files passed over; at most `pageSize` rows (at least one) unless `all`.
// On failure the rows read so far stay and the error text is set ("An error
// occurred during accessing GridFS: ... Verify that the current user has
// necessary privileges."). The progress is told, in rows, before the first
// row and after every row; false ends the listing there, before the next
// row is read (or asked of the server).
std::vector<TGridFSFileRow> listGridFSFiles(TMongoDB& database, const std::string& search, int skip,
                                            int64_t pageSize, bool all, std::string& error,
                                            const TGridFSProgress& progress = {});

// The chunk index {"files_id": 1, "n": 1} on "fs.chunks"; the error text, or
// empty. A write whose answer does not come, or says only that its
// confirmation failed, is settled by reading the index list back
// (settleMongoAdminCommand), after `beforeReadBack` (the window lets a
// command whose wait was cancelled wait again for that read).
std::string createGridFSChunkIndex(TMongoDB& database, const std::function<void()>& beforeReadBack = {});

// What an upload is given beside the file, and what it tells back.
struct TGridFSUploadSteps {
  TGridFSProgress progress;
  // Runs before the chunks of an upload the user stopped are removed: the
  // window lets its cancelled command wait on the server again for them.
  std::function<void()> beforeTidyUp;
  bool cancelled = false;  // set when the user stopped the upload
};

// Stores one local file: its chunks, each write checked, and then its
// "fs.files" entry ("filename" the path, a new ObjectId, "length" (a 64-bit
// integer from 2 GiB on), "chunkSize", "uploadDate"), so that a file is
// listed only once every byte is stored. On a failure, or when the user
// stops it before its entry is written (the progress answers false, or a
// wait for a chunk's answer is cancelled), the chunks written under the new
// ObjectId (this upload's alone) are removed again; when that removal fails
// or its outcome cannot be read, the error says which chunks are left. When
// the entry's answer does not come (or its wait is cancelled: the window
// then waits again for the read) the entry is read back: there, the upload
// succeeded; not there, it failed and its chunks are removed as above;
// unreadable, the error says that whether the file was stored is unknown
// and where its chunks are. A chunk or an entry never sent (the connection
// had ended and could not be made again) is a failure known, told as the
// file not stored. `id` receives the entry's ObjectId.
std::string uploadGridFSFile(TMongo& client, const std::string& database, const std::string& path,
                             std::string* id = nullptr, TGridFSUploadSteps* steps = nullptr);

// The server's md5 of a stored file ({"filemd5": ObjectId, "root": "fs"}):
// the "md5" text; empty with the command's error text on failure.
std::string gridFSFileMD5(TMongoDB& database, const std::string& oid, std::string& error);

// Puts the server's md5 into the "fs.files" entry of the upload `oid` (the
// entry of `path` that uploadGridFSFile made): its "md5" member alone is
// set, so other entries of the same name and other members changed
// meanwhile stay as they are. An md5 that fails is stored empty; the error
// text, or empty. A read whose answer does not come stops it ("... was not
// recorded"); a write whose answer does not come is settled by reading the
// entry back (settleMongoAdminCommand), after `beforeReadBack` (the window
// lets a command whose wait was cancelled wait again for that read).
std::string recordGridFSFileMD5(TMongoDB& database, const std::string& path, const std::string& oid,
                                const std::function<void()>& beforeReadBack = {});

// The name a stored file gets in the data folder: the last component of the
// stored name (after "/" or "\"), control characters removed; "GridFSFile"
// when nothing usable ("", "." or "..") is left.
std::string gridFSLocalFileName(const std::string& storedName);

// "Open File" hands a file named by the database to the desktop: it refuses
// a type that runs a program (this text; "" for other types) and asks the
// question first.
std::string gridFSOpenRefusal(const std::string& localName);
std::string gridFSOpenQuestion(const std::string& localName);

// Writes a stored file to the target path, or, without one, to the data
// folder's "data" sub-folder under gridFSLocalFileName; the file written is
// readable and writable by the user only. Either gets the file only once it
// is whole (written beside it, then renamed): what it held stays on any
// failure. The chunks must be numbered 0, 1, ... in order and add up to the
// entry's "length"; otherwise (or on a chunk's "$err", a lost connection, a write failure or
// the user's Cancel: the progress answers false, or a wait is cancelled)
// nothing is left under the name but what it held before, and the error
// text set; with a target path it ends saying what the path holds.
// `written` receives the file's path on success.
std::string downloadGridFSFile(TMongo& client, const std::string& database, const std::string& storedName,
                               const std::string& oid, const std::optional<std::string>& targetPath,
                               std::string& written, const TGridFSProgress& progress = {});

// Removes a file's chunks, then its entry, each removal checked; stops at
// the first failure. A removal whose answer does not come is read back (no
// longer found: done); when what it removes is still found, or cannot be
// read, the error says that whether it was done is unknown (and what is
// still found). A removal never sent (the connection had ended and could
// not be made again) is told as not done. `beforeReadBack` runs before such
// a read (the window lets a command whose wait was cancelled wait again for
// it).
std::string removeGridFSFile(TMongo& client, const std::string& database, const std::string& oid,
                             const std::function<void()>& beforeReadBack = {});
