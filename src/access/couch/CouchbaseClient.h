#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TcpSocket;

// Byte order of the memcached binary protocol: each routine converts a value
// between host order and network (big-endian) order, both ways, so on this
// little-endian platform it reverses the bytes.
uint16_t turnword(uint16_t value);
uint32_t turnlongword(uint32_t value);
uint64_t turnlonglongword(uint64_t value);

// The 24-byte header of a memcached binary request or response, held exactly
// as it travels: the multi-byte fields are in network byte order.
struct Tcbheader {
  uint8_t Field = 0;  // magic: 0x80 in requests
  uint8_t Opcode = 0;
  uint16_t Keylength = 0;  // network order
  uint8_t Extralength = 0;
  uint8_t Datatype = 0;
  uint16_t Reserved = 0;   // network order: virtual bucket in requests, status in responses
  uint32_t Totalbody = 0;  // network order: extras + key + value
  uint32_t Opaque = 0;
  uint64_t CAS = 0;
};
static_assert(sizeof(Tcbheader) == 24, "the header travels as 24 bytes");

// One request or response: the header and the body (extras, key, value).
struct Tcbcom {
  Tcbheader Header;
  uint32_t BodyLength = 0;  // host order: the number of body bytes held
  std::string Body;         // raw bytes

  void Clear();
};
using Pcbcom = Tcbcom*;

// One server of a client's list, with its connection and its last exchange.
struct Tcbserver {
  std::string IP;
  std::string Port;  // decimal text of the port number
  std::string Bucket;
  std::string Password;
  std::string Decodetype;                  // SASL mechanism agreed: empty or "PLAIN"
  std::unique_ptr<TcpSocket> IdTCPClient;  // absent while not connected
  Tcbcom Request;
  Tcbcom Response;
  double Time = 0;  // how long the last operation took, in days

  Tcbserver();
  ~Tcbserver();
};
using Pcbserver = Tcbserver*;

// A client of the memcached binary protocol as a Couchbase bucket's data port
// speaks it: a list of servers, a connection to one of them, SASL PLAIN with
// the bucket's name and password, and single requests answered by a status
// word. No operation raises: a failed connection or exchange gives false or
// status 256 ("No server connect"). Keys are 1 to 250 bytes of any value
// (a blank or a control character included); an empty or longer key is
// refused with status 4 before anything is sent. Lengths count bytes (texts are UTF-8). One thread at a time.
class Tcouchbaseclient {
 public:
  static constexpr uint16_t kNoServerConnect = 256;

  Tcouchbaseclient();
  ~Tcouchbaseclient();
  Tcouchbaseclient(const Tcouchbaseclient&) = delete;
  Tcouchbaseclient& operator=(const Tcouchbaseclient&) = delete;

  // Replaces the server list with the entries of the text:
  // address ":" port " " bucket "@" password [";"], one entry per line
  // (lines end in CR LF); a line starting with ";" is a comment.
  void LoadServerList(std::istream& stream);
  void LoadServerList(const std::vector<std::string>& lines);
  // One line "address:port bucket@password;" per server, the password masked.
  void GetServerList(std::vector<std::string>& list) const;
  void setcluster(const std::string& address, const std::string& port, const std::string& bucket,
                  const std::string& password);
  void addserverlist(const std::string& address, const std::string& port, const std::string& bucket,
                     const std::string& password);
  void clearserverlist();
  const std::vector<std::unique_ptr<Tcbserver>>& serverlist() const { return fserverlist; }

  // Connects to the first server of the list that offers SASL PLAIN.
  bool LogIn();
  // Connects to this server (of the list) and checks that it offers PLAIN.
  bool LogIn(Pcbserver server);
  // SASL PLAIN with the current server's bucket and password. Once it has
  // succeeded, every later automatic reconnection authenticates again.
  bool Auth();
  // Why the last LogIn, Auth or request that failed could not talk to the
  // server (the socket's error: no connection, a time-out, one that broke);
  // empty when the server answered.
  const std::string& LastConnectError() const { return fconnecterror; }
  // Whether the last request failed before anything of it was sent: its
  // server's connection had ended and could not be opened again, or the
  // login on the new connection failed. The server never got it.
  bool LastRequestUnsent() const { return funsent; }

