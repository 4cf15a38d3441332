#include "platform/http/HttpCli.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "platform/net/AnswerTimeout.h"

namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl refuses blanks in an address and would drop what follows a "#";
// other characters that may not stand in a URL are sent as servers expect
// them. Every such byte goes out percent-encoded; the rest is kept as given.
std::string wireUrl(const std::string& url) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}#", c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "host:port" of a URL, for messages; the URL itself when it has none.
std::string hostPortOf(const std::string& url) {
  CURLU* u = curl_url();
  std::string out = url;
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      out = std::string(host) + ":" + port;
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

long curlAuth(THttpAuth a) {
  switch (a) {
    case THttpAuth::Basic: return CURLAUTH_BASIC;
    case THttpAuth::Ntlm: return CURLAUTH_NTLM;
    case THttpAuth::Digest: return CURLAUTH_DIGEST;
    case THttpAuth::None: break;
  }
  return CURLAUTH_NONE;
}

}  // namespace

struct THttpCli::Impl {
  CURL* curl = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  THttpCli* owner = nullptr;
  // The request in hand goes out once (it is no GET), how often it went out,
  // whether an answer line came since, and whether a second sending was
  // refused.
  bool sendOnce = false;
  int sent = 0;
  bool answered = false;
  bool resendRefused = false;

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* d = static_cast<Impl*>(self);
    if (d->owner->RcvdStream) d->owner->RcvdStream->append(data, size * count);
    return size * count;
  }

  // Every status line ("HTTP/1.1 404 Object Not Found") replaces the last:
  // interim answers (continue, proxy tunnel, authentication rounds) come first.
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* d = static_cast<Impl*>(self);
    d->answered = true;
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      std::string reason;
      const size_t sp1 = line.find(' ');
      if (sp1 != std::string::npos) {
        const size_t sp2 = line.find(' ', sp1 + 1);
        if (sp2 != std::string::npos) reason = line.substr(sp2 + 1);
      }
      d->owner->reasonPhrase_ = reason;
    }
    return size * count;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(self)->owner->abort_ ? 1 : 0;
  }

  // Called each time the request is about to go out. libcurl sends a
  // request again over a new connection when the connection it reused
  // ended without a byte of answer; the server may have carried out the
  // first one, so a write (a second document, a deletion again) is not
  // sent twice: the request ends as one whose answer was lost. A second
  // sending after an answer (an authentication round) is the protocol's own.
  static int onPrereq(void* self, char*, char*, int, int) {
    auto* d = static_cast<Impl*>(self);
    if (d->sendOnce && d->sent > 0 && !d->answered) {
      d->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    ++d->sent;
    d->answered = false;
    return CURL_PREREQFUNC_OK;
  }
};

THttpCli::THttpCli() : d_(std::make_unique<Impl>()) {
  initCurlOnce();
  d_->curl = curl_easy_init();
  d_->owner = this;
  if (!d_->curl) throw EHttpException("Unable to create an HTTP client", 0);
}

THttpCli::~THttpCli() { curl_easy_cleanup(d_->curl); }

const char* THttpCli::allowedProtocols() const { return "http"; }

void THttpCli::applyTls(void*) {}

bool THttpCli::RequestSent() const { return d_->sent > 0; }

void THttpCli::Get() { perform("GET", false); }
void THttpCli::Post() { perform("POST", true); }
void THttpCli::Put() { perform("PUT", true); }
void THttpCli::Del() { perform("DELETE", false); }

void THttpCli::perform(const char* method, bool withBody) {
  if (!waiter_) {
    performHere(method, withBody);
    return;
  }
  // While a request waits, the thread that waits goes on handling events:
  // one of them must never start a second request on this connection.
  if (waiting_) throw EHttpException("The client is still waiting for the answer to an earlier request.", 0);
  struct Waiting {
    bool& flag;
    explicit Waiting(bool& f) : flag(f) { flag = true; }
    ~Waiting() { flag = false; }
  } waiting(waiting_);
  abort_ = false;
  // A waiter may end at once without running the request (its wait was
  // cancelled before): nothing of an earlier request stands for this one.
  statusCode_ = 0;
  reasonPhrase_.clear();
  d_->sent = 0;
  waiter_([&] { performHere(method, withBody); }, [this] { Abort(); });
}

