#include "workspaces/couch/core/CouchbasePosting.h"

#include <atomic>
#include <cstdio>
#include <functional>

#include "access/bson/DocumentConversions.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/CouchbaseHelpers.h"
#include "platform/net/TcpSocket.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridConversions.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"
#include "workspaces/couch/core/CouchbaseViewLoad.h"

using json = nlohmann::ordered_json;
using couch_detail::lower;
using couch_detail::trim;

namespace {

std::atomic<int> binaryDialPort{kCouchbaseSaslPort};

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string statusOf(const GridModel& grid, const GridRow* row) {
  const Variant s = grid.rowStatus(row);
  return s.isText() ? s.text() : std::string();
}

// The column of the query page's view key, never stored.
bool isKeyColumn(const std::string& name) { return lower(name) == "key"; }

std::string jsonText(const json& document) { return document.dump(-1, ' ', false, json::error_handler_t::replace); }

// The replies to "add" and "replace" beyond "STORED" and "NOT_STORED".
std::string storeReplyError(const std::string& reply, const std::string& up) {
  if (holds(up, "SERVER_ERROR")) return "Encountered server error: " + reply;
  if (holds(up, "CLIENT_ERROR")) return "Encountered client error: " + reply;
  return reply;
}

}  // namespace

std::string couchbaseConflictError() { return "Data change error: " + couchConflictText(); }

int couchbaseBinaryDialPort() { return binaryDialPort.load(); }
void setCouchbaseBinaryDialPort(int port) { binaryDialPort = port; }

std::string couchbaseWriteCheck(int bucketPort, const std::string& password, bool& passwordMissing) {
  passwordMissing = false;
  if (bucketPort == 0) return "Unable to determine bucket port.";
  if (bucketPort == kCouchbaseSaslPort && trim(password).empty()) {
    passwordMissing = true;
    return "You must specify SASL password for the bucket.";
  }
  return {};
}

std::string couchbaseAddReplyError(const std::string& reply, const std::string& key) {
  const std::string up = upper(reply);
  if (up == "STORED") return {};
  if (up == "NOT_STORED") return "value with key: " + key + " already exists";
  return storeReplyError(reply, up);
}

std::string couchbaseReplaceReplyError(const std::string& reply, const std::string& key) {
  const std::string up = upper(reply);
  if (up == "STORED") return {};
  // memcached refuses a replace of a key it does not hold.
  if (up == "NOT_STORED") return "Requested document ID does not exist";
  return storeReplyError(reply, up);
}

std::string couchbaseDeleteReplyError(const std::string& reply) {
  const std::string up = upper(reply);
  if (up == "DELETED") return {};
  if (up == "COUCHBASE_ETMPFAIL") return "Temporary failure; try the operation again";
  if (holds(up, "COUCHBASE_KEY_ENOENT")) return "Requested document ID does not exist";
  if (holds(up, "COUCHBASE_NOT_MY_VBUCKET"))
    return "The command was sent to the wrong server; may be triggered during a rebalance or failover operation. "
           "Retry the operation";
  if (holds(up, "COUCHBASE_NOT_STORED")) return "The object was not stored";
  return reply;
}

// ---- Write connection ---------------------------------------------------------

TCouchbaseWriter::TCouchbaseWriter(TcpSocket& tcp) : FTcp(tcp) {}

TCouchbaseWriter::~TCouchbaseWriter() { close(); }

void TCouchbaseWriter::open(const std::string& host, int port, const std::string& bucket,
                            const std::string& password, int timeoutMs) {
  close();
  FTimeoutMs = timeoutMs;
  if (port == kCouchbaseSaslPort) {
    // The server, bucket and password go in as they are: no line to parse.
    auto client = std::make_unique<Tcouchbaseclient>();
    client->setTimeouts(timeoutMs > 0 ? timeoutMs : -1, timeoutMs);
    client->setcluster(trim(host), std::to_string(couchbaseBinaryDialPort()), trim(bucket), trim(password));
    const std::string failed = "Error performing SASL authentication for the bucket " + bucket;
    if (!client->LogIn()) throw ECouchException(failed);
    if (!client->Auth()) throw ECouchException(failed);
    FClient = std::move(client);
    return;
  }
  FTcp.setTimeout(timeoutMs);
  try {
    FTcp.connect(host, port, timeoutMs > 0 ? timeoutMs : 15000);
  } catch (const std::exception& e) {
    throw ECouchException(e.what());
  }
  if (!FTcp.isConnected())
    throw ECouchException("Unable to connect to Memcached Couchbase server " + host + ":" + std::to_string(port));
}

