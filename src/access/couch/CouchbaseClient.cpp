/*
 * Speaks the memcached binary protocol over one TCP connection at a time, to a server chosen from
 * a list. Get, Store and the other requests check their key, if they have one, and run through
 * cycle, where ensureServer first logs in and, after an accepted Auth, authenticates again. Then
 * the request goes out and the answer is read, header before body. The current server, faktserver,
 * holds the socket and the last request and answer for the diagnostics. A broken exchange drops
 * the connection, so the next request starts on a fresh one.
 */
#include "access/couch/CouchbaseClient.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "platform/net/AnswerTimeout.h"
#include "platform/net/TcpSocket.h"

namespace {

constexpr uint8_t kMagicRequest = 0x80;
constexpr uint8_t kMagicResponse = 0x81;
constexpr uint8_t kOpGet = 0x00;
constexpr uint8_t kOpSet = 0x01;
constexpr uint8_t kOpAdd = 0x02;
constexpr uint8_t kOpReplace = 0x03;
constexpr uint8_t kOpDelete = 0x04;
constexpr uint8_t kOpQuit = 0x07;
constexpr uint8_t kOpFlush = 0x08;
constexpr uint8_t kOpNoop = 0x0A;
constexpr uint8_t kOpVersion = 0x0B;
constexpr uint8_t kOpGetK = 0x0C;
constexpr uint8_t kOpGetKQ = 0x0D;
constexpr uint8_t kOpAppend = 0x0E;
constexpr uint8_t kOpPrepend = 0x0F;
constexpr uint8_t kOpStat = 0x10;
constexpr uint8_t kOpVerbosity = 0x1B;
constexpr uint8_t kOpSaslListMechs = 0x20;
constexpr uint8_t kOpSaslAuth = 0x21;

// The client also returns these two itself, without asking the server, when an argument fails its
// checks; the numbers are the protocol's own.
constexpr uint16_t kValueTooLarge = 3;
constexpr uint16_t kInvalidArguments = 4;

// A memcached key is at most 250 bytes.
constexpr std::size_t kMaxKeyLength = 250;
// The SASL request body (mechanism and credentials) must stay below this.
constexpr std::size_t kMaxSaslBody = 256;
// Connect time-out used when the client asks for the socket's default.
constexpr int kDefaultConnectTimeoutMs = 15000;
// Bytes read from the socket at a time while a body arrives.
constexpr std::size_t kBodyChunk = 64 * 1024;

// The fixed length keeps a shown server entry from telling how long the password is.
constexpr const char* kPasswordMask = "********";

// A key of the binary protocol travels with its length: 1 to 250 bytes of
// any value (blanks and control characters included) are a key.
bool validKey(const std::string& key) { return !key.empty() && key.size() <= kMaxKeyLength; }

std::string masked(const std::string& password) { return password.empty() ? std::string() : kPasswordMask; }

// The port text of a server entry: the number taken as a 16-bit value, 11211
// when the text is no integer.
std::string portText(const std::string& text) {
  // Accepts an optional sign and digits with nothing around them. "65537" wraps to 1 and "-1" to
  // 65535, while an empty text, a blank or a letter gives 11211.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return "11211";
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return "11211";
    v = v * 10 + (text[i] - '0');
    // Stops before the sum can overflow. One more than INT_MAX is let through because it is still
    // valid after a minus sign; the check after the loop turns it away without one.
    if (v > static_cast<long long>(INT_MAX) + 1) return "11211";
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return "11211";
  return std::to_string(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v))));
}

double elapsedDays(std::chrono::steady_clock::time_point start) {
  // The steady clock keeps a change of the system time out of the measurement. Durations are held
  // in days, and gettime converts them back to seconds.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 86400.0;
}

// The local date-time now, as days since 1899-12-30.
double localNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is the number of seconds east of UTC, so adding it turns the UTC count into local
  // time. 25569 is the number of days from 1899-12-30 to 1970-01-01.
  const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count() + local.tm_gmtoff;
  return seconds / 86400.0 + 25569.0;
}

