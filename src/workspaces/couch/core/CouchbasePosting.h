#pragma once

// Writing to a Couchbase bucket through its memcached data port, without the
// window: the write connection (the binary protocol with SASL PLAIN for a
// bucket on port 11211, the text protocol for any other port), the replies
// of the text protocol judged, and the posting of a document grid's marked
// rows onto the documents as read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/couch/CouchbaseHelpers.h"
#include "platform/grid/GridModel.h"
#include "workspaces/frame/core/WorkspaceGrid.h"

class TcpSocket;
class Tcouchbaseclient;
class TCouchbaseViewLoader;

// The port the binary client dials for a bucket whose data port is 11211.
// 11211 unless a test points it at its own server.
int couchbaseBinaryDialPort();
void setCouchbaseBinaryDialPort(int port);

// The checks before a write connection is opened: the error text, or empty
// when the connection may be opened. passwordMissing tells that the SASL
// password field is the one to fix.
std::string couchbaseWriteCheck(int bucketPort, const std::string& password, bool& passwordMissing);

// What a text-protocol reply to "add", "replace" or "delete" means: empty
// for success, else the error text.
std::string couchbaseAddReplyError(const std::string& reply, const std::string& key);
std::string couchbaseReplaceReplyError(const std::string& reply, const std::string& key);
std::string couchbaseDeleteReplyError(const std::string& reply);

// One write connection to a bucket's data port. Every error raises
// ECouchException; the connection is closed when the object goes.
class TCouchbaseWriter {
 public:
  // tcp: the socket of the text protocol (the window's cliTCP).
  explicit TCouchbaseWriter(TcpSocket& tcp);
  ~TCouchbaseWriter();
  TCouchbaseWriter(const TCouchbaseWriter&) = delete;
  TCouchbaseWriter& operator=(const TCouchbaseWriter&) = delete;

  // Opens the connection: port 11211 logs the binary client in with the
  // bucket and password ("Error performing SASL authentication for the
  // bucket " and the name when the server refused; the socket's error, as
  // the text protocol gives it, when the server could not be reached); any
  // other port connects the socket ("Unable to connect to Memcached
  // Couchbase server host:port"). Replies are awaited for timeoutMs at most.
  void open(const std::string& host, int port, const std::string& bucket, const std::string& password,
            int timeoutMs);
  // Frees the binary client and disconnects the socket.
  void close();
  // Whether the last command got no whole answer (a time-out, a broken
  // connection): its outcome is unknown, unlike a refusal.
  bool answerMissing() const { return FAnswerMissing; }
  // Whether the last command found the connection ended by the server (or
  // holding a reply to no request) before it was sent, or (binary) could
  // not open it again or log in on it: it was not sent.
  bool connectionEnded() const { return FConnectionEnded; }
  // Makes ready to read back a command whose answer was missing: runs the
  // resume step (setResume) and connects again (the text protocol's
  // connection was ended; the binary client connects again by itself).
  void reconnect();
  // Runs before each read back that settles a command whose answer was
  // missing: a window lets the writer wait on the server again there after
  // the user cancelled the command's wait (resumeServerWaits), so that the
  // read back reaches the server, with its own progress and Cancel.
  void setResume(std::function<void()> resume) { FResume = std::move(resume); }
  bool isBinary() const { return FClient != nullptr; }
  // How the writer waits for the server: `wait` runs `call` (one exchange,
  // the connecting included) while the program goes on, asks `abort` to end
  // it early, and returns false when the wait was cancelled; what `call`
  // raised is raised by `wait`. A cancelled exchange raises
  // kWaitStoppedText with its answer missing (the connection is closed).
  // Unset, every exchange waits on the calling thread.
  using TWaiter = std::function<bool(const std::function<void()>& call, const std::function<void()>& abort)>;
  void setWaiter(TWaiter waiter) { FWaiter = std::move(waiter); }
  Tcouchbaseclient* client() const { return FClient.get(); }
  TcpSocket& socket() const { return FTcp; }

