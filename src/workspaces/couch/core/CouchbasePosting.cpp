#include "workspaces/couch/core/CouchbasePosting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonMembers.h"
#include "access/bson/JsonParse.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/CouchbaseHelpers.h"
#include "platform/net/TcpSocket.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridConversions.h"
#include "shell/core/JsonGrid.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"
#include "workspaces/couch/core/CouchbaseViewLoad.h"
#include "workspaces/frame/core/GridJsonExport.h"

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

// The replies to "add" and "replace" beyond "STORED" and "NOT_STORED".
std::string storeReplyError(const std::string& reply, const std::string& up) {
  if (holds(up, "SERVER_ERROR")) return "Encountered server error: " + reply;
  if (holds(up, "CLIENT_ERROR")) return "Encountered client error: " + reply;
  return reply;
}

}  // namespace

std::string couchbaseConflictError() { return "Data change error: " + couchConflictText(); }

std::string couchbaseDeleteConflictError() { return "Data delete error: " + couchConflictText(); }

std::string couchbaseMissingError(const std::string& key) { return "Document with key: " + key + " does not exist."; }

std::string couchbaseUnreadError(const std::string& key, const std::string& why) {
  std::string text = "Document with key: ";
  text += key;
  text += " holds numbers a double cannot hold, and it was not read by key when it was loaded (";
  text += why;
  text += "): Refresh to read it before it is changed or deleted.";
  return text;
}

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

TCouchbaseWriter::TCouchbaseWriter(TcpSocket& tcp) : FTcp(tcp) { FTcp.watchStop(&FStop); }

TCouchbaseWriter::~TCouchbaseWriter() {
  close();
  FTcp.watchStop(nullptr);
}

void TCouchbaseWriter::wait(const std::function<void()>& call) {
  if (!FWaiter) {
    call();
    return;
  }
  FStop = false;
  const bool ended = FWaiter(call, [this] { FStop = true; });
  FStop = false;
  if (ended) return;
  // Cancelled: whatever was sent, its answer is missing, and a late answer
  // must never be read as the next request's.
  FAnswerMissing = true;
  if (FTcp.isConnected()) FTcp.close();
  throw ECouchException(kWaitStoppedText);
}

uint16_t TCouchbaseWriter::binary(const std::function<uint16_t()>& request) {
  uint16_t status = Tcouchbaseclient::kNoServerConnect;
  FConnectionEnded = false;
  wait([&] { status = request(); });
  noted(status);
  raiseUnsent();
  if (status == Tcouchbaseclient::kNoServerConnect && !FClient->LastConnectError().empty())
    throw ECouchException(FClient->LastConnectError());
  return status;
}

void TCouchbaseWriter::raiseUnsent() {
  if (!FClient || !FClient->LastRequestUnsent()) return;
  // The connection had ended and could not be opened again (or its login
  // was refused): nothing of the request was sent.
  FAnswerMissing = false;
  FConnectionEnded = true;
  if (!FClient->LastConnectError().empty()) throw ECouchException(FClient->LastConnectError());
  throw ECouchException("Error performing SASL authentication for the bucket " + FBucket);
}

