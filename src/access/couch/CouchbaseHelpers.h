#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "access/bson/BSONTypesFwd.h"

class THttpCli;
class TSslHttpCli;
class TcpSocket;
class Tcouchbaseclient;

// Couchbase over the request helpers. The view routines use the client's
// URL as it is (the view URL, host and "restport"); the bucket information
// routines need the administration URL (host and "port").

// Runs a map function as the view "_temp_view" of the bucket's design
// document "_temp_view" and returns the answer. With a limit above 0 the
// page at skip is asked for and a successful page moves skip on by the
// limit; with no limit every row is asked for and a successful query sets
// skip to 0. The map function must be ready to stand inside a JSON string.
// Errors come back as the answer and are also shown as a dialog when
// showErrors is set.
std::string queryCouchbaseTempView(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket,
                                   const std::string& parameters, const std::string& mapFunction, int limit,
                                   std::int64_t& skip, bool showErrors);
// The same with a 32-bit offset.
std::string queryCouchbaseTempView(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket,
                                   const std::string& parameters, const std::string& mapFunction, int limit, int& skip,
                                   bool showErrors);

// True when the bucket ("default" when empty) answers a view query without
// an error; otherwise the message is the error line.
bool checkCouchbaseBucket(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket, std::string& message);

// The number of documents a query will give: the "limit=" of its parameters
// when that is above 0, else the bucket's item count. Raises ECouchException
// with the answer when the server refuses.
double bucketDocumentCount(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket,
                           const std::string& parameters);

// The bucket's data port ("proxyPort"; 11211 when there is none). Raises
// ECouchException with the answer when the server refuses.
int bucketDataPort(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket);

// Why a key cannot travel as a memcached key, or empty when it can: a key
// has 1 to 250 bytes, and over the text protocol no blank or control
// character (which would change the command line that carries it).
std::string memcachedKeyProblem(const std::string& key, bool textProtocol);

// Before a request on a text-protocol connection, whose replies carry no
// request id: bytes that arrived while no request was out answer none of
// this connection's requests (a late reply, a stray line), and a peer that
// has closed its side cannot take the request. Either way the connection
// is ended here and ECouchException raised, so that no request can take
// those bytes for its reply; the caller connects again.
void endConnectionWithStrayInput(TcpSocket& tcp);

// How a store waits before it tries again (seconds), told the server's
// reason (the text-protocol reply line, or the binary status's text); the
// default sleeps. A callable of the seconds alone is taken too.
class TCouchbaseRetryWait {
 public:
  TCouchbaseRetryWait();
  template <class F>
    requires std::invocable<F&, int, const std::string&>
  TCouchbaseRetryWait(F wait) : FWait(std::move(wait)) {}
  template <class F>
    requires(std::invocable<F&, int> && !std::invocable<F&, int, const std::string&>)
  TCouchbaseRetryWait(F wait)
      : FWait([wait = std::move(wait)](int seconds, const std::string&) mutable { wait(seconds); }) {}
  void operator()(int seconds, const std::string& reason) const { FWait(seconds, reason); }

 private:
  std::function<void(int, const std::string&)> FWait;
};

// Stores one document under the key: through the memcached binary client
// when one is given (data port 11211, logged in and authenticated by the
// caller), else through the memcached text protocol on the connected socket
// (the bucket's own data port). A temporary failure of the server is tried
// again after 1, 1, 2, 6, 24 ... seconds, eleven attempts in all; the waits
// block the calling thread. Returns true; raises ECouchException when the
// document is not stored, ECouchOutcomeUnknown when no whole answer came
// (a time-out, a connection that broke): it may be stored or not.
bool storeCouchbaseDocument(TcpSocket* tcp, Tcouchbaseclient* client, const std::string& value,
                            const std::string& key, const TCouchbaseRetryWait& wait = {});

// Stores a new document only: the server refuses a key it already holds
// ("add"), so a value stored by anyone else is never overwritten. True when
// stored, false when the key exists; other failures as above (temporary
// ones tried again).
bool addCouchbaseDocument(TcpSocket* tcp, Tcouchbaseclient* client, const std::string& value,
                          const std::string& key, const TCouchbaseRetryWait& wait = {});

namespace couch_detail {

// Stores one document through the memcached text protocol on a connected
// socket (a bucket's own data port). A reply of temporary failure is tried
// again after 1, 1, 2, 6, 24 ... seconds, eleven attempts in all. Raises
// ECouchException when the value is not stored.
bool storeCouchbaseText(TcpSocket& tcp, const std::string& value, const std::string& key,
                        const TCouchbaseRetryWait& wait);

}  // namespace couch_detail

// The document of one view row, in export form, its member names prefixed
// ("<prefix>." when the prefix is not empty), or an empty document when
// there is no such row. The client in use is set to the view URL. Without a
// row list the map function runs as the bucket's temporary view with the
// parameters, limit and skip; with one, the list (a view answer's "rows") is
// used. A document without an "id" member gets the row's id (as a number
// when it is one, written as such). Raises ECouchException ("Error: ...")
// when the view query fails or the row's value is not a JSON object.
IBSONObject fetchCouchbaseRowDocument(const std::string& prefix, THttpCli* cli, TSslHttpCli* cliSsl,
                                      const nlohmann::ordered_json* rows, const std::string& viewUrl,
                                      const std::string& bucket, const std::string& mapFunction,
                                      const std::string& parameters, int limit, std::int64_t skip,
                                      int rowIndex, bool ignoreNulls);