  // A new document: refused when the key exists ("value with key: " ...
  // " already exists").
  void add(const std::string& key, const std::string& value);
  // A changed document: refused when the key no longer exists.
  void replace(const std::string& key, const std::string& value);
  // Reads a stored document with its CAS value ("gets", or a binary get)
  // and, when asked, its flags. False when the key does not exist.
  bool read(const std::string& key, std::string& value, uint64_t& cas, uint32_t* flags = nullptr);
  // Reads the stored values of many keys at once (up to a hundred keys an
  // exchange: the text protocol's multi-key get, the binary protocol's
  // quiet gets ended by a no-op):
  // each key found gets its value's bytes in `values`. Keys the protocol
  // cannot carry are passed over; with `passedOver`, each of them is put
  // there with why (memcachedKeyProblem).
  void readMany(const std::vector<std::string>& keys, std::unordered_map<std::string, std::string>& values,
                std::unordered_map<std::string, std::string>* passedOver = nullptr);
  // Replaces a document only while its CAS value is still `cas`: another
  // client's change since the read raises the conflict (couchbaseConflictError).
  // It keeps `flags`, the flags it was read with (read): a changed value
  // stays marked as the kind its writer stored it as.
  void replace(const std::string& key, const std::string& value, uint64_t cas, uint32_t flags);
  void remove(const std::string& key);
  // Deletes a document only while its CAS value is still `cas` (the
  // conflict otherwise). The text protocol sends the meta delete; a server
  // that does not know it gets the plain delete.
  void remove(const std::string& key, uint64_t cas);
  // Stores a document whether or not the key exists, trying again after
  // temporary failures of the server.
  void set(const std::string& key, const std::string& value);
  // Stores a document only when the key does not exist (import, copy):
  // false, writing nothing, when it does; temporary failures tried again.
  // A store whose answer did not come (a time-out, a broken connection, a
  // Cancel) raises with answerMissing() set: it may be stored or not. One
  // that found its connection ended (and, binary, could not open it again)
  // raises with connectionEnded() set: nothing of it was sent.
  bool addNew(const std::string& key, const std::string& value);

 private:
  std::string exchange(const std::string& command);
  // Runs socket reads and writes of the text protocol; a broken or silent
  // connection is closed and raised as ECouchException.
  void receive(const std::function<void()>& io);
  void checkKey(const std::string& key, const char* what) const;
  // Runs one exchange through the waiter.
  void wait(const std::function<void()>& call);
  // The pause of a store tried again after a temporary failure.
  TCouchbaseRetryWait retryWait() const;
  // A binary client's request through the waiter; a failed exchange raises
  // the socket's reason (a time-out, a closed connection).
  uint16_t binary(const std::function<uint16_t()>& request);
  // Raises a binary request that failed before anything of it was sent
  // (connectionEnded set, its answer not missing).
  void raiseUnsent();

  // A binary status: 256 means no answer came.
  uint16_t noted(uint16_t status) {
    FAnswerMissing = status == 256;
    return status;
  }

  TcpSocket& FTcp;
  std::unique_ptr<Tcouchbaseclient> FClient;
  int FTimeoutMs = 0;
  std::string FHost;
  std::string FBucket;
  int FPort = 0;
  bool FAnswerMissing = false;
  bool FConnectionEnded = false;
  TWaiter FWaiter;
  std::function<void()> FResume;
  std::atomic<bool> FStop{false};
};

// The message of a post refused because another client changed the
// document since it was read (worded as CouchDB words its own), of a
// deletion refused for that reason, and of a document that is gone.
std::string couchbaseConflictError();
std::string couchbaseDeleteConflictError();
std::string couchbaseMissingError(const std::string& key);
// An added row whose add got no answer (sent with the key `key`) and whose
// key the user changed since: refused, for the row may be stored already
// under the key it was sent with.
std::string couchbaseAddSentUnderText(const std::string& key);
// The message of a change or deletion refused because the document holds
// numbers a view cannot show exactly and its row was not read by key when
// it was loaded (why: TCouchbaseViewLoader::unreadReasonOf): the state the
// row shows is not known to be the one stored.
std::string couchbaseUnreadError(const std::string& key, const std::string& why);

// Posts a document grid's change list through a write connection. A row
// is stored under the key in its first column ("id"): a new row as the
// document of its shown cells (the "key" column left out, "id" included).
// A changed row is read from the bucket with its CAS value; when a member
// the row was read with no longer holds that value, another client changed
// the document and the post stops with the conflict. Otherwise the changed
// cells are written into the stored document's text (so members the view
// did not show and untouched members keep their stored text) and it is
// replaced at that CAS value; an emptied cell removes its member.
class TCouchbasePoster {
 public:
  TCouchbasePoster(TCouchbaseWriter& writer, TCouchbaseViewLoader* documents)
      : FWriter(writer), FDocuments(documents) {}