void TCouchbaseWriter::open(const std::string& host, int port, const std::string& bucket,
                            const std::string& password, int timeoutMs) {
  close();
  FTimeoutMs = timeoutMs;
  FHost = host;
  FPort = port;
  FBucket = bucket;
  if (port == kCouchbaseSaslPort) {
    // The server, bucket and password go in as they are: no line to parse.
    auto client = std::make_unique<Tcouchbaseclient>();
    client->watchStop(&FStop);
    client->setTimeouts(timeoutMs > 0 ? timeoutMs : -1, timeoutMs);
    client->setcluster(trim(host), std::to_string(couchbaseBinaryDialPort()), trim(bucket), password);
    // A server that cannot be reached is reported as such, as the text
    // protocol reports it; only a server that answered refused the login.
    auto fail = [&] {
      if (!client->LastConnectError().empty()) throw ECouchException(client->LastConnectError());
      throw ECouchException("Error performing SASL authentication for the bucket " + bucket);
    };
    bool loggedIn = false;
    wait([&] { loggedIn = client->LogIn() && client->Auth(); });
    if (!loggedIn) fail();
    FClient = std::move(client);
    return;
  }
  FTcp.setTimeout(timeoutMs);
  try {
    wait([&] { FTcp.connect(host, port, timeoutMs > 0 ? timeoutMs : 15000); });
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

void TCouchbaseWriter::reconnect() {
  if (FResume) FResume();
  if (FClient || FTcp.isConnected() || FPort == 0) return;
  try {
    wait([&] { FTcp.connect(FHost, FPort, FTimeoutMs > 0 ? FTimeoutMs : 15000); });
  } catch (const std::exception& e) {
    throw ECouchException(e.what());
  }
}

void TCouchbaseWriter::checkKey(const std::string& key, const char* what) const {
  const std::string problem = memcachedKeyProblem(key, !isBinary());
  if (!problem.empty()) throw ECouchException("Document with key: " + key + " cannot be " + what + ": " + problem + ".");
}

void TCouchbaseWriter::receive(const std::function<void()>& io) {
  if (!FTcp.isConnected()) throw ECouchException("Not connected to the Memcached Couchbase server.");
  FAnswerMissing = false;
  try {
    wait(io);
  } catch (const ESocketError& e) {
    // A late reply would answer the next command: the connection is done.
    // The socket names the server and the time-out as every client does.
    FAnswerMissing = true;
    FTcp.close();
    throw ECouchException(e.what());
  }
}

std::string TCouchbaseWriter::exchange(const std::string& command) {
  std::string line;
  FConnectionEnded = false;
  try {
    endConnectionWithStrayInput(FTcp);
  } catch (const ECouchException&) {
    FConnectionEnded = true;  // nothing was sent
    throw;
  }
  receive([&] {
    FTcp.writeAll(command);
    line = FTcp.readLine("\r\n");
  });
  return line;
}

void TCouchbaseWriter::add(const std::string& key, const std::string& value) {
  checkKey(key, "stored");
  if (FClient) {
    const uint16_t status = binary([&] { return FClient->Add(key, value); });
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
    const uint16_t status = binary([&] { return FClient->Replace(key, value); });
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return;
  }
  const std::string reply =
      exchange("replace " + key + " 0 0 " + std::to_string(value.size()) + "\r\n" + value + "\r\n");
  if (const std::string e = couchbaseReplaceReplyError(reply, key); !e.empty()) throw ECouchException(e);
}

bool TCouchbaseWriter::read(const std::string& key, std::string& value, uint64_t& cas, uint32_t* flags) {
  checkKey(key, "read");
  value.clear();
  cas = 0;
  if (flags) *flags = 0;
  if (FClient) {
    const uint16_t status = binary([&] { return FClient->Get(key, value, cas, flags); });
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
  unsigned itemFlags = 0;
  if (up.rfind("VALUE ", 0) != 0 ||
      std::sscanf(line.c_str(), "VALUE %255s %u %llu %llu", name, &itemFlags, &bytes, &unique) != 4)
    throw ECouchException(storeReplyError(line, up));
  receive([&] {
    value = FTcp.readExact(static_cast<std::size_t>(bytes));
    FTcp.readExact(2);
    if (const std::string end = FTcp.readLine("\r\n"); upper(end) != "END") {
      // More than the one value asked for: what follows answers nothing.
      FTcp.close();
      throw ECouchException(end);
    }
  });
  cas = unique;
  if (flags) *flags = itemFlags;
  return true;
}

void TCouchbaseWriter::readMany(const std::vector<std::string>& keys,
                                std::unordered_map<std::string, std::string>& values,
                                std::unordered_map<std::string, std::string>* passedOver) {
  std::vector<std::string> asked;
  for (const std::string& key : keys) {
    if (std::string problem = memcachedKeyProblem(key, !isBinary()); !problem.empty()) {
      if (passedOver) (*passedOver)[key] = std::move(problem);
      continue;
    }
    asked.push_back(key);
  }
  constexpr size_t kKeysPerRequest = 100;
  for (size_t from = 0; from < asked.size(); from += kKeysPerRequest) {
    const size_t to = std::min(asked.size(), from + kKeysPerRequest);
    if (FClient) {
      const std::vector<std::string> page(asked.begin() + static_cast<std::ptrdiff_t>(from),
                                          asked.begin() + static_cast<std::ptrdiff_t>(to));
      std::vector<std::pair<std::size_t, std::string>> found;
      const uint16_t status = binary([&] { return FClient->GetMany(page, found); });
      if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
      for (auto& [index, value] : found) values[page[index]] = std::move(value);
      continue;
    }
    std::string command = "get";
    for (size_t i = from; i < to; ++i) {
      command += ' ';
      command += asked[i];
    }
    command += "\r\n";
    std::string line = exchange(command);
    // "VALUE <key> <flags> <bytes>" and the data for each key found, in the
    // order asked, then "END". A proxy may name a key as its bucket stores
    // it (behind a prefix of the bucket's): the next key asked that ends the
    // name is the one answered.
    size_t next = from;
    while (upper(line) != "END") {
      unsigned long long bytes = 0;
      char name[256];
      unsigned flags = 0;
      if (upper(line).rfind("VALUE ", 0) != 0 ||
          std::sscanf(line.c_str(), "VALUE %255s %u %llu", name, &flags, &bytes) != 3) {
        FTcp.close();
        throw ECouchException(storeReplyError(line, upper(line)));
      }
      std::string value;
      receive([&] {
        value = FTcp.readExact(static_cast<std::size_t>(bytes));
        FTcp.readExact(2);
        line = FTcp.readLine("\r\n");
      });
      const std::string answered(name);
      for (size_t i = next; i < to; ++i) {
        const std::string& key = asked[i];
        if (answered == key ||
            (answered.size() > key.size() && answered.compare(answered.size() - key.size(), key.size(), key) == 0)) {
          values[key] = std::move(value);
          next = i + 1;
          break;
        }
      }
    }
  }
}

void TCouchbaseWriter::replace(const std::string& key, const std::string& value, uint64_t cas,
                               uint32_t flags) {
  checkKey(key, "stored");
  if (FClient) {
    const uint16_t status = binary([&] { return FClient->Replace(key, value, cas, flags); });
    if (status == 2) throw ECouchException(couchbaseConflictError());
    if (status == 1) throw ECouchException(couchbaseMissingError(key));
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return;
  }
  const std::string reply =
      exchange("cas " + key + " " + std::to_string(flags) + " 0 " + std::to_string(value.size()) + " " +
               std::to_string(cas) + "\r\n" + value + "\r\n");
  const std::string up = upper(reply);
  if (up == "STORED") return;
  if (up == "EXISTS") throw ECouchException(couchbaseConflictError());
  if (up == "NOT_FOUND") throw ECouchException(couchbaseMissingError(key));
  throw ECouchException(storeReplyError(reply, up));
}

void TCouchbaseWriter::remove(const std::string& key) {
  checkKey(key, "deleted");
  if (FClient) {
    const uint16_t status = binary([&] { return FClient->Delete(key); });
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return;
  }
  const std::string reply = exchange("delete " + key + " 0 \r\n");
  if (const std::string e = couchbaseDeleteReplyError(reply); !e.empty()) throw ECouchException(e);
}

void TCouchbaseWriter::remove(const std::string& key, uint64_t cas) {
  checkKey(key, "deleted");
  if (FClient) {
    const uint16_t status = binary([&] { return FClient->Delete(key, cas); });
    if (status == 2) throw ECouchException(couchbaseDeleteConflictError());
    if (status == 1) throw ECouchException(couchbaseMissingError(key));
    if (status != 0) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    return;
  }
  // The text protocol's "delete" takes no CAS value; the meta delete does.
  const std::string reply = exchange("md " + key + " C" + std::to_string(cas) + "\r\n");
  const std::string up = upper(reply);
  if (up == "HD") return;
  if (up == "EX") throw ECouchException(couchbaseDeleteConflictError());
  if (up == "NF") throw ECouchException(couchbaseMissingError(key));
  if (up == "ERROR") {
    // A server without meta commands: the document was checked against its
    // CAS value just before, and the plain delete is all it offers.
    remove(key);
    return;
  }
  throw ECouchException(storeReplyError(reply, up));
}

TCouchbaseRetryWait TCouchbaseWriter::retryWait() const {
  // The pause before a store is tried again watches the Cancel of the wait
  // it runs in, so a Cancel ends it at once rather than when it is over.
  return TCouchbaseRetryWait([this](int seconds, const std::string&) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (FStop) throw ECouchException(kWaitStoppedText);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

void TCouchbaseWriter::set(const std::string& key, const std::string& value) {
  if (!FClient && !FTcp.isConnected()) throw ECouchException("Not connected to the Memcached Couchbase server.");
  wait([&] { storeCouchbaseDocument(FClient ? nullptr : &FTcp, FClient.get(), value, key, retryWait()); });
}

bool TCouchbaseWriter::addNew(const std::string& key, const std::string& value) {
  if (!FClient && !FTcp.isConnected()) throw ECouchException("Not connected to the Memcached Couchbase server.");
  FAnswerMissing = false;
  FConnectionEnded = false;
  if (!FClient) {
    try {
      endConnectionWithStrayInput(FTcp);
    } catch (const ECouchException&) {
      FConnectionEnded = true;  // nothing was sent
      throw;
    }
  }
  bool added = false;
  try {
    wait([&] { added = addCouchbaseDocument(FClient ? nullptr : &FTcp, FClient.get(), value, key, retryWait()); });
  } catch (const ECouchOutcomeUnknown&) {
    raiseUnsent();
    // A late reply would answer the next command: the connection is done.
    FAnswerMissing = true;
    if (FTcp.isConnected()) FTcp.close();
    throw;
  }
  return added;
}

// ---- Posting -------------------------------------------------------------------

json couchbaseCellMember(const Variant& value) {
  if (value.isStoredText()) return value.text();  // a text the user gave in the JSON viewer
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
  rules.numbersByText = true;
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
  for (int c : couchChangedColumns(grid, row)) {
    const std::string name = memberNameOfColumn(grid, c);
    if (name.empty() || isKeyColumn(name)) continue;
    const auto stored = doc.find(name);
    json member = changedMemberValue(stored == doc.end() ? nullptr : &*stored,
                                     couchbaseCellMember(row->value(c)), row->value(c));
    if (member.is_discarded())
      doc.erase(name);  // the user emptied the cell
    else
      doc[name] = std::move(member);
  }
  return doc;
}

json TCouchbasePoster::rowDocument(const GridModel& grid, const GridRow* row) const {
  const json* read =
      FDocuments && statusOf(grid, row) == kStatusChanged ? FDocuments->shownDocumentOf(row) : nullptr;
  if (read && read->is_object()) return applyChangedCells(grid, row, *read);
  json doc = json::object();
  TJsonMembers members(doc);
  for (int c : grid.visibleColumns()) {
    const std::string name = memberNameOfColumn(grid, c);
    if (name.empty() || isKeyColumn(name)) continue;
    json member = couchbaseCellMember(row->value(c));
    if (!member.is_discarded()) members[name] = std::move(member);
  }
  return doc;
}

namespace {

// A value as the bucket's views show it: its JSON value when its bytes are
// JSON, else the Base64 text of its bytes (without line breaks).
json viewFormOf(const std::string& bytes) {
  json value = parseExactJsonText(bytes);
  if (!value.is_discarded()) return value;
  std::string text = base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// The bytes of Base64 text (an optional "&base64;" marker and line breaks
// left out); false when the text is not Base64.
bool base64Bytes(std::string text, std::string& bytes) {
  if (lower(text.substr(0, 8)) == "&base64;") text.erase(0, 8);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  if (text.size() % 4 != 0) return false;
  const size_t pad = text.find('=');
  if (pad != std::string::npos && (pad + 2 < text.size() || text.find_first_not_of('=', pad) != std::string::npos))
    return false;
  for (size_t i = 0; i < (pad == std::string::npos ? text.size() : pad); ++i) {
    const char c = text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
      return false;
  }
  const std::vector<uint8_t> decoded = base64Decode(text);
  bytes.assign(decoded.begin(), decoded.end());
  return true;
}

}  // namespace

std::string couchbaseNotJsonEditError(const std::string& key) {
  return "Document with key: " + key + " is not JSON: only its \"value\" cell can be changed.";
}

std::string couchbaseNotJsonObjectError(const std::string& key) {
  return "Document with key: " + key + " is not stored as a JSON object: its members cannot be changed.";
}

std::string couchbaseAddSentUnderText(const std::string& key) {
  return "The added document was sent with key: " + key +
         ", and whether it was stored is unknown: its \"id\" cannot be changed now. Put that key back, or "
         "refresh to see what is stored.";
}

std::string TCouchbasePoster::readKey(const GridModel& grid, const GridRow* row) {
  if (row && row->copy() && grid.columnCount() > 0) return cellTextOf(row->copy()->value(0));
  return rowKey(grid, row);
}

void TCouchbasePoster::storeRowDocument(GridModel& grid, GridRow* row) {
  FRow = row;
  if (!row || !row->isVisible()) return;
  const std::string status = statusOf(grid, row);
  const bool inserted = status == kStatusInserted;
  if (!inserted && status != kStatusChanged) return;
  const std::string key = inserted ? rowKey(grid, row) : readKey(grid, row);
  if (key.empty())
    throw ECouchException(std::string(inserted ? "A new" : "A changed") +
                          " document has no ID: type its key into the \"id\" column before posting.");
  if (inserted) {
    // The row's earlier add got no answer and may have stored it: under
    // another key this one would store the row a second time.
    if (const std::string* sent = FDocuments ? FDocuments->addSentUnder(row) : nullptr; sent && *sent != key)
      throw ECouchException(couchbaseAddSentUnderText(*sent));
    json doc = rowDocument(grid, row);
    const std::string text = compactJsonText(doc);
    try {
      settled(
          key,
          [&] {
            try {
              FWriter.add(key, text);
            } catch (const ECouchException&) {
              // The row's earlier add, whose answer never came, stored it.
              if (FWriter.answerMissing() || !answerLost(key)) throw;
              std::string now;
              uint64_t nowCas = 0;
              uint32_t nowFlags = 0;
              if (!FWriter.read(key, now, nowCas, &nowFlags)) throw;
              if (now == text) return;
              // As it sent it, and the row changed since: the row's document
              // replaces it, as if that add's answer had come.
              if (!storedByLostWrite(key, now)) throw;
              FWriter.replace(key, text, nowCas, nowFlags);
            }
          },
          &text, 0);
    } catch (const ECouchException&) {
      if (FDocuments && FOutcomeUnknown) FDocuments->keepAddSentUnder(row, key);
      throw;
    }
    if (FDocuments) FDocuments->keepAddSentUnder(row, {});
    if (FDocuments) FDocuments->keepDocument(row, std::move(doc), &text);
    return;
  }
  // A stored document is written back only under the key it was read with.
  if (rowKey(grid, row) != key)
    throw ECouchException("Document with key: " + key + " cannot take another key: add a new row for it instead.");
  // The value as stored now, with its CAS value: the row may show only part
  // of it, and another client may have changed it since the read. Whatever
  // is written is written at that CAS value.
  const json* read = FDocuments ? FDocuments->documentOf(row) : nullptr;
  // Of a part a view emitted, a change goes only onto the member its cell
  // was read from: the whole document read with the part tells.
  const bool part = read && read->is_object() && !FDocuments->wholeDocumentOf(row);
  const json* included = part ? FDocuments->includedDocumentOf(row) : nullptr;
  const auto refuseMemberNotRead = [&](const json& document) {
    if (const std::string member = couchMemberNotReadAsStored(grid, row, *read, document, {"id", "key"});
        !member.empty())
      throw ECouchException(couchMemberNotReadAsStoredText(key, member));
  };
  if (included) refuseMemberNotRead(*included);
  std::string storedText;
  uint64_t cas = 0;
  // (With its flags, which the write keeps: they mark the value's kind for
  // the clients that read it.)
  uint32_t flags = 0;
  if (!FWriter.read(key, storedText, cas, &flags)) throw ECouchException(couchbaseMissingError(key));
  refuseUnknownReadState(row, key, storedText);
  const json stored = parseExactJsonText(storedText);
  // A value that already holds the row's changes, after the row's write
  // whose answer never came, is that write: nothing is left to write.
  const bool ownWrite = answerLost(key) && stored.is_object() &&
                        rewriteJsonText(storedText, applyChangedCells(grid, row, stored), true) == storedText;
  // A value as that write stored it, which the user changed again since:
  // the changes go onto it, as if the write's answer had come, when every
  // member that write changed is still changed in the row (one shown as
  // read again would keep what the write stored: that stays a conflict).
  std::vector<std::string> changedNow;
  for (int c : changedColumns(grid, row)) changedNow.push_back(memberNameOfColumn(grid, c));
  bool ontoOwn = false;
  if (!ownWrite && storedByLostWrite(key, storedText)) {
    ontoOwn = true;
    for (const std::string& member : FDocuments->lostWrite(key)->members)
      if (std::find(changedNow.begin(), changedNow.end(), member) == changedNow.end()) ontoOwn = false;
  }
  if (!ownWrite && !ontoOwn && !storedStillAsRead(grid, row, storedText))
    throw ECouchException(couchbaseConflictError());
  if ((read && !read->is_object()) || (!read && !stored.is_object() && row->copy())) {
    storeValueRow(grid, row, key, storedText, cas, flags);
    return;
  }
  if (!stored.is_object()) throw ECouchException(couchbaseNotJsonObjectError(key));
  // (Without the whole document as read, the stored one, found as read.)
  if (part && !included && !ownWrite && !ontoOwn) refuseMemberNotRead(stored);
  json doc = applyChangedCells(grid, row, stored);
  // Only what changed is written anew: every other member keeps its bytes.
  const std::optional<std::string> text = rewriteJsonText(storedText, doc, true);
  if (!text) throw ECouchException(couchbaseNotJsonObjectError(key));
  if (*text != storedText)
    settled(
        key, [&] { FWriter.replace(key, *text, cas, flags); }, &*text, cas, changedNow);
  if (FDocuments) {
    FDocuments->keepDocument(row, std::move(doc), &*text);
    if (ownWrite || ontoOwn) FDocuments->keepAnswerLost(key, false);
  }
}

bool TCouchbasePoster::storedStillAsRead(const GridModel& grid, const GridRow* row,
                                         const std::string& storedText) const {
  const json stored = parseExactJsonText(storedText);
  const json* read = FDocuments ? FDocuments->documentOf(row) : nullptr;
  // The stored value read by key must still be that value, every digit of
  // its numbers included (a view shows them as doubles).
  if (const json* exact = FDocuments ? FDocuments->storedValueOf(row) : nullptr; exact && stored != *exact)
    return false;
  // A document read whole must still be that document, member for member:
  // one another client added since is a change too. Of a part a view
  // emitted, the members it showed must still hold what it showed, and the
  // whole document the view row included must still be that document.
  if (read) {
    if (!read->is_object() || FDocuments->wholeDocumentOf(row)) return sameAsViewed(viewFormOf(storedText), *read);
    const json* included = FDocuments->includedDocumentOf(row);
    return documentStillAsRead(stored, *read) && (!included || sameAsViewed(viewFormOf(storedText), *included));
  }
  // No read state kept for the row (none was read with it, or it is gone):
  // the copy's cells are what the row was read with.
  if (!row->copy()) return true;
  const json shown = stored.is_object() ? stored : json{{"value", viewFormOf(storedText)}};
  return copyStillAsStored(grid, *row->copy(), shown, {"id", "key"});
}

void TCouchbasePoster::refuseUnknownReadState(const GridRow* row, const std::string& key,
                                              const std::string& storedText) const {
  const std::string* why = FDocuments ? FDocuments->unreadReasonOf(row) : nullptr;
  if (why && holdsNumberAViewRounds(parseExactJsonText(storedText)))
    throw ECouchException(couchbaseUnreadError(key, *why));
}

void TCouchbasePoster::storeValueRow(GridModel& grid, GridRow* row, const std::string& key,
                                     const std::string& storedText, uint64_t cas, uint32_t flags) {
  int valueColumn = -1;
  for (int c : changedColumns(grid, row)) {
    if (memberNameOfColumn(grid, c) != "value") throw ECouchException(couchbaseNotJsonEditError(key));
    valueColumn = c;
  }
  if (valueColumn < 0) return;  // nothing of it changed
  const Variant& cell = row->value(valueColumn);
  const std::string cellText = cell.isNull() ? std::string() : cellTextOf(cell);
  if (cellText.empty())
    throw ECouchException("Document with key: " + key +
                          ": its value cannot be emptied; delete the row to remove the document.");
  std::string bytes;
  if (const json stored = parseExactJsonText(storedText); !stored.is_discarded()) {
    // A JSON value that is no object: the cell's value, of the stored
    // value's kind where the text typed is one, else typed as posting types
    // cells; its stored text kept where it holds the same value.
    bytes = rewriteJsonText(storedText, changedMemberValue(&stored, couchbaseCellMember(cell), cell), true)
                .value_or(storedText);
  } else if (!base64Bytes(cellText, bytes)) {
    throw ECouchException("Document with key: " + key +
                          " is not JSON: its \"value\" cell holds the Base64 text of its bytes, and \"" +
                          cellText + "\" is not Base64 text.");
  }
  if (bytes != storedText)
    settled(
        key, [&] { FWriter.replace(key, bytes, cas, flags); }, &bytes, cas);
  else if (FDocuments)
    FDocuments->keepAnswerLost(key, false);  // stored as the row shows it: settled
  if (FDocuments) FDocuments->keepDocument(row, viewFormOf(bytes), &bytes);
}

void TCouchbasePoster::deleteRowDocument(GridModel& grid, GridRow* row) {
  FRow = row;
  if (!row || row->isVisible() || statusOf(grid, row) != kStatusDeleted) return;
  const std::string key = readKey(grid, row);
  if (key.empty()) return;
  // Deleted only as it was read: another client's change since is a conflict.
  std::string storedText;
  uint64_t cas = 0;
  if (!FWriter.read(key, storedText, cas)) {
    // Gone after the row's deletion whose answer never came: done.
    if (answerLost(key)) {
      if (FDocuments) FDocuments->keepAnswerLost(key, false);
      return;
    }
    throw ECouchException(couchbaseMissingError(key));
  }
  refuseUnknownReadState(row, key, storedText);
  // As the row's write whose answer never came stored it: deleted as so
  // stored, as if that answer had come.
  if (!storedByLostWrite(key, storedText) && !storedStillAsRead(grid, row, storedText))
    throw ECouchException(couchbaseDeleteConflictError());
  settled(key, [&] { FWriter.remove(key, cas); }, nullptr, cas);
  if (FDocuments) FDocuments->forgetDocument(row);
}

void TCouchbasePoster::settled(const std::string& key, const std::function<void()>& write, const std::string* sent,
                               uint64_t cas, const std::vector<std::string>& members) {
  FOutcomeUnknown = FWriteAnswerLost = false;
  try {
    write();
    if (FDocuments) FDocuments->keepAnswerLost(key, false);
    return;
  } catch (const ECouchException& e) {
    if (!FWriter.answerMissing()) throw;
    FWriteAnswerLost = true;
    // The key's earlier write whose answer was lost, which stands again when
    // this one reads back as not done.
    std::optional<TCouchbaseViewLoader::TLostWrite> before;
    if (FDocuments && FDocuments->answerLost(key)) {
      const TCouchbaseViewLoader::TLostWrite* earlier = FDocuments->lostWrite(key);
      before = earlier ? *earlier : TCouchbaseViewLoader::TLostWrite{};
    }
    if (FDocuments) FDocuments->keepAnswerLost(key, true, sent ? *sent : std::string(), members, FRow);
    const std::string why = e.what();
    const std::string prefix = sent ? "Data change error: " : "Data delete error: ";
    const std::string what = "the document with key: " + key + " was " + (sent ? "stored" : "deleted");
    std::string now;
    uint64_t nowCas = 0;
    bool found = false;
    try {
      FWriter.reconnect();
      found = FWriter.read(key, now, nowCas);
    } catch (const std::exception& r) {
      FOutcomeUnknown = true;
      throw ECouchException(prefix + "whether " + what + " is unknown (" + why + "); reading it back failed: " +
                            r.what());
    }
    // Read back as not done: a document still at the CAS value it was written
    // at keeps the key's earlier record. Otherwise a store stays kept as
    // sent: one the server had taken but not carried out yet may still land,
    // and the row's next post must not take it for another client's change
    // (it is told apart by its text). A deletion is not kept: a document
    // gone later may be another client's deletion, which is told.
    const auto notDone = [&](const std::string& text) {
      if (FDocuments) {
        if (before && found)
          FDocuments->keepAnswerLost(key, true, before->text, before->members);
        else if (!sent)
          FDocuments->keepAnswerLost(key, false);
      }
      throw ECouchException(text);
    };
    if (!sent) {
      if (!found) {  // gone: deleted
        if (FDocuments) FDocuments->keepAnswerLost(key, false);
        return;
      }
      if (nowCas == cas)
        notDone(prefix + "the document with key: " + key + " was not deleted (" + why + ").");
    } else {
      if (found && now == *sent && nowCas != cas) {  // stored as sent
        if (FDocuments) FDocuments->keepAnswerLost(key, false);
        return;
      }
      if (!found || (cas != 0 && nowCas == cas))
        notDone(prefix + "the document with key: " + key + " was not stored (" + why + ").");
    }
    FOutcomeUnknown = true;
    throw ECouchException(prefix + "whether " + what + " is unknown: it now holds another change (" + why + ").");
  }
}

bool TCouchbasePoster::answerLost(const std::string& key) const { return FDocuments && FDocuments->answerLost(key); }

bool TCouchbasePoster::storedByLostWrite(const std::string& key, const std::string& storedText) const {
  const TCouchbaseViewLoader::TLostWrite* lost = FDocuments ? FDocuments->lostWrite(key) : nullptr;
  return lost && lost->text == storedText;
}

void TCouchbasePoster::postChanges(GridModel& grid, TGridLoadState& state, const TPostStep& step) {
  postGridChanges(
      grid, state, [&](GridRow* row) { storeRowDocument(grid, row); },
      [&](GridRow* row) { deleteRowDocument(grid, row); }, step);
}