// One block of a dump: lines of hexadecimal bytes, each followed by four
// blanks and its printable characters.
std::string dumpBlock(const unsigned char* bytes, std::size_t size) {
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  std::string printable;
  for (std::size_t i = 0; i < size; ++i) {
    // Every fourth byte first closes the line before it. At byte 0 there is no such line, so the
    // block opens with a line of four blanks; the last line is closed after the loop.
    if (i % 4 == 0) {
      text += "    " + printable + "\r\n";
      printable.clear();
    }
    const unsigned char b = bytes[i];
    text += hex[b >> 4];
    text += hex[b & 15];
    if (b < 32 || b == 255) {
      printable += ' ';
    } else if (b < 128) {
      printable += static_cast<char>(b);
    } else {  // the byte as its Latin-1 character, written in UTF-8
      // For example 0xE9 becomes the two bytes 0xC3 0xA9.
      printable += static_cast<char>(0xC0 | (b >> 6));
      printable += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  if (!printable.empty()) text += "    " + printable + "\r\n";
  return text;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Swaps the two bytes on a little-endian machine and changes nothing on a big-endian one. The same
// call therefore converts to network order and back.
uint16_t turnword(uint16_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t turnlongword(uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  // Each half is swapped and the halves trade places: 0x00000102 becomes 0x02010000.
  return (static_cast<uint32_t>(turnword(static_cast<uint16_t>(value))) << 16) | turnword(value >> 16);
}

uint64_t turnlonglongword(uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return (static_cast<uint64_t>(turnlongword(static_cast<uint32_t>(value))) << 32) |
         turnlongword(value >> 32);
}

// Shrinking after the clear asks for the memory to be given back, so a large value need not stay
// allocated until the next exchange.
void Tcbcom::Clear() {
  Header = Tcbheader{};
  BodyLength = 0;
  Body.clear();
  Body.shrink_to_fit();
}

Tcbserver::Tcbserver() = default;
Tcbserver::~Tcbserver() = default;

Tcouchbaseclient::Tcouchbaseclient() {
  std::srand(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
}

Tcouchbaseclient::~Tcouchbaseclient() { clearserverlist(); }

// ---- server list

void Tcouchbaseclient::LoadServerList(std::istream& stream) {
  // Loading replaces the list: the old servers and their connection go first, and the stream is
  // read from its start even if it was already at its end.
  clearserverlist();
  stream.clear();
  stream.seekg(0);
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());

  // An entry reads "address:port bucket@password;". Each separator counts only in the field it
  // ends, so a colon in a bucket name or an "@" in a password is kept as text, while ";" ends the
  // password.
  enum Field { Address, Port, Bucket, Password, Done };
  int field = Address;
  std::string values[4];
  bool comment = false;
  bool lineEnd = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The carriage return ends an entry; the line feed after it is not added to a field.
    if (c == '\r') {
      lineEnd = true;
      comment = false;
    } else if (c == '\n') {
      comment = false;
    } else if (comment) {
      continue;
    } else if (c == ':' && field == Address) {
      field = Port;
    } else if (c == ' ' && field == Port) {
      field = Bucket;
    } else if (c == '@' && field == Bucket) {
      // A ";" while the address is being read starts a comment that runs to the end of the line.
      field = Password;
    } else if (c == ';' && field == Address) {
      comment = true;
      continue;
    } else if (c == ';' && field == Password) {
      field = Done;
    } else if (field != Done) {
      values[field] += c;
    }
    if (lineEnd || i + 1 == text.size()) {
      // An entry needs an address and some port text. Bucket and password may be empty, and a port
      // that is no number is replaced in portText.
      if (!values[Address].empty() && !values[Port].empty())
        addserverlist(values[Address], values[Port], values[Bucket], values[Password]);
      for (auto& v : values) v.clear();
      field = Address;
      lineEnd = false;
    }
  }
}

void Tcouchbaseclient::LoadServerList(const std::vector<std::string>& lines) {
  std::string text;
  // The parser takes the carriage return as the end of an entry, so each line gets one.
  for (const auto& line : lines) text += line + "\r\n";
  std::istringstream stream(text);
  LoadServerList(stream);
}

// Writes the entries in the form LoadServerList reads, but with the mask in place of each
// password. Loading this text again would make the mask the password.
void Tcouchbaseclient::GetServerList(std::vector<std::string>& list) const {
  list.clear();
  for (const auto& s : fserverlist)
    list.push_back(s->IP + ":" + s->Port + " " + s->Bucket + "@" + masked(s->Password) + ";");
}

void Tcouchbaseclient::setcluster(const std::string& address, const std::string& port,
                                  const std::string& bucket, const std::string& password) {
  clearserverlist();
  addserverlist(address, port, bucket, password);
}

void Tcouchbaseclient::addserverlist(const std::string& address, const std::string& port,
                                     const std::string& bucket, const std::string& password) {
  auto server = std::make_unique<Tcbserver>();
  server->IP = address;
  server->Port = portText(port);
  server->Bucket = bucket;
  server->Password = password;
  fserverlist.push_back(std::move(server));
}

// Destroys the servers, so a request or response pointer obtained earlier is no longer valid. It
// also forgets the accepted Auth: the servers of a new list get no credentials until Auth is
// called again.
void Tcouchbaseclient::clearserverlist() {
  for (auto& s : fserverlist) {
    if (faktserver == s.get()) faktserver = nullptr;
    dropConnection(*s);
    s->Request.Clear();
    s->Response.Clear();
  }
  fserverlist.clear();
  faktserver = nullptr;
  freauthenticate = false;
}

// ---- connection

bool Tcouchbaseclient::connectionOpen(Tcbserver& server) const {
  return server.IdTCPClient && server.IdTCPClient->isOpen();
}

void Tcouchbaseclient::dropConnection(Tcbserver& server) {
  if (server.IdTCPClient) server.IdTCPClient->close();
  server.IdTCPClient.reset();
}

// Tries the servers in list order and stops at the first that accepts. The time stored for it
// includes the failed tries before it.
bool Tcouchbaseclient::LogIn() {
  const auto start = std::chrono::steady_clock::now();
  for (auto& s : fserverlist) {
    if (LogIn(s.get())) {
      s->Time = elapsedDays(start);
      return true;
    }
  }
  return false;
}

// The pointer is kept for sockets opened later as well, so the flag must outlive its use here or
// be replaced by another call.
void Tcouchbaseclient::watchStop(const std::atomic<bool>* stop) {
  fstop = stop;
  for (const auto& server : fserverlist)
    if (server->IdTCPClient) server->IdTCPClient->watchStop(stop);
}

bool Tcouchbaseclient::LogIn(Pcbserver server) {
  if (!server) return false;
  // An open connection to the current server is reused without a new exchange. In the other cases
  // the old connection is dropped first, so no more than one stays open.
  if (server == faktserver && connectionOpen(*server)) return true;
  if (faktserver) {
    dropConnection(*faktserver);
    faktserver = nullptr;
  }
  dropConnection(*server);
  server->Decodetype.clear();
  // Cleared for each try, so after a failed run through the list the text belongs to the last
  // server tried. It stays empty if that server answered without offering PLAIN.
  fconnecterror.clear();
  try {
    server->IdTCPClient = std::make_unique<TcpSocket>();
    server->IdTCPClient->watchStop(fstop);
    // Without a receive time-out of its own the client waits up to the
    // program's answer time-out, never for ever.
    server->IdTCPClient->setTimeout(freceivetimeout > 0 ? freceivetimeout : answerTimeoutMs());
    server->IdTCPClient->connect(server->IP, std::stoi(server->Port),
                                 fconnecttimeout > 0 ? fconnecttimeout : kDefaultConnectTimeoutMs);
    sendRequest(*server, kOpSaslListMechs, "", "", "");
    readResponse(*server);  // a server without SASL answers with an error and no PLAIN
    readBody(*server);
    if (startsWith(server->Response.Body, "PLAIN")) {
      server->Decodetype = "PLAIN";
      // The server becomes current only here, after it has answered; a failed try therefore leaves
      // no current server behind.
      faktserver = server;
      return true;
    }
  } catch (const std::exception& e) {
    // No connection, or one that broke or timed out before the server
    // could answer: either way the server refused nothing.
    fconnecterror = e.what();
  }
  dropConnection(*server);
  return false;
}

// Sends the SASL PLAIN request and reads the answer; accepted tells whether
// the server took the login. Returns the server's status, or 4 without
// sending anything when the credentials are too long. Raises when the
// exchange breaks. The password is masked in the
// request held for diagnostics once it has been sent.
uint16_t Tcouchbaseclient::authenticate(Tcbserver& server, bool& accepted) {
  accepted = false;
  // The PLAIN layout: the identity to act as, the identity to log in with and the password,
  // separated by zero bytes. The bucket name serves as both identities.
  const std::string value = server.Bucket + '\0' + server.Bucket + '\0' + server.Password;
  // With "PLAIN" (5 bytes), a bucket name of 10 and a password of 228, the sum is 5 + 20 + 2 + 228
  // = 255 and is sent; one byte more is refused.
  if (server.Decodetype.size() + value.size() >= kMaxSaslBody) return kInvalidArguments;
  sendRequest(server, kOpSaslAuth, "", server.Decodetype, value);
  // The password is the last part of the body, so overwriting that many bytes at the end covers
  // exactly it.
  std::fill(server.Request.Body.end() - static_cast<std::ptrdiff_t>(server.Password.size()),
            server.Request.Body.end(), '*');
  const uint16_t status = readResponse(server);
  readBody(server);
  accepted =
      status == 0 && server.Response.BodyLength > 0 && startsWith(server.Response.Body, "Authenticated");
  return status;
}

// Needs a current server, so LogIn or an earlier successful request must come first. A lost
// connection is reopened, on the same server if possible and otherwise on the first in the list
// that accepts. The outcome is remembered in freauthenticate, which makes ensureServer repeat the
// login on later connections.
bool Tcouchbaseclient::Auth() {
  if (!faktserver) return false;
  if (!connectionOpen(*faktserver)) {
    Tcbserver* server = faktserver;
    if (!LogIn(server) && !LogIn()) {
      faktserver = nullptr;
      return false;
    }
  }
  Tcbserver& server = *faktserver;
  try {
    bool accepted = false;
    authenticate(server, accepted);
    freauthenticate = accepted;
    return accepted;
  } catch (const std::exception& e) {
    fconnecterror = e.what();
    dropConnection(server);
    faktserver = nullptr;
    return false;
  }
}

// Makes sure there is a current server with an open connection, logging in
// (and authenticating again after an earlier Auth) as needed. On failure the
// status says why and there is no current server.
bool Tcouchbaseclient::ensureServer(uint16_t& status) {
  status = kNoServerConnect;
  // An open connection is taken as it is; authentication is repeated only for one opened here.
  if (faktserver && connectionOpen(*faktserver)) return true;
  if (faktserver) {
    Tcbserver* server = faktserver;
    if (!LogIn(server) && !LogIn()) {
      faktserver = nullptr;
      return false;
    }
  } else if (!LogIn()) {
    return false;
  }
  if (!freauthenticate) return true;
  Tcbserver& server = *faktserver;
  bool accepted = false;
  try {
    const uint16_t answer = authenticate(server, accepted);
    // The server's own reason replaces the general status. A status of 0 without acceptance is not
    // passed on, since the caller would read it as success.
    if (!accepted && answer != 0) status = answer;
  } catch (const std::exception& e) {
    fconnecterror = e.what();
  }
  if (accepted) return true;
  // The connection goes, but freauthenticate stays set, so the next request logs in and
  // authenticates anew instead of going on without credentials.
  dropConnection(server);
  faktserver = nullptr;
  return false;
}

// ---- exchange

void Tcouchbaseclient::sendRequest(Tcbserver& server, uint8_t opcode, const std::string& extras,
                                   const std::string& key, const std::string& value, uint64_t cas) {
  Tcbcom& r = server.Request;
  r.Clear();
  r.Header.Field = kMagicRequest;
  r.Header.Opcode = opcode;
  // The cast loses nothing for keys that passed validKey, which are at most 250 bytes.
  r.Header.Keylength = turnword(static_cast<uint16_t>(key.size()));
  r.Header.Extralength = static_cast<uint8_t>(extras.size());
  r.Header.Datatype = 0;
  r.Header.Reserved = 0;
  r.BodyLength = static_cast<uint32_t>(extras.size() + key.size() + value.size());
  r.Header.Totalbody = turnlongword(r.BodyLength);
  // Each request carries its own number; its answer carries it back.
  r.Header.Opaque = ++fopaque;
  // A cas of 0 asks for no check; another value makes the server act only if the item still has
  // it.
  r.Header.CAS = turnlonglongword(cas);
  r.Body.reserve(r.BodyLength);
  // The protocol fixes this order, and the receiver finds the parts by the lengths in the header.
  r.Body.append(extras).append(key).append(value);

  std::string wire(sizeof(Tcbheader), '\0');
  std::memcpy(wire.data(), &r.Header, sizeof(Tcbheader));
  // A small request goes out in one write. A large body is written separately, which saves a
  // second copy of it.
  if (r.Body.size() < kBodyChunk) {
    server.IdTCPClient->writeAll(wire + r.Body);
  } else {
    server.IdTCPClient->writeAll(wire);
    server.IdTCPClient->writeAll(r.Body);
  }
}

// Reads the answer to the request last sent: an answer that carries another
// request's number (one whose reader gave up on it) is read past, never
// taken for this one's. Bytes that are no answer end the exchange.
uint16_t Tcouchbaseclient::readResponse(Tcbserver& server) {
  Tcbcom& r = server.Response;
  for (;;) {
    r.Clear();
    server.IdTCPClient->readExact(&r.Header, sizeof(Tcbheader));
    r.BodyLength = turnlongword(r.Header.Totalbody);
    if (r.Header.Field != kMagicResponse)
      throw std::runtime_error("The server's answer is not a memcached binary response.");
    // In an answer this header field carries the status.
    if (r.Header.Opaque == server.Request.Header.Opaque) return turnword(r.Header.Reserved);
    // The body of the answer being skipped must be read too, so that the next read starts at a
    // header.
    readBody(server);
  }
}

void Tcouchbaseclient::readBody(Tcbserver& server) {
  Tcbcom& r = server.Response;
  // Read as the bytes come rather than trusting the length for one block.
  r.Body.clear();
  while (r.Body.size() < r.BodyLength) {
    const std::size_t n = std::min<std::size_t>(kBodyChunk, r.BodyLength - r.Body.size());
    const std::size_t at = r.Body.size();
    r.Body.resize(at + n);
    server.IdTCPClient->readExact(r.Body.data() + at, n);
  }
}

// The cycle every request shares: a current server with an open connection,
// the exchange, and the time it took. A broken exchange leaves no current
// server; its status is 256 unless a whole response had arrived.
template <class Exchange>
uint16_t Tcouchbaseclient::cycle(Exchange&& exchange) {
  const auto start = std::chrono::steady_clock::now();
  uint16_t status = kNoServerConnect;
  fconnecterror.clear();
  // Tells a caller whether repeating is harmless: true means the request never left. After a break
  // in the exchange it stays false, because the server may already have acted.
  funsent = false;
  if (!ensureServer(status)) {
    funsent = true;  // no connection to send it over
    return status;
  }
  Tcbserver& server = *faktserver;
  try {
    exchange(server, status);
  } catch (const std::exception& e) {
    fconnecterror = e.what();
    dropConnection(server);
    if (faktserver == &server) faktserver = nullptr;
  }
  // Covers the login as well when one was needed. After a break there is no current server, so no
  // time is recorded.
  if (faktserver) faktserver->Time = elapsedDays(start);
  return status;
}

uint16_t Tcouchbaseclient::Get(const std::string& key, std::string& value) {
  uint64_t cas = 0;
  return Get(key, value, cas);
}

uint16_t Tcouchbaseclient::Get(const std::string& key, std::string& value, uint64_t& cas, uint32_t* flags) {
  value.clear();
  cas = 0;
  if (flags) *flags = 0;
  if (!validKey(key)) return kInvalidArguments;
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, kOpGet, "", key, "");
    const uint16_t answer = readResponse(s);
    readBody(s);
    status = answer;
    if (answer == 0) {
      // Limited to the body's size, so that substr cannot raise on a header whose lengths do not
      // fit. With 4 bytes of extras, a body of 7 bytes gives a value of 3.
      const std::size_t extras = std::min<std::size_t>(s.Response.Header.Extralength, s.Response.Body.size());
      value = s.Response.Body.substr(extras);
      cas = turnlonglongword(s.Response.Header.CAS);
      // The extras of a get's answer: the item's flags, network order.
      if (flags && extras >= 4) {
        uint32_t wire = 0;
        std::memcpy(&wire, s.Response.Body.data(), 4);
        *flags = turnlongword(wire);
      }
    }
  });
}

