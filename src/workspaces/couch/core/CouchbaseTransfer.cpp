#include "workspaces/couch/core/CouchbaseTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

#include "access/bson/JsonMembers.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/JSONFileReader.h"
#include "shell/core/ProgressPercent.h"
#include "workspaces/couch/core/CouchViewPlace.h"
#include "workspaces/couch/core/CouchbasePosting.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/ImportRefusals.h"

using json = nlohmann::ordered_json;
using couch_detail::lower;
using couch_detail::trim;

namespace {

bool keepGoing(ICouchbaseProgress* progress, int percent, const std::string& status) {
  return !progress || progress->progress(percent, status);
}

// A view row's id as a key: a text as it is, anything else as its JSON text.
std::string keyText(const json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

// Whether a document's own "id" names the key of its row: the same text,
// or a number of the same value as the key's text ("1.50" and 1.5: the
// import keys a number by its text in the file).
bool sameKey(const json& own, const json& rowId) {
  if (keyText(own) == keyText(rowId)) return true;
  if (!own.is_number() || !rowId.is_string()) return false;
  const json number = parseJsonText(rowId.get<std::string>());
  return number.is_number() && number == own;
}

// Every number of a document to be written that stands where the stored
// document (read with its numbers as texts) holds a number takes that text,
// so the file gives each number as stored ("-0.0", "1.10", "1E2"), not as
// the model writes its value.
void takeStoredNumberTexts(json& value, const json& stored) {
  if ((value.is_number() || isJsonNumberText(value)) && isJsonNumberText(stored)) {
    value = stored;
  } else if (value.is_object() && stored.is_object()) {
    const TJsonMembers members(stored);
    for (auto it = value.begin(); it != value.end(); ++it)
      if (const json* member = members.find(it.key())) takeStoredNumberTexts(it.value(), *member);
  } else if (value.is_array() && stored.is_array() && value.size() == stored.size()) {
    for (size_t i = 0; i < value.size(); ++i) takeStoredNumberTexts(value[i], stored[i]);
  }
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  const std::string low = lower(name);
  for (const std::string& n : names)
    if (lower(n) == low) return true;
  return false;
}

// After an add whose answer did not come: whether the key holds the text
// sent (true) or nothing (false), read back on a connection made again;
// nothing when that cannot be read or the key holds another value. An add
// never replaces a value, so a key holding none was not stored.
std::optional<bool> storedAsSent(TCouchbaseWriter& writer, const std::string& key, const std::string& text) {
  std::string now;
  uint64_t cas = 0;
  try {
    writer.reconnect();
    if (!writer.read(key, now, cas)) return false;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (now == text) return true;
  return std::nullopt;
}

int toInt(int64_t value) { return static_cast<int>(std::min<int64_t>(value, std::numeric_limits<int>::max())); }

// Reads the view pages of a bucket's default view for a copy or an export.
// `row` gets every row of every page and says whether to go on. A view
// shows numbers as a JavaScript reader holds them (30 digits as 17, 1e400
// as null): with readStored set, each page's documents are read by key and
// a row's value is its stored text read with numbers by their text
// (storedText given); a row whose key could not be read is given with why
// (unread), its value as the view showed it.
// A page after the first starts at the last row read, by its key and
// document id, not at an offset: a document another client removes or adds
// meanwhile never moves an unread one out of the pages or a read one into
// them again.
// Gives false when a view error, a reply that is no object or a reply
// without "rows" ended it (error set for the last).
bool readBucketPages(TCouchbaseConnection& connection, const std::string& bucket, int64_t pageSize,
                     bool showErrors, const TCouchbaseStoredReader& readStored,
                     const std::function<bool(const json&, const std::string* storedText, const std::string* unread)>& row,
                     std::string& error) {
  const int64_t limit = pageSize > 0 ? pageSize : 0;
  TCouchViewPlace place;
  for (;;) {
    connection.useRestURL();
    int skip = 0;
    const int64_t ask = place.ask(limit);
    const std::string answer =
        queryCouchbaseTempView(connection.cli, connection.cliSsl, bucket, place.parameters(""),
                               defaultMapFunction(), toInt(ask), skip, showErrors);
    if (const std::string e = jsonErrorText(answer); !e.empty()) {
      if (!showErrors) error = e;
      return false;
    }
    const json reply = parseJsonText(answer);
    if (!reply.is_object()) return true;
    const auto rows = reply.find("rows");
    if (rows == reply.end()) {
      error = "Unable to retrieve data: Attribute [rows] not found";
      return false;
    }
    if (!rows->is_array() || rows->empty()) return true;
    // The rows read on an earlier page are passed over.
    place.beginPage();
    json fresh = json::array();
    for (const json& r : *rows)
      if (!r.is_object() || place.take(r)) fresh.push_back(r);
    if (fresh.empty() && limit > 0 && static_cast<int64_t>(rows->size()) >= ask) {
      error = "The view of the bucket " + bucket +
              " gave again only documents already read: the documents after them were not read.";
      return false;
    }
    auto keyOf = [](const json& r) -> const std::string* {
      const auto id = r.is_object() ? r.find("id") : r.end();
      return r.is_object() && id != r.end() && id->is_string() ? id->get_ptr<const std::string*>() : nullptr;
    };
    TCouchbaseViewLoader::TStoredValues read;
    if (readStored) {
      std::vector<std::string> keys;
      for (const json& r : fresh)
        if (const std::string* key = keyOf(r)) keys.push_back(*key);
      read = readStored(keys);
    }
    for (const json& r : fresh) {
      const std::string* key = readStored ? keyOf(r) : nullptr;
      if (!key) {
        if (!row(r, nullptr, nullptr)) return true;
        continue;
      }
      if (const auto stored = read.values.find(*key); stored != read.values.end()) {
        json exact = r;
        if (json value = parseExactJsonText(stored->second); !value.is_discarded()) exact["value"] = std::move(value);
        if (!row(exact, &stored->second, nullptr)) return true;
        continue;
      }
      const auto why = read.unread.find(*key);
      const std::string unread = why != read.unread.end() ? why->second : "it was not found by its key";
      if (!row(r, nullptr, &unread)) return true;
    }
    // Without a page size the one answer held the whole view; a page
    // shorter than asked for was the view's last.
    if (limit == 0 || static_cast<int64_t>(rows->size()) < ask) return true;
  }
}

}  // namespace

// ---- Import ---------------------------------------------------------------------

TCouchbaseImportResult importCouchbaseJson(const std::string& path, TCouchbaseWriter& writer,
                                           ICouchbaseProgress* progress) {
  TCouchbaseImportResult result;
  // Only a regular file is read, as what the name holds when it is opened
  // (a named pipe put there after the user chose the file would wait for a
  // writer for ever).
  std::ifstream file;
  if (const std::string why = openRegularFile(path, file); !why.empty()) {
    result.error = "The file cannot be read: " + path + " (" + why + ")";
    return result;
  }
  file.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(file.tellg());
  file.seekg(0);
  TJSONFileSplitter splitter(file, 0, TTextEncoding::UTF8, 1000000, 65536);
  std::string text;
  int64_t record = 0;
  try {
    for (;;) {
      if (!splitter.next(text)) break;
      ++record;
      json object = parseStoredJsonText(text);
      if (!object.is_object()) {
        result.error = couch_detail::importParseFailure(text);
        break;
      }
      const auto id = object.find("id");
      if (id != object.end() && (id->is_number() || id->is_string())) {
        // The key as the file writes it: "1.50" stays "1.50", as does a
        // number beyond the model's digits.
        const std::string key = id->is_string() ? id->get<std::string>() : memberValueText(text, "id").value_or(keyText(*id));
        std::string keyMember;
        for (auto it = object.begin(); it != object.end(); ++it)
          if (lower(it.key()) == "key") keyMember = it.key();
        // The object's own text: the model would write numbers and escapes anew.
        std::string stored = compactJsonTokens(text);
        if (!keyMember.empty()) {
          object.erase(keyMember);
          stored = rewriteJsonText(stored, object).value_or(compactJsonText(object));
        }
        bool added = false;
        try {
          added = writer.addNew(key, stored);
        } catch (const std::exception& e) {
          if (writer.connectionEnded()) {
            result.error =
                std::string(e.what()) + "\r\nThe document with key " + key +
                " was not imported: nothing of it was sent. The objects after it were not imported.";
            break;
          }
          if (!writer.answerMissing()) throw;
          // The answer did not come: the key is read back before anything
          // is counted.
          if (const std::optional<bool> found = storedAsSent(writer, key, stored)) {
            if (*found) ++result.imported;
            result.error = std::string(e.what()) + "\r\nThe document with key " + key + " was " +
                           (*found ? "" : "not ") +
                           "imported, as reading it back shows. The objects after it were not imported.";
            break;
          }
          // Neither imported nor refused: the count stays what is known.
          result.error = std::string(e.what()) + "\r\nWhether the document with key " + key +
                         " was imported is not known: the server's answer did not come. The objects after it were "
                         "not imported.";
          break;
        }
        if (added)
          ++result.imported;
        else
          result.existing.add(key);
      }
      if (!keepGoing(progress, progressPercent(splitter.position(), size),
                     "Import Progress :: " + std::to_string(result.imported) + " documents imported.")) {
        result.cancelled = true;
        result.lastRecord = record;
        break;
      }
    }
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

std::string couchbaseImportedText(int64_t imported, const std::string& bucket) {
  return std::to_string(imported) + " objects have been imported to the bucket " + bucket;
}

std::string couchbaseImportedText(const TCouchbaseImportResult& result, const std::string& bucket) {
  std::string text = couchbaseImportedText(result.imported, bucket);
  if (result.existing.count > 0)
    text += "\r\n" + couchbaseExistingKeysText(result.existing, "imported", bucket);
  if (result.cancelled) text += importCancelledText(result.lastRecord);
  return text;
}

void TCouchbaseKeptKeys::add(const std::string& key) {
  ++count;
  if (keys.size() < 10) keys.push_back(key);
}

std::string couchbaseExistingKeysText(const TCouchbaseKeptKeys& existing, const std::string& verb,
                                      const std::string& bucket) {
  std::string list;
  for (const std::string& key : existing.keys) list += (list.empty() ? "" : ", ") + key;
  if (existing.count > static_cast<int64_t>(existing.keys.size())) list += ", ...";
  return std::to_string(existing.count) + " documents were not " + verb +
         ": their keys already exist in the bucket " + bucket + " (" + list + ").";
}

// ---- Export ---------------------------------------------------------------------

TCouchbaseExportResult exportCouchbaseBucket(TCouchbaseConnection& connection, const std::string& path,
                                             const TCouchbaseExportOptions& options, ICouchbaseProgress* progress) {
  TCouchbaseExportResult result;
  const std::string bucket = trim(options.bucket);
  connection.useAdminURL();
  const double count = bucketDocumentCount(connection.cli, connection.cliSsl, bucket, "");
  result.expected = count > 0 ? static_cast<int64_t>(count) : 0;
  if (result.expected == 0) return result;
  if (options.documents > 0) result.expected = options.documents;
  // All documents are read to the view's end, past the count taken before
  // the first page: documents added since are written too.
  const bool toTheEnd = options.documents <= 0;
  int64_t n = result.expected;
  auto more = [&] { return toTheEnd || result.exported < n; };

  // Written beside the file and named once whole: a failed write leaves
  // the file under the name as it was.
  TWholeFileWriter whole(path);
  FILE* file = whole.open();
  bool writeFailed = false;
  if (!file) {
    result.failed = true;
    result.error = "The file cannot be written: " + path + " (" + whole.openFailure(errno) + ")";
    return result;
  }
  std::vector<std::string> kept;
  for (const auto& [name, checked] : options.attributes)
    if (checked) kept.push_back(name);

  auto exportRow = [&](const json& row, const std::string* storedText, const std::string* unread) {
    if (result.cancelled || !more()) return false;
    if (unread) {
      result.unread.add(keyText(row["id"]), *unread);
      ++result.exported;
      n = result.expected = std::max(n, result.exported);
      return more();
    }
    const auto value = row.is_object() ? row.find("value") : row.end();
    // A value that is no JSON document is left out on its own.
    if (!row.is_object() || value == row.end() || !value->is_object()) return true;
    json doc = *value;
    if (const auto id = row.find("id"); id != row.end() && !id->is_array() && !id->is_object()) {
      // The id keeps its own type when it already says the same key.
      const auto own = doc.find("id");
      if (own == doc.end() || !sameKey(*own, *id)) doc["id"] = *id;
    }
    if (!options.allAttributes) {
      for (auto it = doc.begin(); it != doc.end();) {
        if (listed(kept, it.key()))
          ++it;
        else
          it = doc.erase(it);
      }
    }
    if (!doc.empty()) {
      if (storedText) takeStoredNumberTexts(doc, parseJsonTextWithNumberTexts(*storedText));
      const std::string text = readableJsonLayout(doc, JsonNumberForm::shortest, 4) + "\r\n";
      errno = 0;
      if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        result.failed = true;
        writeFailed = true;
        result.error = "The file cannot be written: " + path + " (" + std::strerror(errno ? errno : EIO) + ")";
        return false;
      }
      ++result.written;
    }
    ++result.exported;
    n = result.expected = std::max(n, result.exported);
    if (!keepGoing(progress, progressPercent(result.exported, n), exportProgressText(result.exported, n)))
      result.cancelled = true;
    return !result.cancelled && more();
  };
  std::string error;
  try {
    if (!readBucketPages(connection, bucket, options.pageSize, options.showViewErrors, options.readStored, exportRow,
                         error)) {
      result.failed = true;
      if (result.error.empty()) result.error = error;
    }
  } catch (...) {
    whole.discard();  // the file stays as it was
    throw;
  }
  // Only a complete export replaces the file: a failed write, a view's
  // failure and a cancel leave it as it was.
  if (writeFailed || result.failed || result.cancelled) {
    whole.discard();
  } else if (const int error = whole.commit()) {
    result.failed = true;
    result.error = "The file cannot be written: " + path + " (" + std::strerror(error) + ")";
  }
  return result;
}

std::string couchbaseNothingToExportText(const std::string& bucket) {
  return "There is nothing to export because no documents loaded from the bucket " + bucket;
}

int addExportAttribute(std::vector<std::pair<std::string, bool>>& attributes, const std::string& name) {
  const std::string n = trim(name);
  if (n.empty()) return -1;
  for (const auto& a : attributes)
    if (lower(a.first) == lower(n)) return -1;
  attributes.emplace_back(n, true);
  return static_cast<int>(attributes.size()) - 1;
}

// ---- Copy ------------------------------------------------------------------------

std::vector<std::string> couchbaseCopyAttributes(const std::string& answer) {
  std::vector<std::string> names;
  if (!jsonErrorText(answer).empty()) return names;
  const json reply = parseJsonText(answer);
  if (!reply.is_object()) return names;
  const auto rows = reply.find("rows");
  if (rows == reply.end() || !rows->is_array() || rows->empty()) return names;
  const json& first = rows->front();
  const auto value = first.is_object() ? first.find("value") : first.end();
  if (!first.is_object() || value == first.end() || !value->is_object()) return names;
  for (auto it = value->begin(); it != value->end(); ++it)
    if (lower(it.key()) != "key") names.push_back(it.key());
  return names;
}

bool sameCouchbaseBucket(const std::string& connection, const std::string& bucket,
                         const std::string& otherConnection, const std::string& otherBucket) {
  const json a = parseJsonText(connection);
  const json b = parseJsonText(otherConnection);
  auto text = [](const json& d, const char* key) {
    if (!d.is_object()) return std::string();
    const auto it = d.find(key);
    if (it == d.end() || it->is_null()) return std::string();
    return trim(it->is_string() ? it->get<std::string>() : it->dump());
  };
  return lower(text(a, "host")) == lower(text(b, "host")) && text(a, "port") == text(b, "port") &&
         trim(bucket) == trim(otherBucket);
}

std::string couchbaseCopyCheck(bool anyAttribute, const std::string& sourceConnection,
                               const std::string& sourceBucket, const std::string& targetConnectionText,
                               const std::string& targetConnection, const std::string& targetBucket) {
  if (!anyAttribute) return "No document attributes specified to copy.";
  if (trim(sourceBucket).empty()) return "Source Couchbase bucket is not specified.";
  if (trim(targetConnectionText).empty()) return "Target Couchbase connection is not specified.";
  if (trim(targetBucket).empty()) return "Target Couchbase bucket is not specified.";
  if (sameCouchbaseBucket(sourceConnection, sourceBucket, targetConnection, targetBucket))
    return "Source and target buckets must be different.";
  return {};
}

TCouchbaseCopyResult copyCouchbaseBucket(TCouchbaseConnection& source, TCouchbaseWriter& target,
                                         const TCouchbaseCopyOptions& options, ICouchbaseProgress* progress,
                                         const std::function<void(const std::string&)>& storeError) {
  TCouchbaseCopyResult result;
  const std::string bucket = trim(options.bucket);
  source.useAdminURL();
  const double count = bucketDocumentCount(source.cli, source.cliSsl, bucket, "");
  result.expected = count > 0 ? static_cast<int64_t>(count) : 0;
  if (result.expected == 0) {
    result.failed = true;
    result.error = "No data to copy";
    return result;
  }
  // The copy reads to the view's end, past the count taken before the first
  // page: documents added since are copied too.
  auto handled = [&] {
    return result.copied + result.notCopied + result.existing.count + result.unread.count;
  };
  auto copyRow = [&](const json& row, const std::string* storedText, const std::string* unread) {
    if (result.cancelled) return false;
    if (unread) {
      result.unread.add(keyText(row["id"]), *unread);
      result.expected = std::max(result.expected, handled());
      return true;
    }
    const auto value = row.is_object() ? row.find("value") : row.end();
    if (!row.is_object() || value == row.end() || !value->is_object()) {
      result.failed = true;
      result.error = "Unable to copy the document " + (row.is_object() && row.contains("id") ? keyText(row["id"]) : "") +
                     ": its value is no JSON document.";
      return false;
    }
    const std::string key = row.contains("id") ? keyText(row["id"]) : std::string();
    json doc = *value;
    for (auto it = doc.begin(); it != doc.end();) {
      if (listed(options.leftOut, it.key()))
        it = doc.erase(it);
      else
        ++it;
    }
    // Written as stored: every member copied keeps its bytes.
    const std::string text = storedText ? rewriteJsonText(*storedText, doc, true).value_or(compactJsonText(doc))
                                        : compactJsonText(doc);
    try {
      if (target.addNew(key, text))
        ++result.copied;
      else
        result.existing.add(key);
    } catch (const std::exception& e) {
      if (target.answerMissing()) {
        // Read back before anything is counted, as the import does.
        if (const std::optional<bool> stored = storedAsSent(target, key, text)) {
          if (*stored) ++result.copied;
          result.failed = true;
          result.error = std::string(e.what()) + "\r\nThe document with key " + key + " was " +
                         (*stored ? "" : "not ") +
                         "copied, as reading it back shows. The documents after it were not copied.";
          return false;
        }
        // Neither copied nor refused: the counts stay what is known.
        result.unknown =
            std::string(e.what()) + "\r\nWhether the document with key " + key +
            " was copied is not known: the server's answer did not come. The documents after it were "
            "not copied.";
        return false;
      }
      ++result.notCopied;
      if (target.connectionEnded()) {
        // The target's connection is gone: the documents after it would meet it too.
        result.failed = true;
        result.error = std::string(e.what()) + "\r\nThe document with key " + key +
                       " was not copied: nothing of it was sent. The documents after it were not copied.";
        return false;
      }
      if (storeError) storeError(e.what());
    }
    result.expected = std::max(result.expected, handled());
    if (!keepGoing(progress, progressPercent(result.copied, result.expected),
                   "Copy Progress :: " + std::to_string(result.copied) + " documents copied.")) {
      result.cancelled = true;
      result.lastDocument = handled();
    }
    return !result.cancelled;
  };
  std::string error;
  if (!readBucketPages(source, bucket, options.pageSize, options.showViewErrors, options.readStored, copyRow,
                       error)) {
    result.failed = true;
    if (result.error.empty()) result.error = error;
  }
  return result;
}

std::string couchbaseCopiedText(const TCouchbaseCopyResult& result, const std::string& targetBucket) {
  std::string text = std::to_string(result.copied) + " objects have been copied to the bucket " + targetBucket;
  if (result.notCopied > 0)
    text += "\r\n" + std::to_string(result.notCopied) + " documents could not be copied.";
  if (result.existing.count > 0)
    text += "\r\n" + couchbaseExistingKeysText(result.existing, "copied", targetBucket);
  if (result.unread.count > 0) text += "\r\n" + couchbaseUnreadKeysText(result.unread, "copied");
  if (result.cancelled) text += copyCancelledText(result.lastDocument);
  return text;
}

void TCouchbaseUnreadKeys::add(const std::string& key, const std::string& why) {
  if (count == 0) reason = why;
  ++count;
  if (keys.size() < 10) keys.push_back(key);
}

std::string couchbaseUnreadKeysText(const TCouchbaseUnreadKeys& unread, const std::string& verb) {
  std::string list;
  for (const std::string& key : unread.keys) list += (list.empty() ? "" : ", ") + key;
  if (unread.count > static_cast<int64_t>(unread.keys.size())) list += ", ...";
  std::string text = std::to_string(unread.count);
  text += unread.count == 1 ? " document was" : " documents were";
  text += " not " + verb + ": the stored value could not be read by key (" + unread.reason + "), and the view's " +
          "value rounds numbers a double cannot hold (" + list + ").";
  return text;
}
