#include "workspaces/couch/core/CouchDBTransfer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "access/bson/Base64.h"
#include "access/bson/JsonParse.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/JSONFileReader.h"
#include "shell/core/ProgressPercent.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/couch/core/CouchViewPlace.h"
#include "workspaces/frame/core/ImportRefusals.h"

using couch_detail::lower;
using couch_detail::trim;
using json = nlohmann::ordered_json;

namespace {

// The entry of a name in an attribute list (first match, any letter case).
const std::pair<std::string, bool>* findAttribute(const TCouchAttributeList& list, const std::string& name) {
  const std::string wanted = lower(name);
  for (const auto& entry : list)
    if (lower(entry.first) == wanted) return &entry;
  return nullptr;
}

// Removes, from the last member to the first, the members `drop` names;
// gives how many went.
int removeMembers(json& document, const std::function<bool(const std::string&)>& drop) {
  auto& members = *document.get_ptr<json::object_t*>();
  int removed = 0;
  for (auto it = members.end(); it != members.begin();) {
    --it;
    if (drop(it->first)) {
      it = members.erase(it);
      ++removed;
    }
  }
  return removed;
}

// True when a document holds nothing but its id and revision.
bool onlyIdAndRevision(const json& document) {
  for (auto it = document.begin(); it != document.end(); ++it) {
    const std::string name = lower(it.key());
    if (name != "_id" && name != "_rev") return false;
  }
  return true;
}

// Reads the default view of a database page by page and hands every row's
// value object (its first attachment inlined), with the value's text as the
// server gave it, to `handle`, counting rows
// and reporting each. A row whose value is no object is passed over on its
// own. Without a page size the view is read once. A page after the first
// starts at the last row read, by its key and document id, not at an
// offset: a document another client removes or adds before it never moves
// an unread document out of the pages or a read one into them again.
// toTheEnd reads on to the view's end past the total counted before the
// first page (documents added since are read too); otherwise no more than
// the total are handled.
void walkDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database, int64_t pageSize,
                  bool toTheEnd, TCouchTransferResult& result, IExportProgress* progress,
                  const std::function<std::string(int64_t, int64_t)>& progressText,
                  const std::function<void(json&, const std::string&)>& handle) {
  const std::string path = couchDatabasePath(database) + "/_temp_view?";
  const std::string definition = couchViewDefinition(defaultMapFunction(), false);
  const int64_t limit = pageSize > 0 ? std::min<int64_t>(pageSize, 1 << 30) : 0;
  TCouchViewPlace place;
  while (true) {
    int skip = 0;
    const int64_t ask = place.ask(limit);
    const std::string answer =
        queryCouchDBView(cli, cliSsl, path + place.parameters(""), definition,
                         static_cast<int>(std::min<int64_t>(ask, INT_MAX)), skip, false);
    if (std::string error = jsonErrorText(answer); !error.empty()) {
      result.error = error;
      return;
    }
    json page = parseJsonText(answer);
    if (!page.is_object()) return;
    auto rows = page.find("rows");
    if (rows == page.end() || !rows->is_array() || rows->empty()) return;
    // The rows' texts: a document goes on with every number and escape as
    // the server wrote it.
    const std::optional<std::string> rowsText = memberValueText(answer, "rows");
    const std::optional<std::vector<std::string>> rowTexts =
        rowsText ? listElementTexts(*rowsText) : std::nullopt;
    place.beginPage();
    bool added = false;
    for (size_t r = 0; r < rows->size(); ++r) {
      json& row = (*rows)[r];
      if (!toTheEnd && result.done >= result.total) break;
      if (!row.is_object() || !place.take(row)) continue;
      added = true;
      auto value = row.find("value");
      if (value == row.end() || !value->is_object()) continue;
      json document = std::move(*value);
      std::string text;
      if (rowTexts && r < rowTexts->size()) text = memberValueText((*rowTexts)[r], "value").value_or("");
      inlineFirstAttachment(cli, cliSsl, database, document);
      handle(document, text);
      ++result.done;
      result.total = std::max(result.total, result.done);
      if (progress &&
          !progress->exportProgress(result.done, result.total, progressPercent(result.done, result.total),
                                    progressText(result.done, result.total))) {
        result.cancelled = true;
        return;
      }
    }
    if ((!toTheEnd && result.done >= result.total) || limit == 0 || static_cast<int64_t>(rows->size()) < ask)
      return;
    if (!added) {
      // A whole page of rows read before: the server did not start the page
      // at the last row read, and reading on would never end.
      result.error = "The view of the database " + database +
                     " gave again only documents already read: the documents after them were not read.";
      return;
    }
  }
}