uint16_t Tcouchbaseclient::GetK(std::string& key, std::string& value) {
  value.clear();
  // The parameter is both question and answer, so the key is copied before it is cleared. It stays
  // empty unless the server returns the item.
  const std::string asked = key;
  key.clear();
  if (!validKey(asked)) return kInvalidArguments;
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, kOpGetK, "", asked, "");
    const uint16_t answer = readResponse(s);
    readBody(s);
    status = answer;
    if (answer == 0) {
      const std::string& body = s.Response.Body;
      const std::size_t extras = std::min<std::size_t>(s.Response.Header.Extralength, body.size());
      const std::size_t keyLength =
          std::min<std::size_t>(turnword(s.Response.Header.Keylength), body.size() - extras);
      key = body.substr(extras, keyLength);
      value = body.substr(extras + keyLength);
    }
  });
}

// Sends all the gets before reading anything. The quiet get is answered only when there is
// something to report, so a missing key simply has no entry in found; the index in each entry
// tells which key it belongs to. After a break, found may hold the part that had arrived.
uint16_t Tcouchbaseclient::GetMany(const std::vector<std::string>& keys,
                                   std::vector<std::pair<std::size_t, std::string>>& found) {
  found.clear();
  for (const std::string& key : keys)
    if (!validKey(key)) return kInvalidArguments;
  return cycle([&](Tcbserver& s, uint16_t& status) {
    // If fopaque is 41, three keys get the numbers 42 to 44 and the no-op gets 45, so an answer
    // numbered 43 belongs to index 1.
    const uint32_t first = fopaque + 1;
    for (const std::string& key : keys) sendRequest(s, kOpGetKQ, "", key, "");
    sendRequest(s, kOpNoop, "", "", "");
    // readResponse would skip these answers, because it accepts only the number of the last
    // request, here the no-op.
    for (;;) {
      Tcbcom& r = s.Response;
      r.Clear();
      s.IdTCPClient->readExact(&r.Header, sizeof(Tcbheader));
      r.BodyLength = turnlongword(r.Header.Totalbody);
      if (r.Header.Field != kMagicResponse)
        throw std::runtime_error("The server's answer is not a memcached binary response.");
      readBody(s);
      if (r.Header.Opaque == s.Request.Header.Opaque) break;  // the no-op: every key found came before it
      const uint32_t index = r.Header.Opaque - first;
      // A number left from an older request is below first, and the unsigned subtraction turns it
      // into a very large index, which is skipped here. So is a key answered with an error.
      if (index >= keys.size() || turnword(r.Header.Reserved) != 0) continue;
      const std::size_t extras = std::min<std::size_t>(r.Header.Extralength, r.Body.size());
      const std::size_t keyLength = std::min<std::size_t>(turnword(r.Header.Keylength), r.Body.size() - extras);
      found.emplace_back(index, r.Body.substr(extras + keyLength));
    }
    status = 0;
  });
}

