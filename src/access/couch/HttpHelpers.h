#pragma once

#include <string>

class THttpCli;
class TSslHttpCli;

// Requests of the CouchDB and Couchbase helpers. Each takes a connection's
// client pair (the plain client, or else the TLS client, is used), sends one
// request to the client's base URL followed by the path (a GET is asked
// again up to three times while the answer is empty; a write is sent once)
// and returns the answer, trimmed.
// They never raise for HTTP trouble: a failure comes back as text ("Error
// code: ..." for an unexpected status, "Error: ..." for a transport failure,
// the server's own error JSON, or a fixed JSON text when no answer came),
// which jsonErrorText recognises. An answer cut short is a transport
// failure ("Error: The answer of the server ... was cut short ..."), never
// the fragment that arrived. The client's URL is its base URL again
// afterwards.
std::string httpGetText(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path);
std::string httpPostText(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path, const std::string& body,
                         const std::string& contentType);
std::string httpPutText(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path, const std::string& body,
                        const std::string& contentType);
std::string httpDeleteText(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path);

// The answer of a request sent once: its status, reason phrase and body.
struct THttpReply {
  int status = 0;
  std::string reason;
  std::string body;
};
// Sends one request (method "GET", "POST", "PUT" or "DELETE") once, with no
// resend on an empty answer, and returns the answer whatever its status.
// A transport failure (no answer at all, or an answer cut short) raises
// ECouchException ("Error: ..."). The client's URL is its base URL again
// afterwards.
THttpReply httpSendOnce(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& method, const std::string& path,
                        const std::string& body = {}, const std::string& contentType = {});

// Whether an answer of the routines above tells that no whole answer came:
// the fixed no-answer text, or an "Error: " line of a transport failure (no
// connection, a time-out, an answer cut short). The outcome of a write
// whose answer this is is unknown: it may have been stored.
bool httpAnswerMissing(const std::string& answer);

// The error line of an answer ("Error: <error>. Reason: <reason>", or the
// answer itself when it mentions an error but is no JSON), or empty text when
// the answer is no error.
std::string jsonErrorText(const std::string& answer);

namespace couch_detail {

// The answer of one GET as received, not trimmed (attachment bytes). Raises
// ECouchException with the error line when the request fails.
std::string httpGetBytes(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path);

// Aborts the request either client of the pair is busy with.
void abortBusy(THttpCli* cli, TSslHttpCli* cliSsl);

}  // namespace couch_detail