// The document count of the database's default view; an error or 0 ends
// the command with its message.
bool countSource(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                 TCouchTransferResult& result, const std::string& nothingText) {
  std::string error;
  result.total =
      static_cast<int64_t>(countDocuments(cli, cliSsl, database, defaultMapFunction(), "", &error));
  if (!error.empty()) {
    result.error = error;
    return false;
  }
  if (result.total <= 0) {
    result.total = 0;
    result.info = nothingText + trim(database);
    return false;
  }
  return true;
}

}  // namespace

// ---- Import --------------------------------------------------------------------

std::string couchImportProgressText(int64_t stored) {
  return "Import Progress :: " + std::to_string(stored) + " documents imported.";
}

std::string couchImportDoneText(int64_t stored, const std::string& database) {
  return std::to_string(stored) + " objects have been imported to the database " + database;
}

std::string couchImportDoneText(const TCouchTransferResult& result, const std::string& database) {
  std::string text = couchImportDoneText(result.done, database);
  if (result.cancelled) text += importCancelledText(result.lastRecord);
  return text;
}

TCouchTransferResult importCouchDBJsonFile(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                                           const std::string& path, IExportProgress* progress,
                                           int64_t chunkSize, TCouchImportUnknown* unknown,
                                           const std::function<void()>& beforeReadBack) {
  TCouchTransferResult result;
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
  TJSONFileSplitter splitter(file, 0, TTextEncoding::UTF8, chunkSize, std::min<int64_t>(chunkSize, 65536));
  std::string text;
  int64_t record = 0;
  while (true) {
    try {
      if (!splitter.next(text)) break;
    } catch (const EJSONFileError&) {
      result.error = couch_detail::importParseFailure(splitter.skipError());
      break;
    }
    ++record;
    json document = parseStoredJsonText(text);
    if (!document.is_object()) {
      result.error = couch_detail::importParseFailure(text);
      break;
    }
    // The object's own text goes to the server: every number and escape
    // as the file writes it, only the members not sent taken out.
    const std::string own = compactJsonTokens(text);
    const auto body = [&own](const json& sent) {
      return rewriteJsonText(own, sent).value_or(compactJsonText(sent));
    };
    // The object an earlier import left unknown goes under the id it was
    // sent under.
    std::string id;
    const bool again =
        unknown && !unknown->id.empty() && unknown->database == trim(database) && unknown->text == own;
    if (again) id = unknown->id;
    try {
      if (importCouchDBDocument(cli, cliSsl, database, std::move(document), body, &id, beforeReadBack))
        ++result.done;
      if (again) unknown->id.clear();
    } catch (const ECouchOutcomeUnknown& e) {
      if (unknown) *unknown = {trim(database), own, id};
      result.error = e.what();
      break;
    } catch (const std::exception& e) {
      if (again) unknown->id.clear();
      result.error = e.what();
      break;
    }
    result.written = result.done;
    if (progress && !progress->exportProgress(result.done, 0, progressPercent(splitter.position(), size),
                                              couchImportProgressText(result.done))) {
      result.cancelled = true;
      result.lastRecord = record;
      break;
    }
  }
  result.written = result.done;
  return result;
}