uint16_t Tcouchbaseclient::Store(uint8_t opcode, const std::string& key, const std::string& value,
                                 uint64_t cas, uint32_t flags) {
  if (!validKey(key)) return kInvalidArguments;
  // A fmaxstorelength of 0 or below sets no limit. The next check keeps extras, key and value
  // together within the 32-bit body length.
  if (fmaxstorelength > 0 && value.size() > static_cast<std::size_t>(fmaxstorelength)) return kValueTooLarge;
  if (value.size() > std::numeric_limits<uint32_t>::max() - 8 - kMaxKeyLength) return kValueTooLarge;
  std::string extras(8, '\0');  // the flags, then the expiration (network order)
  const uint32_t wireFlags = turnlongword(flags);
  std::memcpy(extras.data(), &wireFlags, 4);
  // Copied without a swap, since fsetexpiration already stored it in network order.
  std::memcpy(extras.data() + 4, &fexpiration, 4);
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, opcode, extras, key, value, cas);
    const uint16_t answer = readResponse(s);
    readBody(s);  // empty on success; an error's text otherwise
    status = answer;
  });
}

uint16_t Tcouchbaseclient::AppendPrepend(uint8_t opcode, const std::string& key, const std::string& value) {
  if (!validKey(key)) return kInvalidArguments;
  if (fmaxstorelength > 0 && value.size() > static_cast<std::size_t>(fmaxstorelength)) return kValueTooLarge;
  // These requests carry no extras, so the limit lacks the 8 bytes that Store sets aside.
  if (value.size() > std::numeric_limits<uint32_t>::max() - kMaxKeyLength) return kValueTooLarge;
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, opcode, "", key, value);
    const uint16_t answer = readResponse(s);
    readBody(s);
    status = answer;
  });
}