void TCouchbaseWriter::close() {
  FClient.reset();
  if (FTcp.isConnected()) FTcp.close();
}

void TCouchbaseWriter::checkKey(const std::string& key, const char* what) const {
  const std::string problem = memcachedKeyProblem(key, !isBinary());
  if (!problem.empty()) throw ECouchException("Document with key: " + key + " cannot be " + what + ": " + problem + ".");
}

void TCouchbaseWriter::receive(const std::function<void()>& io) {
  if (!FTcp.isConnected()) throw ECouchException("Not connected to the Memcached Couchbase server.");
  const std::string where = FTcp.host() + ":" + std::to_string(FTcp.port());
  try {
    io();
  } catch (const ESocketError& e) {
    // A late reply would answer the next command: the connection is done.
    FTcp.close();
    if (e.kind() == ESocketError::Kind::Timeout)
      throw ECouchException("The Memcached Couchbase server " + where + " did not reply within " +
                            std::to_string((FTimeoutMs + 999) / 1000) + " seconds.");
    throw ECouchException(e.what());
  }
}

std::string TCouchbaseWriter::exchange(const std::string& command) {
  std::string line;
  receive([&] {
    FTcp.writeAll(command);
    line = FTcp.readLine("\r\n");
  });
  return line;
}

void TCouchbaseWriter::add(const std::string& key, const std::string& value) {
  checkKey(key, "stored");
  if (FClient) {
    const uint16_t status = FClient->Add(key, value);
    if (status == 2) throw ECouchException("value with key: " + key + " already exists");
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return;
  }
  const std::string reply = exchange("add " + key + " 0 0 " + std::to_string(value.size()) + "\r\n" + value + "\r\n");
  if (const std::string e = couchbaseAddReplyError(reply, key); !e.empty()) throw ECouchException(e);
}

void TCouchbaseWriter::replace(const std::string& key, const std::string& value) {
  checkKey(key, "stored");
  if (FClient) {
    const uint16_t status = FClient->Replace(key, value);
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return;
  }
  const std::string reply =
      exchange("replace " + key + " 0 0 " + std::to_string(value.size()) + "\r\n" + value + "\r\n");
  if (const std::string e = couchbaseReplaceReplyError(reply, key); !e.empty()) throw ECouchException(e);
}

bool TCouchbaseWriter::read(const std::string& key, std::string& value, uint64_t& cas) {
  checkKey(key, "read");
  value.clear();
  cas = 0;
  if (FClient) {
    const uint16_t status = FClient->Get(key, value, cas);
    if (status == 1) return false;
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return true;
  }
  const std::string line = exchange("gets " + key + "\r\n");
  const std::string up = upper(line);
  if (up == "END") return false;
  // "VALUE <key> <flags> <bytes> <cas unique>", the data, "END".
  unsigned long long bytes = 0, unique = 0;
  char name[256];
  unsigned flags = 0;
  if (up.rfind("VALUE ", 0) != 0 ||
      std::sscanf(line.c_str(), "VALUE %255s %u %llu %llu", name, &flags, &bytes, &unique) != 4)
    throw ECouchException(storeReplyError(line, up));
  receive([&] {
    value = FTcp.readExact(static_cast<std::size_t>(bytes));
    FTcp.readExact(2);
    if (const std::string end = FTcp.readLine("\r\n"); upper(end) != "END") throw ECouchException(end);
  });
  cas = unique;
  return true;
}

void TCouchbaseWriter::replace(const std::string& key, const std::string& value, uint64_t cas) {
  checkKey(key, "stored");
  if (FClient) {
    const uint16_t status = FClient->Replace(key, value, cas);
    if (status == 2) throw ECouchException(couchbaseConflictError());
    if (status == 1) throw ECouchException("Requested document ID does not exist");
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return;
  }
  const std::string reply = exchange("cas " + key + " 0 0 " + std::to_string(value.size()) + " " +
                                     std::to_string(cas) + "\r\n" + value + "\r\n");
  const std::string up = upper(reply);
  if (up == "STORED") return;
  if (up == "EXISTS") throw ECouchException(couchbaseConflictError());
  if (up == "NOT_FOUND") throw ECouchException("Requested document ID does not exist");
  throw ECouchException(storeReplyError(reply, up));
}

void TCouchbaseWriter::remove(const std::string& key) {
  checkKey(key, "deleted");
  if (FClient) {
    const uint16_t status = FClient->Delete(key);
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return;
  }
  const std::string reply = exchange("delete " + key + " 0 \r\n");
  if (const std::string e = couchbaseDeleteReplyError(reply); !e.empty()) throw ECouchException(e);
}