// ---- Reading a database ---------------------------------------------------------

void inlineFirstAttachment(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database, json& document) {
  const json* attachments = couch_detail::findMemberNoCase(document, "_attachments");
  if (!attachments || !attachments->is_object() || attachments->empty()) return;
  const std::string name = attachments->begin().key();
  std::string id;
  if (auto it = document.find("_id"); it != document.end())
    id = it->is_string() ? it->get<std::string>() : it->dump();
  const std::string bytes = couch_detail::httpGetBytes(cli, cliSsl, couchAttachmentPath(database, id, name));
  std::string text = "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  document[name] = std::move(text);
}

// ---- Export --------------------------------------------------------------------

std::vector<std::string> couchExportAttributes(const GridModel& grid) {
  std::vector<std::string> names;
  for (int c : grid.visibleColumns()) names.push_back(grid.column(c).caption);
  return names;
}

TCouchTransferResult exportCouchDBDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                                           const TCouchExportOptions& options, IExportProgress* progress) {
  TCouchTransferResult result;
  if (!countSource(cli, cliSsl, database, result,
                   "There is nothing to export because no documents loaded from the database "))
    return result;
  if (options.rows > 0) result.total = options.rows;

  // Written beside the file and named once whole: a failed write leaves
  // the file under the name as it was.
  TWholeFileWriter whole(options.path);
  FILE* file = whole.open();
  if (!file) {
    result.error = "The file cannot be written: " + options.path + " (" + whole.openFailure(errno) + ")";
    return result;
  }
  bool failed = false;
  std::string text;
  auto write = [&](json& document, const std::string&) {
    if (failed) return;
    if (!options.allAttributes)
      removeMembers(document, [&](const std::string& name) {
        const auto* entry = findAttribute(options.attributes, name);
        return !entry || !entry->second;
      });
    if (document.empty()) return;
    text = readableJsonLayout(document, JsonNumberForm::shortest, 4);
    text += "\r\n";
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
      result.error =
          "The file cannot be written: " + options.path + " (" + std::strerror(errno ? errno : EIO) + ")";
      failed = true;
      throw ECouchException(result.error);
    }
    ++result.written;
  };
  try {
    walkDatabase(
        cli, cliSsl, database, options.pageSize, options.rows <= 0, result, progress,
        [](int64_t done, int64_t total) { return exportProgressText(done, total); }, write);
  } catch (const std::exception& e) {
    if (!failed) result.error = e.what();
  }
  // Only a complete export replaces the file: a failed write, a server's
  // failure and a cancel leave it as it was.
  if (failed || result.cancelled || !result.error.empty()) {
    whole.discard();
  } else if (const int error = whole.commit()) {
    result.error = "The file cannot be written: " + options.path + " (" + std::strerror(error) + ")";
  }
  return result;
}

// ---- Copy ----------------------------------------------------------------------

std::vector<TCouchTargetConnection> couchTargetConnections(const std::vector<TConnListRow>& rows) {
  std::vector<TCouchTargetConnection> out;
  for (const TConnListRow& row : rows) {
    if (row[colDBType] != "CouchDB") continue;
    const std::string text = trim(row[colConnectionJSON]);
    const json description = parseJsonText(text);
    if (!description.is_object()) continue;
    auto member = [&](const char* key) {
      auto it = description.find(key);
      if (it == description.end() || it->is_null()) return std::string();
      return it->is_string() ? it->get<std::string>() : it->dump();
    };
    out.push_back({member("host") + ":" + trim(member("port")), text});
  }
  return out;
}