uint16_t Tcouchbaseclient::Set_(const std::string& key, const std::string& value) {
  return Store(kOpSet, key, value);
}
uint16_t Tcouchbaseclient::Add(const std::string& key, const std::string& value) {
  return Store(kOpAdd, key, value);
}
uint16_t Tcouchbaseclient::Replace(const std::string& key, const std::string& value) {
  return Store(kOpReplace, key, value);
}
uint16_t Tcouchbaseclient::Replace(const std::string& key, const std::string& value, uint64_t cas,
                                   uint32_t flags) {
  return Store(kOpReplace, key, value, cas, flags);
}
uint16_t Tcouchbaseclient::Append(const std::string& key, const std::string& value) {
  return AppendPrepend(kOpAppend, key, value);
}
uint16_t Tcouchbaseclient::Prepend(const std::string& key, const std::string& value) {
  return AppendPrepend(kOpPrepend, key, value);
}

uint16_t Tcouchbaseclient::Delete(const std::string& key) { return Delete(key, 0); }

uint16_t Tcouchbaseclient::Delete(const std::string& key, uint64_t cas) {
  if (!validKey(key)) return kInvalidArguments;
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, kOpDelete, "", key, "", cas);
    const uint16_t answer = readResponse(s);
    readBody(s);
    status = answer;
  });
}

