#include "platform/oracle/TOraSession.h"

#include "platform/oracle/OraLogoffs.h"
#include "platform/oracle/OraText.h"
#include "platform/oracle/TOraQuery.h"

TOraSession::~TOraSession() { DisconnectInBackground(); }

void TOraSession::Connect() {
  if (connection_) return;
  TOraConnectParams params;
  params.username = Username;
  params.password = Password;
  params.server = Server;
  params.direct = Options.Net;
  params.connectString = Options.Net ? oraConnectDescriptor(Server) : Server;
  params.connectMode = ConnectMode;
  params.threadSafety = ThreadSafety;
  params.statementCache = Options.StatementCache;
  params.statementCacheSize = Options.StatementCacheSize;
  std::shared_ptr<IOraDriver> driver = oraDriver();
  auto made = std::make_shared<std::unique_ptr<IOraConnection>>();
  run(made, [driver, params, made] { *made = driver->connect(params); }, driver, nullptr);
  if (!*made) throw EOraError("The Oracle driver \"" + driver->name() + "\" gave no connection");
  connection_ = std::shared_ptr<IOraConnection>(std::move(*made));
  driver_ = std::move(driver);
}

void TOraSession::Disconnect() {
  // Cursors belong to the connection: close them first.
  while (!openQueries_.empty()) (*openQueries_.begin())->Close();
  letGo(std::move(connection_));
  letGo(std::move(driver_));
  connection_.reset();
  driver_.reset();
}

void TOraSession::DisconnectInBackground() {
  if (!connection_) return;
  std::vector<std::shared_ptr<void>> ending;
  handedOver_ = &ending;
  while (!openQueries_.empty()) (*openQueries_.begin())->Close();
  handedOver_ = nullptr;
  ending.push_back(std::move(connection_));
  ending.push_back(std::move(driver_));
  connection_.reset();
  driver_.reset();
  {
    std::lock_guard<std::mutex> guard(busy_->lock);
    if (busy_->running) {
      // The worker of the cancelled call frees them when that ends: it is
      // off this thread already, and no other thread may touch the
      // connection before then.
      for (std::shared_ptr<void>& object : ending) busy_->leftovers.push_back(std::move(object));
      return;
    }
  }
  endOraConnectionInBackground(std::move(ending));
}

void TOraSession::Commit() {
  perform(nullptr, [](IOraConnection& connection) { connection.commit(); });
}

void TOraSession::Rollback() {
  perform(nullptr, [](IOraConnection& connection) { connection.rollback(); });
}

bool TOraSession::Busy() const {
  std::lock_guard<std::mutex> guard(busy_->lock);
  return busy_->running;
}

void TOraSession::letGo(std::shared_ptr<void> object) {
  if (!object) return;
  std::unique_lock<std::mutex> guard(busy_->lock);
  if (busy_->running) {
    busy_->leftovers.push_back(std::move(object));
    return;
  }
  guard.unlock();
  if (handedOver_) {
    handedOver_->push_back(std::move(object));
    return;
  }
  object.reset();
}

void TOraSession::perform(std::shared_ptr<void> out, const std::function<void(IOraConnection&)>& call) {
  if (!connection_) throw EOraError("The Oracle session is not connected");
  IOraConnection* connection = connection_.get();
  run(std::move(out), [call, connection] { call(*connection); }, driver_, connection_);
}

void TOraSession::run(std::shared_ptr<void> out, std::function<void()> call, std::shared_ptr<IOraDriver> driver,
                      std::shared_ptr<IOraConnection> connection) {
  if (Busy()) throw EOraSessionBusy(kOraSessionBusyText);
  if (!waiter_) {
    call();
    return;
  }
  // What the worker holds: the call with what it writes into, then the
  // connection and its driver, which go last.
  enum class TState { Waiting, Running, Ended, Dropped };
  struct TJob {
    std::shared_ptr<IOraDriver> driver;
    std::shared_ptr<IOraConnection> connection;
    std::function<void()> call;
    std::shared_ptr<void> out;
    TState state = TState::Waiting;
    bool leftBehind = false;  // the wait was cancelled while it ran
  };
  auto job = std::make_shared<TJob>();
  job->driver = std::move(driver);
  job->connection = std::move(connection);
  job->call = std::move(call);
  job->out = out;
  std::shared_ptr<TBusy> busy = busy_;

  const bool ended = waiter_(
      [job, busy] {
        {
          std::lock_guard<std::mutex> guard(busy->lock);
          if (job->state == TState::Dropped) return;
          job->state = TState::Running;
        }
        // However the call ends, what it made is freed here when nobody
        // waits for it any more, then what the session let go of meanwhile,
        // then the connection (unless the session still holds it).
        struct TEnd {
          TJob& job;
          TBusy& busy;
          ~TEnd() {
            job.call = nullptr;
            std::vector<std::shared_ptr<void>> leftovers;
            {
              std::lock_guard<std::mutex> guard(busy.lock);
              job.state = TState::Ended;
              if (job.leftBehind) {
                job.out.reset();
                busy.running = false;
                leftovers.swap(busy.leftovers);
              }
            }
            for (std::shared_ptr<void>& object : leftovers) object.reset();
            job.connection.reset();
            job.driver.reset();
          }
        } end{*job, *busy};
        job->call();
      },
      {});
  if (ended) return;
  {
    std::lock_guard<std::mutex> guard(busy->lock);
    if (job->state == TState::Waiting) {
      job->state = TState::Dropped;  // it never runs
    } else if (job->state == TState::Running) {
      job->leftBehind = true;
      busy->running = true;
      job->out.reset();
      // The caller's hold on what the call makes goes to the worker too.
      busy->leftovers.push_back(std::move(out));
    }
  }
  throw EOraCancelled(kOraCancelledText);
}
