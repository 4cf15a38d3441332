#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// Blocking HTTP client over one libcurl easy handle. One object stands for
// one connection's settings; requests run synchronously on the calling
// thread, and the connection to the server is kept open between requests.
//
// Like the component it replaces, a request raises EHttpException on a
// transport failure and on any answer with a status of 400 or more other
// than 401 and 407; the answer's body (when one arrived whole) is already in
// RcvdStream and StatusCode/ReasonPhrase describe the answer. An answer cut
// short (the connection ended, failed or timed out after its status line
// and before its last byte) is a transport failure: it raises with Cut()
// set, and RcvdStream holds none of its body, so no caller can take a
// fragment for an answer.

enum class THttpAuth { None, Basic, Ntlm, Digest };

enum class THttpState { Ready, Busy };

class EHttpException : public std::runtime_error {
 public:
  EHttpException(const std::string& message, int statusCode, bool cut = false)
      : std::runtime_error(message), statusCode_(statusCode), cut_(cut) {}
  // The answer's status, or 0 when no answer arrived.
  int StatusCode() const { return statusCode_; }
  // Whether an answer began but did not arrive whole.
  bool Cut() const { return cut_; }

 private:
  int statusCode_;
  bool cut_;
};

class THttpCli {
 public:
  THttpCli();
  virtual ~THttpCli();
  THttpCli(const THttpCli&) = delete;
  THttpCli& operator=(const THttpCli&) = delete;

  // Full address of the next request ("http://host:port/path?query").
  std::string URL;
  // Seconds a request may take in all, connecting included; 0: no limit.
  int Timeout = 30;
  // Ask servers and proxies not to answer from a cache.
  bool NoCache = false;

  // Proxy host (empty: no proxy, also none from the environment), its port
  // and credentials.
  std::string Proxy;
  int ProxyPort = 0;
  std::string ProxyUsername;
  std::string ProxyPassword;
  THttpAuth ProxyAuth = THttpAuth::None;

  // Server authentication (only None and Basic are offered by servers here).
  THttpAuth ServerAuth = THttpAuth::None;
  std::string Username;
  std::string Password;

  // Content type sent with Post and Put.
  std::string ContentTypePost;
  // Body of Post and Put (not owned; absent: empty body).
  const std::string* SendStream = nullptr;
  // The answer's body is appended here (not owned; absent: dropped).
  std::string* RcvdStream = nullptr;

  void Get();
  void Post();
  void Put();
  void Del();

  // Status and reason phrase of the last answer (0 and empty before any).
  int StatusCode() const { return statusCode_; }
  const std::string& ReasonPhrase() const { return reasonPhrase_; }

  // Whether the last request went out over a connection; false when no
  // connection could be made for it (nothing of it reached a server).
  bool RequestSent() const;

  THttpState State() const { return busy_ ? THttpState::Busy : THttpState::Ready; }
  // Ends a running request (from another thread); it then raises.
  void Abort() { abort_ = true; }

  // How a request waits for its answer. Unset, it waits on the calling
  // thread. A window sets a waiter that runs `request` on another thread
  // while its own thread keeps handling events, and calls `abort` (from its
  // thread) to end the request early; the waiter returns once `request` has
  // ended and raises what it raised.
  using TWaiter = std::function<void(const std::function<void()>& request, const std::function<void()>& abort)>;
  void setWaiter(TWaiter waiter) { waiter_ = std::move(waiter); }

 protected:
  // Schemes this client may use ("http", or "http,https" for TLS).
  virtual const char* allowedProtocols() const;
  // TLS settings of the request; the plain client has none.
  virtual void applyTls(void* curl);

 private:
  struct Impl;
  void perform(const char* method, bool withBody);
  void performHere(const char* method, bool withBody);

  std::unique_ptr<Impl> d_;
  int statusCode_ = 0;
  std::string reasonPhrase_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> abort_{false};
  TWaiter waiter_;
  bool waiting_ = false;  // a request is with the waiter (the waiting thread only)

  friend struct Impl;
};