uint16_t Tcouchbaseclient::simple(uint8_t opcode) {
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, opcode, "", "", "");
    const uint16_t answer = readResponse(s);
    readBody(s);
    status = answer;
  });
}

uint16_t Tcouchbaseclient::Noop() { return simple(kOpNoop); }

uint16_t Tcouchbaseclient::Quit() {
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, kOpQuit, "", "", "");
    const uint16_t answer = readResponse(s);
    readBody(s);
    status = answer;
    // Dropped here without an exception, so cycle keeps the server's status. The next request logs
    // in again, starting from the first server in the list.
    dropConnection(s);
    faktserver = nullptr;
  });
}

uint16_t Tcouchbaseclient::Version(std::string& text) {
  text.clear();
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, kOpVersion, "", "", "");
    const uint16_t answer = readResponse(s);
    readBody(s);
    status = answer;
    if (answer == 0) text = s.Response.Body;
  });
}

uint16_t Tcouchbaseclient::Setstat(uint8_t opcode, uint32_t value) {
  const uint32_t wire = turnlongword(value);
  std::string extras(4, '\0');
  std::memcpy(extras.data(), &wire, 4);
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, opcode, extras, "", "");
    const uint16_t answer = readResponse(s);
    readBody(s);
    status = answer;
  });
}