  // The key of a row, or empty.
  static std::string rowKey(const GridModel& grid, const GridRow* row);
  // The key a loaded row was read with (its hidden copy's), else rowKey.
  static std::string readKey(const GridModel& grid, const GridRow* row);
  // The document a visible "Inserted" or "Changed" row is written as
  // without reading the bucket: a changed row's document as read with the
  // changed cells applied.
  nlohmann::ordered_json rowDocument(const GridModel& grid, const GridRow* row) const;
  // A document with a row's changed cells applied (the "key" column left out).
  static nlohmann::ordered_json applyChangedCells(const GridModel& grid, const GridRow* row,
                                                  nlohmann::ordered_json document);
  // Writes one row ("Inserted": add, "Changed": replace; other rows are
  // left alone). A row without a key raises before anything is sent. A
  // changed row is written under the key it was read with, at the CAS value
  // of the stored state it was checked against, and only its changed
  // members are written anew: the rest of the stored text stays byte for
  // byte. A row read as a value that is not a JSON object (the view shows
  // its "value": the JSON value, or the Base64 text of bytes that are not
  // JSON) takes a change of its "value" cell only: the new value, or the
  // bytes of the Base64 text; any other changed cell is refused
  // (couchbaseNotJsonEditError) and nothing is written.
  void storeRowDocument(GridModel& grid, GridRow* row);
  // Deletes the key of a hidden "Deleted" row (nothing without a key),
  // only while the stored value is the one read (else the conflict), at
  // its CAS value.
  void deleteRowDocument(GridModel& grid, GridRow* row);
  // Writes the change list in its order and accepts the changes. When a row
  // fails, the rows written before it are accepted (unmarked, fresh copies,
  // off the list), that row and the later ones keep their marks, and the
  // exception goes on to the caller. `step` as postGridChanges's.
  void postChanges(GridModel& grid, TGridLoadState& state, const TPostStep& step = {});
  // Whether the write that stopped the post has an outcome that is not
  // known (its answer lost, and reading it back did not tell).
  bool outcomeUnknown() const { return FOutcomeUnknown; }
  // Whether that write's answer was lost (and reading it back told whether
  // it was done).
  bool writeAnswerLost() const { return FWriteAnswerLost; }

 private:
  void storeValueRow(GridModel& grid, GridRow* row, const std::string& key, const std::string& storedText,
                     uint64_t cas, uint32_t flags);
  // Runs a write (add, replace at a CAS value, delete at a CAS value). When
  // its answer is missing, the key is read back before anything is marked:
  // holding `sent` at a new CAS value (for a deletion: gone) it was done;
  // still at `cas` (or gone, for a store) it was not ("... was not
  // stored/deleted"); anything else leaves it unknown. Both raise. A write
  // whose answer is missing is kept as lost (the loader's keepAnswerLost)
  // with `sent` and the members it changed.
  void settled(const std::string& key, const std::function<void()>& write, const std::string* sent, uint64_t cas,
               const std::vector<std::string>& members = {});
  // Whether the stored value is as the row's write whose answer was lost
  // stored it: a change made since is the row's own, not another client's.
  bool storedByLostWrite(const std::string& key, const std::string& storedText) const;
  // Whether the stored value is still what the row was read as: its read
  // state, else its copy's cells; true for a row with neither. A whole
  // document read (or included with the part a view emitted) admits no
  // member added since; of the part alone, the members it showed are
  // compared.
  bool storedStillAsRead(const GridModel& grid, const GridRow* row, const std::string& storedText) const;
  // Refuses (couchbaseUnreadError) a row not read by key at its load whose
  // stored value holds a number the view it shows could not show exactly:
  // what the row was read with is not known. Where the stored value holds
  // none, the view showed every number as stored, and the row's own guard
  // holds.
  void refuseUnknownReadState(const GridRow* row, const std::string& key,
                              const std::string& storedText) const;

  // Whether the key's last write or deletion got no answer.
  bool answerLost(const std::string& key) const;
  TCouchbaseWriter& FWriter;
  TCouchbaseViewLoader* FDocuments;
  bool FOutcomeUnknown = false;  // the last settled write's outcome is not known
  bool FWriteAnswerLost = false;  // the last settled write's answer was lost
  const GridRow* FRow = nullptr;  // the row being posted, whose write is settled
};

// The refusals of a post: a changed cell other than "value" of a row read
// as a value that is not JSON; members changed of a value not stored as a
// JSON object.
std::string couchbaseNotJsonEditError(const std::string& key);
std::string couchbaseNotJsonObjectError(const std::string& key);

// The member value of a cell as posting writes it: binary values stay their
// "&base64;" text, JSON object or list text becomes the object or list,
// text that writes back as the same number becomes that number, "true" and
// "false" typed by the user Booleans, anything else as it is (the grid JSON
// export's rule); a discarded value for a Null or empty cell.
nlohmann::ordered_json couchbaseCellMember(const Variant& value);