void THttpCli::performHere(const char* method, bool withBody) {
  struct BusyGuard {
    std::atomic<bool>& flag;
    explicit BusyGuard(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~BusyGuard() { flag = false; }
  } busy(busy_);
  // An abort asked for before the request started (while it was handed to
  // a waiter's thread) still ends it.
  if (!waiter_) abort_ = false;
  statusCode_ = 0;
  reasonPhrase_.clear();

  CURL* c = d_->curl;
  curl_easy_reset(c);  // keeps the open connection
  d_->error[0] = 0;
  const std::string url = wireUrl(URL);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allowedProtocols());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d_->error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, d_.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, d_.get());
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, d_.get());
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  d_->sendOnce = std::strcmp(method, "GET") != 0;
  d_->sent = 0;
  d_->answered = false;
  d_->resendRefused = false;
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &Impl::onPrereq);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, d_.get());
  if (Timeout > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(Timeout));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(Timeout));
  }

  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  if (NoCache) {
    headers = curl_slist_append(headers, "Pragma: no-cache");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
  }
  static const std::string empty;
  const std::string& body = withBody && SendStream ? *SendStream : empty;
  if (withBody) {
    headers = curl_slist_append(headers, ("Content-Type: " + ContentTypePost).c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (std::strcmp(method, "POST") != 0) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
  } else if (std::strcmp(method, "GET") == 0) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  struct HeaderGuard {
    curl_slist* list;
    ~HeaderGuard() { curl_slist_free_all(list); }
  } headerGuard{headers};

  if (Proxy.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy from the environment either
  } else {
    curl_easy_setopt(c, CURLOPT_PROXY, Proxy.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    if (ProxyPort > 0) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(ProxyPort));
    if (ProxyAuth != THttpAuth::None) {
      curl_easy_setopt(c, CURLOPT_PROXYAUTH, curlAuth(ProxyAuth));
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, ProxyUsername.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
    }
  }
  if (ServerAuth != THttpAuth::None) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, curlAuth(ServerAuth));
    curl_easy_setopt(c, CURLOPT_USERNAME, Username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
  }
  applyTls(c);

  const size_t before = RcvdStream ? RcvdStream->size() : 0;
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A request not sent again has no answer, whatever an earlier round got.
  statusCode_ = d_->resendRefused ? 0 : static_cast<int>(status);
  if (rc != CURLE_OK && statusCode_ > 0) {
    // The answer began and did not arrive whole: what came of its body is
    // no answer, and goes.
    curl_off_t expected = -1;
    curl_off_t arrived = 0;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &arrived);
    if (RcvdStream) RcvdStream->resize(before);
    std::string message = "The answer of the server \"" + hostPortOf(url) + "\" was cut short (" +
                          std::to_string(arrived) +
                          (expected >= 0 ? " of " + std::to_string(expected) : std::string()) + " bytes arrived";
    if (rc == CURLE_ABORTED_BY_CALLBACK)
      message += ": request aborted";
    else if (rc == CURLE_OPERATION_TIMEDOUT && Timeout > 0)
      message += ": no more within " + std::to_string(Timeout) + " seconds";
    throw EHttpException(message + ").", statusCode_, true);
  }
  if (rc != CURLE_OK) {
    std::string message;
    if (d_->resendRefused)
      message = "The connection to the server \"" + hostPortOf(url) +
                "\" ended before its answer came; the request was not sent again";
    else if (rc == CURLE_ABORTED_BY_CALLBACK)
      message = "Request aborted";
    // The connection of a request that timed out is not kept for the next
    // one (libcurl closes a connection whose transfer failed).
    else if (rc == CURLE_OPERATION_TIMEDOUT && Timeout > 0)
      message = noAnswerText("The server \"" + hostPortOf(url) + "\"", Timeout * 1000);
    else if (d_->error[0]) message = d_->error;
    else message = curl_easy_strerror(rc);
    throw EHttpException(message, statusCode_);
  }
  if (statusCode_ >= 400 && statusCode_ != 401 && statusCode_ != 407)
    throw EHttpException(std::to_string(statusCode_) + " " + reasonPhrase_, statusCode_);
}