uint16_t Tcouchbaseclient::Flush(uint32_t expiration) { return Setstat(kOpFlush, expiration); }
uint16_t Tcouchbaseclient::Verbosity(uint32_t level) { return Setstat(kOpVerbosity, level); }

// One request brings a series of answers, all with its number, which is why readResponse can be
// called again and again. An answer with an empty body ends the series; after an error, the
// entries read so far stay in the list.
uint16_t Tcouchbaseclient::Stat(std::vector<std::string>& list) {
  list.clear();
  return cycle([&](Tcbserver& s, uint16_t& status) {
    sendRequest(s, kOpStat, "", "", "");
    for (;;) {
      // Without this reset, the 0 of the previous answer would still stand if the next read
      // failed.
      status = kNoServerConnect;  // a series that breaks off is no success
      const uint16_t answer = readResponse(s);
      readBody(s);
      status = answer;
      if (answer != 0 || s.Response.BodyLength == 0) return;
      const std::string& body = s.Response.Body;
      const std::size_t extras = std::min<std::size_t>(s.Response.Header.Extralength, body.size());
      const std::size_t keyLength =
          std::min<std::size_t>(turnword(s.Response.Header.Keylength), body.size() - extras);
      list.push_back(body.substr(extras, keyLength) + "=" + body.substr(extras + keyLength));
    }
  });
}

