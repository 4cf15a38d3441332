#pragma once

// One Oracle session: its login settings, the connection the driver made and
// the transaction. Used by one thread at a time; queries and statements made
// on it are closed when it disconnects.
//
// A window gives the session a waiter: every call of the driver (connect,
// statements, fetches, commit, rollback) then runs through it, on a worker
// of its own while the window stays usable. The driver's calls cannot be cut
// short, so a call whose wait the user cancelled goes on in the background:
// it raises EOraCancelled here at once, and the session refuses every new
// call (EOraSessionBusy) until the cancelled one has ended. Only that worker
// touches the driver's objects meanwhile; what the session lets go of then
// (cursors, the connection on a disconnect) is freed by it when it ends.
//
// Ending a connection logs off from the server, a round trip of its own.
// Disconnect waits for it, for callers that need the connection gone; a
// window or a load's worker lets its session go with DisconnectInBackground
// or by destroying it, which hand the connection to a thread of its own
// (OraLogoffs.h) and return at once.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/oracle/OraDriver.h"

class TOraQuery;

struct TOraSessionOptions {
  // Direct network mode: the server text is "host:port:SID" (or
  // "host:port/service_name") and becomes a connect descriptor, so no name
  // resolution of the client software is needed.
  bool Net = false;
  bool StatementCache = false;
  int StatementCacheSize = 0;
};

class TOraSession {
 public:
  TOraSession() = default;
  ~TOraSession();
  TOraSession(const TOraSession&) = delete;
  TOraSession& operator=(const TOraSession&) = delete;

  // No login dialog is ever shown by this layer; the flag is kept for callers
  // that state it.
  bool ConnectPrompt = true;
  std::string Username;
  std::string Password;
  std::string Server;
  bool ThreadSafety = false;
  TConnectMode ConnectMode = TConnectMode::cmNormal;
  TOraSessionOptions Options;
  // Commit after every statement that is no query.
  bool AutoCommit = true;

  // Connects through the installed driver (OraDriver.h); raises EOraError.
  void Connect();
  // Closes the open queries and ends the connection on the caller's thread:
  // it has ended when this returns (unless a cancelled call still runs: the
  // call's worker ends it then).
  void Disconnect();
  // Closes the open queries and hands their cursors, the connection and the
  // driver to a thread of their own that frees them in that order (the
  // log-off included): the session is disconnected at once, whether or not
  // the server answers. A session destroyed while connected ends so.
  void DisconnectInBackground();
  bool Connected() const noexcept { return connection_ != nullptr; }
  void Commit();
  void Rollback();

  // How calls of the driver wait (above): runs `call` and returns false when
  // the wait was cancelled; `abort` is always empty. Unset: calls run where
  // they are made.
  using TWaiter = std::function<bool(const std::function<void()>& call, const std::function<void()>& abort)>;
  void setWaiter(TWaiter waiter) { waiter_ = std::move(waiter); }
  // True while a call whose wait was cancelled still runs.
  bool Busy() const;

  // Runs a call of the driver on the connection through the waiter. `out`
  // holds what the call makes (the call writes into it): when the wait is
  // cancelled it is freed by the worker, before the connection. Raises
  // EOraError when not connected, EOraSessionBusy, EOraCancelled and what
  // the call raises.
  void perform(std::shared_ptr<void> out, const std::function<void(IOraConnection&)>& call);
  // Lets go of an object of the driver (a cursor): freed now, or by the
  // worker of a cancelled call when that ends.
  void letGo(std::shared_ptr<void> object);

 private:
  friend class TOraQuery;
  void attach(TOraQuery* query) { openQueries_.insert(query); }
  void detach(TOraQuery* query) { openQueries_.erase(query); }
  // The calls above, with what the worker keeps alive until it ends.
  void run(std::shared_ptr<void> out, std::function<void()> call, std::shared_ptr<IOraDriver> driver,
           std::shared_ptr<IOraConnection> connection);

  // What the session shares with a call it left running.
  struct TBusy {
    std::mutex lock;
    bool running = false;
    std::vector<std::shared_ptr<void>> leftovers;  // freed in order when the call ends
  };

  TWaiter waiter_;
  std::shared_ptr<TBusy> busy_ = std::make_shared<TBusy>();
  std::shared_ptr<IOraDriver> driver_;
  std::shared_ptr<IOraConnection> connection_;
  std::set<TOraQuery*> openQueries_;
  // While DisconnectInBackground closes the queries: where their cursors go.
  std::vector<std::shared_ptr<void>>* handedOver_ = nullptr;
};