bool sameCouchDBDatabase(const std::string& descriptionA, const std::string& databaseA,
                         const std::string& descriptionB, const std::string& databaseB) {
  if (trim(databaseA) != trim(databaseB)) return false;
  const json a = parseJsonText(descriptionA);
  const json b = parseJsonText(descriptionB);
  if (!a.is_object() || !b.is_object()) return trim(descriptionA) == trim(descriptionB);
  auto member = [](const json& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) return std::string();
    return lower(trim(it->is_string() ? it->get<std::string>() : it->dump()));
  };
  auto protocol = [&](const json& d) {
    const std::string p = member(d, "protocol");
    return p.empty() ? std::string("http") : p;
  };
  return protocol(a) == protocol(b) && member(a, "host") == member(b, "host") &&
         member(a, "port") == member(b, "port");
}

bool couchCopyAttributes(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                         std::vector<std::string>& names) {
  names.clear();
  int skip = 0;
  const std::string answer =
      queryCouchDBView(cli, cliSsl, couchDatabasePath(database) + "/_temp_view?",
                       couchViewDefinition(defaultMapFunction(), false), 1, skip, true);
  if (!jsonErrorText(answer).empty()) return false;
  const json page = parseJsonText(answer);
  if (!page.is_object()) return false;
  auto rows = page.find("rows");
  if (rows == page.end() || !rows->is_array() || rows->empty() || !(*rows)[0].is_object()) return false;
  auto value = (*rows)[0].find("value");
  if (value == (*rows)[0].end()) return false;
  if (value->is_object())
    for (auto it = value->begin(); it != value->end(); ++it) {
      const std::string name = lower(it.key());
      if (name != "_id" && name != "_rev") names.push_back(it.key());
    }
  return true;
}

std::string couchCopyCheck(const TCouchAttributeList& attributes, const std::string& source,
                           const std::string& sourceDescription, const std::string& targetDescription,
                           const std::string& target) {
  bool any = false;
  for (const auto& a : attributes) any = any || a.second;
  if (!any) return "No document attributes specified to copy.";
  if (trim(source).empty()) return "Source CouchDB database name is not specified.";
  if (trim(targetDescription).empty()) return "Target CouchDB connection is not specified.";
  if (trim(target).empty()) return "Target CouchDB database name is not specified.";
  if (sameCouchDBDatabase(sourceDescription, source, targetDescription, target))
    return "Source and target databases must be different.";
  return {};
}

TCouchTransferResult copyCouchDBDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& source,
                                         THttpCli* targetCli, TSslHttpCli* targetCliSsl,
                                         const std::string& target, const TCouchAttributeList& attributes,
                                         int64_t pageSize, IExportProgress* progress,
                                         const std::function<void()>& beforeReadBack) {
  TCouchTransferResult result;
  if (!countSource(cli, cliSsl, source, result,
                   "There is nothing to copy because no documents loaded from the database "))
    return result;
  auto copy = [&](json& document, const std::string& text) {
    const int removed = removeMembers(document, [&](const std::string& name) {
      const auto* entry = findAttribute(attributes, name);
      return entry && !entry->second;
    });
    // A document that had nothing but unticked members is not stored; one
    // that was empty in the source is.
    if (removed > 0 && onlyIdAndRevision(document)) return;
    // Every member copied goes with the text the source server gave it, only
    // the members not sent taken out.
    const auto body = [&text](const json& sent) {
      return rewriteJsonText(text, sent).value_or(compactJsonText(sent));
    };
    if (importCouchDBDocument(targetCli, targetCliSsl, target, std::move(document), body, nullptr,
                              beforeReadBack))
      ++result.written;
  };
  try {
    walkDatabase(
        cli, cliSsl, source, pageSize, true, result, progress,
        [](int64_t done, int64_t total) {
          return "Copy Progress :: " + std::to_string(done) + " of " + std::to_string(total) +
                 " documents copied.";
        },
        copy);
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

std::string couchCopyStoppedText(const TCouchTransferResult& result, const std::string& target) {
  if (result.error.empty() && !result.cancelled) return {};
  return std::to_string(result.written) + " documents have been copied to the database " + trim(target) +
         " before the copy stopped.";
}
