#include "workspaces/mongodb/core/MongoGridFS.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoException.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/MongoProvider.h"
#include "access/mongo/WriteResult.h"
#include "shell/core/CommandLine.h"
#include "shell/core/DataFolder.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/MongoShellText.h"
#include "shell/core/ValuePanelData.h"
#include "workspaces/mongodb/core/MongoAdmin.h"

namespace {

const char* const kFiles = "fs.files";
const char* const kChunks = "fs.chunks";

bool isObjectIdText(const std::string& oid) {
  if (oid.size() != 24) return false;
  for (char c : oid)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

Variant objectId(const std::string& oid) { return Variant(TBSONObjectId::NewFromOID(oid)); }

int64_t itemLength(const TBSONItem* item) {
  if (!item) return 0;
  if (item->IsInteger()) return item->GetAsInt64();
  if (item->ValueType() == bvtDouble) return static_cast<int64_t>(item->GetAsFloat());
  return 0;
}

// Runs a write: its failure's text goes to error (empty when it was
// stored); false when no answer came, or one whose error says only that the
// write's confirmation failed (a write concern not met: the write is
// applied, or may be), so that what the server holds tells. `why` then says
// which of the two it was. A write never sent (the connection had ended and
// could not be made again) is a failure known: true with its text, and
// `notSent` set.
bool answeredWrite(const std::function<IWriteResult()>& run, std::string& error, std::string* why = nullptr,
                   bool* notSent = nullptr) {
  error.clear();
  if (notSent) *notSent = false;
  try {
    IWriteResult write = run();
    error = mongoWriteErrorText(write);
    const ICommandResult last = write ? write->getLastError() : nullptr;
    if (last && !error.empty() && last->WriteUnconfirmed()) {
      if (why) *why = "the server reported \"" + last->GetErrorMessage() + "\"";
      return false;
    }
    return last != nullptr;
  } catch (const EMongoConnectionFailureException& e) {
    error = e.what();
    if (notSent) *notSent = true;
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    if (why) *why = "the server's answer did not come";
    return false;
  }
}

// Removes what the selector finds; the failure's text, or empty. A removal
// whose answer does not come is read back: nothing found is a removal done;
// what is still found (the removal may yet reach the server) and what
// cannot be read are told as unknown, the first with `left` of the count
// found. A removal never sent ends with `notSent`.
std::string removeChecked(TMongoCollection* collection, const IBSONObject& selector, const std::string& what,
                          const std::function<std::string(int64_t)>& left,
                          const std::function<void()>& beforeReadBack, const std::string& notSent) {
  std::string error;
  std::string why;
  bool unsent = false;
  if (answeredWrite([&] { return collection->Remove(selector); }, error, &why, &unsent))
    return unsent ? error + "\r" + notSent : error;
  if (beforeReadBack) beforeReadBack();
  const std::string unknown = error + "\rWhether " + what + " is unknown: " + why;
  try {
    const int64_t found = collection->Find(selector)->Count();
    return found == 0 ? std::string() : unknown + ", and " + left(found) + ".";
  } catch (const std::exception&) {
    return unknown + ".";
  }
}

// Removes the chunks an upload wrote under its new ObjectId (no other
// writer knows that id): empty once none is left, else the sentence that
// says which are left.
std::string removeUploadChunks(TMongoCollection& chunks, const IBSONObjectId& oid) {
  const IBSONObject selector = TBSONObject::NewFrom("files_id", Variant(oid));
  const std::string where = "in fs.chunks under files_id " + oid->GetOID();
  std::string error;
  if (answeredWrite([&] { return chunks.Remove(selector); }, error))
    return error.empty() ? std::string()
                         : "The chunks written so far were not removed (" + error + "): they are left " +
                               where + ", as no file.";
  // The removal's answer did not come: the server says what is left.
  try {
    const int64_t left = chunks.Find(selector)->Count();
    if (left == 0) return {};
    return std::to_string(left) + (left == 1 ? " chunk written so far is" : " chunks written so far are") +
           " left " + where + ", as no file.";
  } catch (const std::exception& e) {
    return "Whether the chunks written so far were removed is unknown (" + std::string(e.what()) +
           "): any left are " + where + ", as no file.";
  }
}

// Removes a file's chunks and entry; the first failure's text.
std::string removeStored(TMongoDB& database, const std::string& oid,
                         const std::function<void()>& beforeReadBack) {
  std::string error = removeChecked(
      database.GetCollection(kChunks), TBSONObject::NewFrom("files_id", objectId(oid)),
      "the chunks of the GridFS file " + oid + " were removed",
      [&oid](int64_t found) {
        return std::to_string(found) + (found == 1 ? " chunk is" : " chunks are") +
               " still in fs.chunks under files_id " + oid + "; its entry is kept";
      },
      beforeReadBack, "Nothing was sent: the GridFS file " + oid + " was not removed.");
  if (!error.empty()) return error;
  return removeChecked(
      database.GetCollection(kFiles), TBSONObject::NewFrom("_id", objectId(oid)),
      "the entry of the GridFS file " + oid + " was removed",
      [&oid](int64_t) { return "the entry is still in fs.files under _id " + oid + ", its chunks removed"; },
      beforeReadBack,
      "Nothing was sent: the entry of the GridFS file " + oid + " was not removed; its chunks are removed.");
}

}  // namespace

std::string gridFSSizeText(int64_t length) {
  const double bytes = static_cast<double>(length);
  const std::pair<double, const char*> units[] = {
      {1024.0 * 1024 * 1024, " GB"}, {1024.0 * 1024, " MB"}, {1024.0, " KB"}};
  for (const auto& [size, unit] : units) {
    const double value = bytes / size;
    if (value < 1) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", std::round(value * 100) / 100);
    std::string shown = text;
    while (!shown.empty() && shown.back() == '0') shown.pop_back();
    if (!shown.empty() && shown.back() == '.') shown.pop_back();
    for (char& c : shown)
      if (c == '.') c = regionalFormat().decimalSeparator;
    return shown + unit;
  }
  return std::to_string(length) + " Bytes";
}

Variant gridFSLengthValue(int64_t length) {
  if (length > INT32_MAX) return Variant(static_cast<long long>(length));
  return Variant(static_cast<int>(length));
}

std::vector<TGridFSFileRow> listGridFSFiles(TMongoDB& database, const std::string& search, int skip,
                                            int64_t pageSize, bool all, std::string& error,
                                            const TGridFSProgress& progress) {
  std::vector<TGridFSFileRow> rows;
  error.clear();
  try {
    TMongoCollection* files = database.GetCollection(kFiles);
    const std::string text = detail::trimText(search);
    IBSONObject query = TBSONObject::Create();
    if (!text.empty()) query->Put("filename", Variant(TBSONObject::NewFrom("$regex", text)));
    IMongoDBCursor cursor = files->Find(query);
    const int64_t count = cursor->Count();
    if (count == 0) return rows;
    if (skip > 0) cursor->Skip(skip);
    const int64_t wanted =
        std::max<int64_t>(0, all ? count - std::max(skip, 0)
                                 : std::min(std::max<int64_t>(pageSize, 1), count - std::max(skip, 0)));
    const auto goOn = [&] { return !progress || progress(static_cast<int64_t>(rows.size()), wanted); };
    if (!goOn()) return rows;
    while (cursor->HasNext()) {
      IBSONObject doc = cursor->Next();
      TGridFSFileRow row;
      if (const TBSONItem* name = doc->Find("filename"); name && name->ValueType() != bvtInterface)
        row.fileName = name->GetAsString();
      row.length = itemLength(doc->Find("length"));
      row.sizeText = gridFSSizeText(row.length);
      const TBSONItem* date = doc->Find("uploadDate");
      row.uploadDate = date && date->ValueType() == bvtDateTime ? date->Value() : Variant::Null();
      if (doc->HasOid()) row.oid = doc->GetOid()->GetOID();
      rows.push_back(std::move(row));
      if (!goOn()) break;
      if (!all && static_cast<int64_t>(rows.size()) >= pageSize) break;
    }
  } catch (const std::exception& e) {
    error = std::string("An error occurred during accessing GridFS: ") + e.what() +
            " Verify that the current user has necessary privileges.";
  }
  return rows;
}

std::string createGridFSChunkIndex(TMongoDB& database, const std::function<void()>& beforeReadBack) {
  IBSONObject key = TBSONObject::NewFrom("files_id", 1);
  key->Put("n", 1);
  TMongoCollection* chunks = database.GetCollection(kChunks);
  // An answer that did not come, or that says only that the index's
  // confirmation failed, is settled from the collection's index list.
  return settleMongoAdminCommand(
      [&] { return mongoSettledWriteErrorText(chunks->CreateIndex(key, "")); },
      [&] {
        const IBSONArray indexes = chunks->GetIndexInfo();
        for (int i = 0; indexes && i < indexes->Count(); ++i) {
          const IBSONObject index = indexes->GetItem(i)->GetAsBSONObject();
          const TBSONItem* item = index ? index->Find("key") : nullptr;
          const IBSONObject held = item ? item->GetAsBSONObject() : nullptr;
          if (held && held->Count() == 2 && held->Find("files_id") && held->Find("n")) return true;
        }
        return false;
      },
      "the index of fs.chunks on files_id and n", "created", beforeReadBack);
}

std::string uploadGridFSFile(TMongo& client, const std::string& databaseName, const std::string& path,
                             std::string* id, TGridFSUploadSteps* steps) {
  // A folder, a named pipe or a device is never read: a pipe would wait for
  // a writer for ever, a folder has no bytes to store. What the name holds
  // when it is opened decides, not the look before it (a file replaced by a
  // named pipe after the user chose it is refused at once).
  if (std::string why = fileOpenRefusal(path); !why.empty()) return why;
  std::ifstream in;
  if (const std::string why = openRegularFile(path, in); !why.empty())
    return "Unable to open the file " + path + ": " + why;
  in.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(in.tellg());
  in.seekg(0);
  TMongoDB& database = *client.getDB(databaseName);
  IBSONObjectId oid = TBSONObjectId::NewFrom();
  if (id) *id = oid->GetOID();
  TMongoCollection* files = database.GetCollection(kFiles);
  TMongoCollection* chunks = database.GetCollection(kChunks);
  // The chunks go first and the entry that makes them a file last: an
  // upload that stops half way (a refused write, a server gone, the user's
  // Cancel) leaves no entry, so no file is ever listed without all its
  // bytes. The chunks it wrote are removed again; what cannot be removed is
  // named, never left unsaid.
  // Whether a chunk may have reached the server: one sent, or in flight
  // when its answer did not come (a chunk never sent leaves nothing).
  bool chunkSent = false;
  const auto dropChunks = [&](std::string& error) {
    if (!chunkSent) return;
    const std::string left = removeUploadChunks(*chunks, oid);
    if (!left.empty()) error += (error.empty() ? "" : "\r") + left;
  };
  bool stopped = false;
  const auto goOn = [&](int64_t done) {
    if (stopped || !steps || !steps->progress || steps->progress(done, size)) return !stopped;
    stopped = true;
    return false;
  };
  std::vector<char> buffer(kGridFSChunkSize);
  int n = 0;
  int64_t total = 0;
  std::string error;
  try {
    while (error.empty() && goOn(total)) {
      in.read(buffer.data(), kGridFSChunkSize);
      const std::streamsize got = in.gcount();
      if (got <= 0) {
        if (in.bad()) error = "Unable to read the file " + path + ".";
        break;
      }
      IBSONBinary data = TBSONBinary::Create(BSON_SUBTYPE_GENERIC);
      data->GetStream().WriteBuffer(buffer.data(), got);
      IBSONObject chunk = TBSONObject::NewFrom("files_id", Variant(oid));
      chunk->Put("n", n++);
      chunk->Put("data", Variant(data));
      const bool sentBefore = chunkSent;
      chunkSent = true;
      IWriteResult write;
      try {
        write = chunks->Insert(chunk);
      } catch (const EMongoConnectionFailureException& e) {
        // Not sent: the connection had ended and could not be made again.
        chunkSent = sentBefore;
        error = "The file " + path + " was not stored (" + e.what() + ").";
        break;
      }
      error = mongoWriteErrorText(write);
      // An error that says only that the chunk's confirmation failed (a
      // write concern not met) leaves it stored, or maybe stored: the
      // upload goes on when fs.chunks holds it as sent.
      if (const ICommandResult last = error.empty() || !write ? nullptr : write->getLastError();
          last && last->WriteUnconfirmed()) {
        IBSONObject selector = TBSONObject::NewFrom("files_id", Variant(oid));
        selector->Put("n", chunk->Find("n")->Value());
        const IBSONObject held = chunks->FindOne(selector);
        const TBSONItem* bytes = held ? held->Find("data") : nullptr;
        if (bytes && TBSONObject::NewFrom("data", bytes->Value())->AsJson() ==
                         TBSONObject::NewFrom("data", Variant(data))->AsJson())
          error.clear();
      }
      total += got;
      if (got < kGridFSChunkSize) break;
    }
  } catch (const EMongoProviderException& e) {
    // A wait the user cancelled ends the upload as the progress's Cancel
    // does; the chunk waited for may be stored or not.
    if (std::string(e.what()) == TDefaultMongoProvider::kMongoWaitCancelled)
      stopped = true;
    else
      error = e.what();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (stopped) {
    if (steps) steps->cancelled = true;
    if (steps && steps->beforeTidyUp) steps->beforeTidyUp();
    error =
        "The upload of the file " + path + " was cancelled; its entry was not written, so it is not stored.";
    dropChunks(error);
    return error;
  }
  if (error.empty() && (in.bad() || total != size)) error = "The file " + path + " changed while it was read.";
  if (!error.empty()) {
    dropChunks(error);
    return error;
  }

  IBSONObject entry = TBSONObject::NewFrom("filename", path);
  entry->Put("_id", Variant(oid));
  entry->Put("length", gridFSLengthValue(size));
  entry->Put("chunkSize", kGridFSChunkSize);
  entry->Put("uploadDate", Variant::fromDateTime(mongoLocalNow()));
  std::string why;
  bool entryNotSent = false;
  if (answeredWrite([&] { return files->Insert(entry); }, error, &why, &entryNotSent)) {
    if (entryNotSent)
      error = "The entry of the file " + path + " was not sent (" + error + "), so it is not stored.";
    if (!error.empty()) dropChunks(error);
    return error;
  }
  // The entry's answer did not come (lost, late, or its wait cancelled), or
  // said only that its confirmation failed: the server says, on a wait of
  // its own, whether it holds the entry (then the file is stored whole, its
  // chunks are all written).
  const bool cancelled = error == TDefaultMongoProvider::kMongoWaitCancelled;
  if (cancelled && steps) {
    steps->cancelled = true;
    if (steps->beforeTidyUp) steps->beforeTidyUp();
  }
  bool held = false;
  try {
    IBSONObject stored = files->FindOne(TBSONObject::NewFrom("_id", Variant(oid)));
    held = stored && stored->Count() > 0;
  } catch (const std::exception& e) {
    return error + "\rWhether the file " + path + " was stored is unknown: " + why +
           ", and its entry could not be read back (" + e.what() +
           "). Its chunks are left in fs.chunks under files_id " + oid->GetOID() +
           ", as no file unless its entry (_id " + oid->GetOID() + " in fs.files) was stored.";
  }
  if (held) return {};
  // Not stored: its chunks go, as those of an upload stopped earlier.
  error = cancelled
              ? "The upload of the file " + path +
                    " was cancelled; its entry was not written, so it is not stored."
              : error + "\rThe entry of the file " + path + " is not on the server, so it is not stored.";
  const std::string left = removeUploadChunks(*chunks, oid);
  return error + (left.empty() ? " The chunks written for it were removed." : "\r" + left);
}

std::string gridFSFileMD5(TMongoDB& database, const std::string& oid, std::string& error) {
  IBSONObject command = TBSONObject::NewFrom("filemd5", objectId(oid));
  command->Put("root", "fs");
  ICommandResult answer = database.RunCommand(command);
  error = getCommandErrorText(answer);
  if (!error.empty()) return {};
  const TBSONItem* md5 = answer->Find("md5");
  return md5 && md5->ValueType() != bvtInterface ? md5->GetAsString() : std::string();
}

std::string recordGridFSFileMD5(TMongoDB& database, const std::string& path, const std::string& oid,
                                const std::function<void()>& beforeReadBack) {
  TMongoCollection* files = database.GetCollection(kFiles);
  // The file is stored whatever happens here: a read whose answer does not
  // come leaves its md5 unrecorded, a write's is read back.
  const std::string subject = "the md5 of the stored GridFS file " + path;
  std::string error;
  std::string md5;
  try {
    md5 = gridFSFileMD5(database, oid, error);
  } catch (const std::exception& e) {
    return "The md5 of the stored GridFS file " + path + " was not recorded (" + e.what() + ").";
  }
  const std::string written = settleMongoAdminCommand(
      [&] {
        return mongoSettledWriteErrorText(
            files->Update(TBSONObject::NewFrom("_id", objectId(oid)),
                          TBSONObject::NewFrom("$set", Variant(TBSONObject::NewFrom("md5", md5)))));
      },
      [&] {
        if (beforeReadBack) beforeReadBack();
        IBSONObject stored = files->FindOne(TBSONObject::NewFrom("_id", objectId(oid)));
        const TBSONItem* held = stored ? stored->Find("md5") : nullptr;
        return held && held->ValueType() == bvtString && held->GetAsString() == md5;
      },
      subject, "recorded");
  return error.empty() ? written : error;
}

std::string gridFSLocalFileName(const std::string& storedName) {
  const size_t slash = storedName.find_last_of("/\\");
  std::string name = slash == std::string::npos ? storedName : storedName.substr(slash + 1);
  std::string clean;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 32 && c != 127) clean += c;
  if (clean.empty() || clean == "." || clean == "..") return "GridFSFile";
  return clean;
}

namespace {

std::string extensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

}  // namespace

std::string gridFSOpenRefusal(const std::string& localName) {
  if (!isRunnableFileType(extensionOf(localName))) return "";
  return "The file \"" + localName + "\" is not opened: a file of its type runs a program.";
}

std::string gridFSOpenQuestion(const std::string& localName) {
  return "The file \"" + localName +
         "\" comes from the database. Are you sure to open it with the program registered for its type?";
}

std::string downloadGridFSFile(TMongo& client, const std::string& databaseName, const std::string& storedName,
                               const std::string& oid, const std::optional<std::string>& targetPath,
                               std::string& written, const TGridFSProgress& progress) {
  written.clear();
  if (!isObjectIdText(oid)) return "The GridFS file " + storedName + " has no ObjectId identifier.";
  TMongoDB& database = *client.getDB(databaseName);
  IBSONObject entry = database.GetCollection(kFiles)->FindOne(TBSONObject::NewFrom("_id", objectId(oid)));
  if (!entry || entry->Count() == 0) return "The GridFS file " + storedName + " is no longer stored.";
  const int64_t length = itemLength(entry->Find("length"));

  const std::string path =
      targetPath ? *targetPath : getDataFolder() + "data/" + gridFSLocalFileName(storedName);
  // The file gets its name only once it is whole: the bytes go to a file
  // beside it that takes the name at the end, so a download that fails or
  // is cancelled leaves what the name held as it was (a device the user
  // chose is written to as it is). The data folder's copy is the program's
  // own and private: its temporary file is made anew (never through a link
  // put there) and replaces whatever the name is.
  std::optional<TWholeFileWriter> chosen;
  std::FILE* out = nullptr;
  int fd = -1;
  std::string temp;
  bool direct = false;  // a device, written to as it is
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  if (targetPath) {
    chosen.emplace(path);
    if (!(out = chosen->open())) return "Unable to create the file " + path + ": " + chosen->openFailure(errno);
    // The copy is the user's alone, as the data folder's is (a device is
    // left as it is).
    struct stat made {};
    if (::fstat(::fileno(out), &made) == 0) {
      direct = !S_ISREG(made.st_mode);
      if (!direct) ::fchmod(::fileno(out), 0600);
    }
  } else {
    const std::string name = gridFSLocalFileName(storedName);
    temp =
        getDataFolder() + "data/." + (name.size() + 8 <= NAME_MAX ? name : std::string("saving")) + ".XXXXXX";
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return "Unable to create the file " + path + ": " + std::strerror(errno);
    ::fchmod(fd, 0600);
  }
  // What a download that did not end says of the path the user chose.
  const auto kept = [&] {
    if (!targetPath || direct) return std::string();
    return existed ? "\rThe file " + path + " is as it was before the download."
                   : "\rNo file " + path + " was made.";
  };
  const auto writeFailure = [&path](int code) {
    return "Unable to write the file " + path + ": " + std::strerror(code ? code : EIO);
  };
  // Writes bytes; the error text, or empty.
  const auto put = [&](const uint8_t* at, int64_t left) -> std::string {
    if (out) {
      errno = 0;
      if (left > 0 && std::fwrite(at, 1, static_cast<size_t>(left), out) != static_cast<size_t>(left))
        return writeFailure(errno);
      return {};
    }
    while (left > 0) {
      const ssize_t done = ::write(fd, at, static_cast<size_t>(left));
      if (done < 0) {
        if (errno == EINTR) continue;
        return writeFailure(errno);
      }
      at += done;
      left -= done;
    }
    return {};
  };
  std::string error;
  const std::string incomplete = "The GridFS file " + storedName + " is incomplete: its chunks are missing, "
                                 "out of order or do not add up to its length.";
  const std::string cancelled = "The download of the GridFS file " + storedName + " was cancelled.";
  try {
    if (progress && !progress(0, length)) throw std::runtime_error(cancelled);
    IMongoDBCursor cursor = database.GetCollection(kChunks)
                                ->Find(TBSONObject::NewFrom("files_id", objectId(oid)))
                                ->Sort(TBSONObject::NewFrom("n", 1));
    int64_t expected = 0, total = 0;
    while (error.empty() && cursor->HasNext()) {
      IBSONObject chunk = cursor->Next();
      if (const TBSONItem* err = chunk->Find("$err"); err && err->ValueType() != bvtInterface &&
                                                         !err->GetAsString().empty()) {
        error = err->GetAsString();
        break;
      }
      const TBSONItem* n = chunk->Find("n");
      const TBSONItem* data = chunk->Find("data");
      IBSONBinary bytes = data && data->ValueType() == bvtInterface ? data->GetAsBSONBinary() : nullptr;
      if (!n || !(n->IsInteger() || n->ValueType() == bvtDouble) || itemLength(n) != expected || !bytes) {
        error = incomplete;
        break;
      }
      ++expected;
      const TMemoryStream& stream = bytes->GetStream();
      total += stream.size();
      error = put(stream.Memory(), stream.size());
      if (error.empty() && progress && !progress(total, length)) error = cancelled;
    }
    if (error.empty() && total != length) error = incomplete;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (chosen) {
    if (!error.empty())
      chosen->discard();
    else if (const int code = chosen->commit())
      error = writeFailure(code);
    if (!error.empty()) return error + kept();
  } else {
    if (::close(fd) != 0 && error.empty()) error = writeFailure(errno);
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = writeFailure(errno);
    if (!error.empty()) {
      ::unlink(temp.c_str());
      return error;
    }
  }
  written = path;
  return {};
}

std::string removeGridFSFile(TMongo& client, const std::string& databaseName, const std::string& oid,
                             const std::function<void()>& beforeReadBack) {
  if (!isObjectIdText(oid)) return "The GridFS file has no ObjectId identifier.";
  return removeStored(*client.getDB(databaseName), oid, beforeReadBack);
}