void TCouchbaseWriter::set(const std::string& key, const std::string& value) {
  if (!FClient && !FTcp.isConnected()) throw ECouchException("Not connected to the Memcached Couchbase server.");
  storeCouchbaseDocument(FClient ? nullptr : &FTcp, FClient.get(), value, key);
}

// ---- Posting -------------------------------------------------------------------

json couchbaseCellMember(const Variant& value) {
  if (value.isNull() || value.isEmpty()) return json(json::value_t::discarded);
  if (value.isText()) {
    const std::string& text = value.text();
    if (text.empty()) return json(json::value_t::discarded);
    if (isBinaryValue(value, true)) return text;  // stays its "&base64;" text
    if (auto nested = parseJsonContainer(text)) return std::move(*nested);
  }
  // Typed text by the round-trip rule: "12" is a number, "007" stays text.
  TGridJsonRules rules;
  rules.numbersFromText = true;
  json member = rules.cellValue(value, {});
  // A blank text is a value the user typed, not an emptied cell.
  if (member.is_discarded() && value.isText()) return value.text();
  return member;
}

std::string TCouchbasePoster::rowKey(const GridModel& grid, const GridRow* row) {
  if (!row || grid.columnCount() == 0) return {};
  return cellTextOf(row->value(0));
}

json TCouchbasePoster::applyChangedCells(const GridModel& grid, const GridRow* row, json doc) {
  for (int c : changedColumns(grid, row)) {
    const std::string name = memberNameOfCaption(grid.columnCaption(c));
    if (name.empty() || isKeyColumn(name)) continue;
    json member = couchbaseCellMember(row->value(c));
    if (member.is_discarded())
      doc.erase(name);  // the user emptied the cell
    else
      doc[name] = std::move(member);
  }
  return doc;
}

json TCouchbasePoster::rowDocument(const GridModel& grid, const GridRow* row) const {
  const json* read = FDocuments && statusOf(grid, row) == kStatusChanged ? FDocuments->documentOf(row) : nullptr;
  if (read && read->is_object()) return applyChangedCells(grid, row, *read);
  json doc = json::object();
  for (int c : grid.visibleColumns()) {
    const std::string name = memberNameOfCaption(grid.columnCaption(c));
    if (name.empty() || isKeyColumn(name)) continue;
    json member = couchbaseCellMember(row->value(c));
    if (!member.is_discarded()) doc[name] = std::move(member);
  }
  return doc;
}

void TCouchbasePoster::storeRowDocument(GridModel& grid, GridRow* row) {
  if (!row || !row->isVisible()) return;
  const std::string status = statusOf(grid, row);
  const bool inserted = status == kStatusInserted;
  if (!inserted && status != kStatusChanged) return;
  const std::string key = rowKey(grid, row);
  if (key.empty())
    throw ECouchException(std::string(inserted ? "A new" : "A changed") +
                          " document has no ID: type its key into the \"id\" column before posting.");
  const json* read = !inserted && FDocuments ? FDocuments->documentOf(row) : nullptr;
  if (read && read->is_object()) {
    // The document as stored now, with its CAS value: the row may show only
    // part of it, and another client may have changed it since the read.
    std::string storedText;
    uint64_t cas = 0;
    if (!FWriter.read(key, storedText, cas))
      throw ECouchException(FWriter.isBinary() ? Tcouchbaseclient::ErrorCodeToString(1)
                                               : std::string("Requested document ID does not exist"));
    json stored = json::parse(storedText, nullptr, false);
    if (!documentStillAsRead(stored, *read)) throw ECouchException(couchbaseConflictError());
    json doc = applyChangedCells(grid, row, std::move(stored));
    FWriter.replace(key, jsonText(doc), cas);
    if (FDocuments) FDocuments->keepDocument(row, std::move(doc));
    return;
  }
  json doc = rowDocument(grid, row);
  const std::string text = jsonText(doc);
  if (inserted)
    FWriter.add(key, text);
  else
    FWriter.replace(key, text);
  if (FDocuments) FDocuments->keepDocument(row, std::move(doc));
}

void TCouchbasePoster::deleteRowDocument(GridModel& grid, GridRow* row) {
  if (!row || row->isVisible() || statusOf(grid, row) != kStatusDeleted) return;
  const std::string key = rowKey(grid, row);
  if (key.empty()) return;
  FWriter.remove(key);
  if (FDocuments) FDocuments->forgetDocument(row);
}

void TCouchbasePoster::postChanges(GridModel& grid, TGridLoadState& state) {
  postGridChanges(grid, state, [&](GridRow* row) { storeRowDocument(grid, row); },
                  [&](GridRow* row) { deleteRowDocument(grid, row); });
}