// ---- texts and state

std::string Tcouchbaseclient::ErrorCodeToString(uint16_t status) {
  // Covers the server's codes and kNoServerConnect, which comes from the client. Codes from 129 up
  // are the protocol's 0x81 and onwards in decimal.
  switch (status) {
    case 0:
      return "No error";
    case 1:
      return "Key not found";
    case 2:
      return "Key exists";
    case 3:
      return "Value too large";
    case 4:
      return "Invalid arguments";
    case 5:
      return "Item not stored";
    case 6:
      return "Incr/Decr on non-numeric value";
    case 7:
      return "The vbucket belongs to another server";
    case 8:
    case 0x20:  // the code memcached itself sends
      return "Authentication error";
    case 9:
    case 0x21:
      return "Authentication continue";
    case 129:
      return "Unknown command";
    case 130:
      return "Out of memory";
    case 131:
      return "Not supported";
    case 132:
      return "Internal error";
    case 133:
      return "Busy";
    case 134:
      return "Temporary failure";
    case kNoServerConnect:
      return "No server connect";
    default:
      return "Unknown errorcode";
  }
}

std::string Tcouchbaseclient::fgetaktserver() const {
  if (!faktserver) return "";
  return faktserver->IP + ":" + faktserver->Port + " " + faktserver->Bucket + "@" +
         masked(faktserver->Password);
}

// The pointer goes into the current server's record: the next request overwrites its content, and
// clearing the list ends its life.
Pcbcom Tcouchbaseclient::fgetaktrequest() const { return faktserver ? &faktserver->Request : nullptr; }
Pcbcom Tcouchbaseclient::fgetaktresponse() const { return faktserver ? &faktserver->Response : nullptr; }

long double Tcouchbaseclient::gettime() const {
  return faktserver ? static_cast<long double>(faktserver->Time) * 86400.0L : 0.0L;
}

// Held in network order, ready for Store; the swap is its own inverse, so the same call reads it
// back.
uint32_t Tcouchbaseclient::fgetexpiration() const { return turnlongword(fexpiration); }
void Tcouchbaseclient::fsetexpiration(uint32_t seconds) { fexpiration = turnlongword(seconds); }

std::string Tcouchbaseclient::Dump(const Tcbcom* com) {
  if (!com) return "";
  // The record as held: header, body length and (the low half of) the body's address.
  unsigned char record[32];
  // The header's numbers appear in network order, as sent or received, while the body length after
  // them is in the machine's own order.
  std::memcpy(record, &com->Header, 24);
  std::memcpy(record + 24, &com->BodyLength, 4);
  const auto address =
      static_cast<uint32_t>(com->BodyLength ? reinterpret_cast<std::uintptr_t>(com->Body.data()) : 0);
  std::memcpy(record + 28, &address, 4);
  return dumpBlock(record, sizeof record) + std::string(39, '_') + "\r\n" +
         dumpBlock(reinterpret_cast<const unsigned char*>(com->Body.data()), com->Body.size());
}

// The protocol reads an expiration of up to 30 days (2592000 seconds) as a span from now and a
// larger one as a Unix time; 0 means the item does not expire. A time one hour ahead gives "3600",
// while 45292, if more than 30 days away, gives (45292 - 25569) * 86400 = 1704067200.
std::string Tcouchbaseclient::CouchbaseTime(double dateTime) {
  if (dateTime == 0) return "0";
  const long long fromNow = std::llround(std::fabs(dateTime - localNow()) * 86400.0);
  if (fromNow < 2592000) return std::to_string(fromNow);
  return std::to_string(std::llround((dateTime - 25569.0) * 86400.0));
}
