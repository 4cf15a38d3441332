#pragma once

// The connectors: one routine per database kind turns a connection
// description (the JSON text of ConnectionDescription.h) into a live, tested
// connection, or into none. The caller owns what it gets back.
//
// Failures: every connector takes the show-dialogs flag. With it set, a
// failure's message is shown through `dialogs` (the windows pass their error
// dialog, TConnectDialogs in shell/forms); with it clear nothing is shown, so
// load workers can call the connectors from their threads. In both cases the
// message also comes back in `error` when the caller asks for it. A
// description that is no JSON object gives no connection and no message.
// No connector raises for a failed connection, except connectMongoDB's first
// step (the TCP connect, or a missing "host" or "port").

#include <functional>
#include <memory>
#include <string>

#include "access/connect/ConnectDialogs.h"

class TMongo;
class TCassandraConnection;
class THttpCli;
class TSslHttpCli;
class TOraSession;

namespace apache::thrift::transport {
class TTransport;
}

// "host", "port", "database", "authdb", "user", "password", "mechanism":
// a connected TMongo, authenticated against "authdb" (else "database") when
// user and password are both given.
std::unique_ptr<TMongo> connectMongoDB(const std::string& description, bool showDialogs,
                                       IConnectDialogs* dialogs = nullptr, std::string* error = nullptr);

// "host", "port", "user", "password", "readlevel": a connection that has run
// "select * from system.local", after logging in when user and password are
// both given.
std::unique_ptr<TCassandraConnection> connectCassandra(const std::string& description, bool showDialogs,
                                                       IConnectDialogs* dialogs = nullptr,
                                                       std::string* error = nullptr);

// "host", "port": an open framed transport over a TCP socket, also set into
// `transport` (which is reset on failure).
std::shared_ptr<apache::thrift::transport::TTransport> connectHBase(
    const std::string& description, bool showDialogs,
    std::shared_ptr<apache::thrift::transport::TTransport>& transport, IConnectDialogs* dialogs = nullptr,
    std::string* error = nullptr);

// "protocol", "host", "port", "user", "password" and the proxy keys: a plain
// ("protocol" "http") or TLS client whose URL is the server's base URL, after
// the server answered. At most one of the two is set; true when one is.
bool connectCouchDB(const std::string& description, std::unique_ptr<THttpCli>& cli,
                    std::unique_ptr<TSslHttpCli>& cliSsl, bool showDialogs, IConnectDialogs* dialogs = nullptr,
                    std::string* error = nullptr);

// The CouchDB keys and "restport": the administration URL (host and "port")
// and the view URL (host and "restport"), filled as soon as they are built,
// and a client whose URL is the administration URL after the bucket
// "default" answered a view query and "/pools" answered with a JSON object.
bool connectCouchbase(const std::string& description, std::string& adminUrl, std::string& viewUrl,
                      std::unique_ptr<THttpCli>& cli, std::unique_ptr<TSslHttpCli>& cliSsl, bool showDialogs,
                      IConnectDialogs* dialogs = nullptr, std::string* error = nullptr);

// "user", "password", "database": a connected session; SYSDBA for the user
// SYS, the direct network mode when "database" holds ":" ("host:port:SID").
// With `waiter` the session waits through it from the log-in on (the
// session's setWaiter): a log-in whose wait ends without its answer gives no
// session, and the waiter's text of that ("Cancelled while waiting for the
// server's answer.") in `error`.
std::unique_ptr<TOraSession> openOracleSession(
    const std::string& description, bool showDialogs, IConnectDialogs* dialogs = nullptr,
    std::string* error = nullptr,
    const std::function<bool(const std::function<void()>&, const std::function<void()>&)>& waiter = {});