  uint16_t Get(const std::string& key, std::string& value);
  // Get that also gives the item's CAS value (0 when the read failed) and,
  // when asked, its flags (the mark of its kind that its writer gave it).
  uint16_t Get(const std::string& key, std::string& value, uint64_t& cas, uint32_t* flags = nullptr);
  uint16_t GetK(std::string& key, std::string& value);
  // The values of many keys in one exchange: a quiet get per key (answered
  // only for the keys found) and a no-op, whose answer ends the page. Each
  // key found gives its index in `keys` and its value in `found`.
  uint16_t GetMany(const std::vector<std::string>& keys, std::vector<std::pair<std::size_t, std::string>>& found);
  uint16_t Set_(const std::string& key, const std::string& value);
  uint16_t Add(const std::string& key, const std::string& value);
  uint16_t Replace(const std::string& key, const std::string& value);
  // Replace only while the item still has this CAS value (status 2, "Key
  // exists", when another client changed it; 1 when it is gone). A CAS of 0
  // replaces unconditionally.
  // The item keeps `flags`: a changed value stays of the kind it was read as.
  uint16_t Replace(const std::string& key, const std::string& value, uint64_t cas, uint32_t flags = 0);
  uint16_t Append(const std::string& key, const std::string& value);
  uint16_t Prepend(const std::string& key, const std::string& value);
  uint16_t Delete(const std::string& key);
  // Delete only while the item still has this CAS value (status 2 when
  // another client changed it); a CAS of 0 deletes unconditionally.
  uint16_t Delete(const std::string& key, uint64_t cas);
  // Every statistic of the server as "name=value" lines.
  uint16_t Stat(std::vector<std::string>& list);
  uint16_t Version(std::string& text);
  uint16_t Noop();
  uint16_t Flush(uint32_t expiration);
  uint16_t Verbosity(uint32_t level);
  uint16_t Quit();

  static std::string ErrorCodeToString(uint16_t status);

  // The current server as "address:port bucket@password" (password masked),
  // empty when there is none.
  std::string fgetaktserver() const;
  Pcbcom fgetaktrequest() const;
  Pcbcom fgetaktresponse() const;
  // Seconds the last operation on the current server took; 0 without one.
  long double gettime() const;
  // Time-outs of later connections, in milliseconds: the connect (-1: the
  // socket's default) and every read of an answer (0: no limit). A read
  // that times out ends the connection (the request's status is 256); the
  // next request connects again. Every answer is matched to its request by
  // the request's number (opaque), so a late answer is never taken for a
  // later request's.
  void setTimeouts(int32_t connectMs, int32_t receiveMs) {
    fconnecttimeout = connectMs;
    freceivetimeout = receiveMs;
  }
  // The stop flag every connection of this client watches (TcpSocket::
  // watchStop): set from another thread, it ends the wait under way.
  void watchStop(const std::atomic<bool>* stop);
  uint32_t fgetexpiration() const;
  void fsetexpiration(uint32_t seconds);

  // Hexadecimal and printable dump of a request or response.
  static std::string Dump(const Tcbcom* com);
  // memcached expiration text of a moment (days since 1899-12-30): "0" for 0,
  // seconds from now when under 30 days away, else seconds since 1970.
  static std::string CouchbaseTime(double dateTime);

 private:
  bool connectionOpen(Tcbserver& server) const;
  void dropConnection(Tcbserver& server);
  bool ensureServer(uint16_t& status);
  uint16_t authenticate(Tcbserver& server, bool& accepted);
  void sendRequest(Tcbserver& server, uint8_t opcode, const std::string& extras, const std::string& key,
                   const std::string& value, uint64_t cas = 0);
  uint16_t readResponse(Tcbserver& server);
  void readBody(Tcbserver& server);
  template <class Exchange>
  uint16_t cycle(Exchange&& exchange);
  uint16_t Store(uint8_t opcode, const std::string& key, const std::string& value, uint64_t cas = 0,
                 uint32_t flags = 0);
  uint16_t AppendPrepend(uint8_t opcode, const std::string& key, const std::string& value);
  uint16_t Setstat(uint8_t opcode, uint32_t value);
  uint16_t simple(uint8_t opcode);

  std::vector<std::unique_ptr<Tcbserver>> fserverlist;
  Tcbserver* faktserver = nullptr;
  uint32_t fexpiration = 0;      // network order
  int32_t fconnecttimeout = -1;  // ms; -1: the socket's default
  int32_t freceivetimeout = 0;   // ms; 0: reads wait without limit
  int32_t fmaxstorelength = 0;   // bytes; 0: no limit
  bool freauthenticate = false;  // Auth succeeded: reconnections log in again
  std::string fconnecterror;     // see LastConnectError
  bool funsent = false;          // see LastRequestUnsent
  uint32_t fopaque = 0;          // the number of the last request sent
  const std::atomic<bool>* fstop = nullptr;
};
