/*
 * Tests Tcouchbaseclient, a client for the memcached binary protocol. The first tests need no
 * server: they cover the parser of the server list, the status and expiration texts, byte order
 * and the request dump. The others talk to memcached, where a client is given a list, LogIn
 * connects and Auth sends the credentials; after that, requests reconnect and authenticate by
 * themselves when the connection is gone. Request methods return a status, 0 for success and 256
 * for no connection, and the client keeps its latest request and response for inspection.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/couch/CouchbaseClient.h"
#include "platform/net/TcpSocket.h"
#include "support/ClosedPort.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"

namespace {

using rudo::test::peerPort;
using rudo::test::peerValue;

// The defaulted comparison lets EXPECT_EQ check a whole parsed list against the table in one go.
struct ServerFields {
  std::string ip, port, bucket, password;
  bool operator==(const ServerFields&) const = default;
};

std::vector<ServerFields> serversOf(const Tcouchbaseclient& c) {
  std::vector<ServerFields> out;
  for (const auto& s : c.serverlist()) out.push_back({s->IP, s->Port, s->Bucket, s->Password});
  return out;
}

struct ListCase {
  const char* text;
  std::vector<ServerFields> servers;
};

// An entry reads host:port bucket@password and ends at ";" or at a carriage return with line feed.
// Each case loads its text into a client that already has a server.
TEST(CouchbaseServerList, ParsesTheTable) {
  // Ports end up in 16 bits: 70000 becomes 70000 - 65536 = 4464 and -1 becomes 65535. Text that is
  // no number, or a number far too large, gives the default 11211, but an empty port drops the
  // entry. A ";" before an entry is complete discards the rest of that line, and what follows the
  // ";" of a complete entry is skipped up to the next carriage return with line feed.
  const std::vector<ListCase> cases = {
      {"10.0.0.1:11211 sales@secret", {{"10.0.0.1", "11211", "sales", "secret"}}},
      {"10.0.0.1:11211 sales@secret;", {{"10.0.0.1", "11211", "sales", "secret"}}},
      {"h:11211 b@p;trailing words ignored\r\n", {{"h", "11211", "b", "p"}}},
      {"; a comment line\r\nh:1 b@p\r\n", {{"h", "1", "b", "p"}}},
      {"; comment ended by a line feed\nh:1 b@p", {{"h", "1", "b", "p"}}},
      {"ab;c:1 x@y\r\nh:2 b@p", {{"h", "2", "b", "p"}}},
      {"h:abc b@p", {{"h", "11211", "b", "p"}}},
      {"h:70000 b@p", {{"h", "4464", "b", "p"}}},
      {"h:-1 b@p", {{"h", "65535", "b", "p"}}},
      {"h:99999999999 b@p", {{"h", "11211", "b", "p"}}},
      {"a:1 b@p;\r\nc:2 d@q;\r\n", {{"a", "1", "b", "p"}, {"c", "2", "d", "q"}}},
      {"a:1 b@p;\r\n\r\nc:2 d@q", {{"a", "1", "b", "p"}, {"c", "2", "d", "q"}}},
      // A line feed alone ends no entry.
      {"a:1 b@p;\nc:2 d@q;", {{"a", "1", "b", "p"}}},
      {"a:1 b@p\nc:2 d@q", {{"a", "1", "b", "pc:2 d@q"}}},
      // Separators of other fields belong to the field being read.
      {"h:11211 my bucket@p@ss:w rd;x", {{"h", "11211", "my bucket", "p@ss:w rd"}}},
      {"h:11211 b", {{"h", "11211", "b", ""}}},
      {"h: b@p", {}},
      {"hostonly\r\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Tcouchbaseclient client;
    // This entry must be gone afterwards, also when the text holds no server at all: loading
    // replaces the list and does not add to it.
    client.setcluster("old", "1", "x", "y");
    std::istringstream stream(c.text);
    stream.get();  // the reader starts from the beginning whatever the position
    client.LoadServerList(stream);
    EXPECT_EQ(serversOf(client), c.servers) << '"' << c.text << '"';
  }
}

TEST(CouchbaseServerList, StringListAndMaskedOutput) {
  Tcouchbaseclient client;
  // Each string is one line without a line end. The empty password of the last one is kept as an
  // empty field.
  client.LoadServerList(std::vector<std::string>{"a:1 b@p", "; note", "c:2 d@"});
  EXPECT_EQ(serversOf(client), (std::vector<ServerFields>{{"a", "1", "b", "p"}, {"c", "2", "d", ""}}));
  std::vector<std::string> list{"stale"};
  client.GetServerList(list);
  // The mask has eight stars whatever the length, so the one-letter password does not show its
  // size. An empty password stays empty in the output.
  EXPECT_EQ(list, (std::vector<std::string>{"a:1 b@********;", "c:2 d@;"}));
  client.clearserverlist();
  client.GetServerList(list);
  EXPECT_TRUE(list.empty());
}

TEST(CouchbaseClientTexts, StatusTexts) {
  // Two pairs of codes share a text: 8 with 0x20, and 9 with 0x21. Code 256 is the client's own,
  // returned when it has no connection. The last three cases lie between or beyond the known
  // codes.
  const std::vector<std::pair<uint16_t, const char*>> cases = {{0, "No error"},
                                                               {1, "Key not found"},
                                                               {2, "Key exists"},
                                                               {3, "Value too large"},
                                                               {4, "Invalid arguments"},
                                                               {5, "Item not stored"},
                                                               {6, "Incr/Decr on non-numeric value"},
                                                               {7, "The vbucket belongs to another server"},
                                                               {8, "Authentication error"},
                                                               {9, "Authentication continue"},
                                                               {0x20, "Authentication error"},
                                                               {0x21, "Authentication continue"},
                                                               {129, "Unknown command"},
                                                               {130, "Out of memory"},
                                                               {131, "Not supported"},
                                                               {132, "Internal error"},
                                                               {133, "Busy"},
                                                               {134, "Temporary failure"},
                                                               {256, "No server connect"},
                                                               {10, "Unknown errorcode"},
                                                               {135, "Unknown errorcode"},
                                                               {65535, "Unknown errorcode"}};
  for (const auto& [status, text] : cases)
    EXPECT_EQ(Tcouchbaseclient::ErrorCodeToString(status), text) << status;
}

TEST(CouchbaseClientTexts, ByteOrderAndDump) {
  EXPECT_EQ(turnword(0x1234), 0x3412);
  EXPECT_EQ(turnlongword(0x12345678u), 0x78563412u);
  EXPECT_EQ(turnlonglongword(0x0102030405060708ull), 0x0807060504030201ull);

  EXPECT_EQ(Tcouchbaseclient::Dump(nullptr), "");
  Tcbcom com;
  com.Header.Field = 0x80;
  com.Header.Opcode = 0x01;
  // The header keeps its lengths in network order, so they are turned when written and again when
  // read.
  com.Header.Keylength = turnword(3);
  com.Header.Totalbody = turnlongword(5);
  com.Body = "abc\x01z";
  com.BodyLength = 5;
  const std::string dump = Tcouchbaseclient::Dump(&com);
  // Header, then the held body length (host order); the body's address follows.
  const std::string head =
      "    \r\n80010003    \xC2\x80   \r\n00000000        \r\n00000005        \r\n"
      "00000000        \r\n00000000        \r\n00000000        \r\n05000000        \r\n";
  // Four bytes to a row, as hex and then as text. The header's 24 bytes make six rows, the first
  // being Field 80, Opcode 01 and Keylength 0003; byte 80 shows as a two-byte UTF-8 character. The
  // seventh row reads 05000000 because the body length is in host order, here that of a
  // little-endian machine.
  EXPECT_EQ(dump.substr(0, head.size()), head);
  const std::string tail = std::string(39, '_') + "\r\n    \r\n61626301    abc \r\n7A    z\r\n";
  ASSERT_GE(dump.size(), tail.size());
  // Only the start and the end are compared, since the address between them differs from run to
  // run. In the body rows the control byte 01 shows as a blank, and the fifth byte gets a short
  // row of its own.
  EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);

  com.Clear();
  EXPECT_EQ(com.BodyLength, 0u);
  EXPECT_TRUE(com.Body.empty());
  EXPECT_EQ(com.Header.Field, 0);
}

// The current local time as a count of days in which 25569 is 1970-01-01. tm_gmtoff is the local
// zone's distance from UTC in seconds and is added before dividing by the 86400 seconds of a day.
double localNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return (std::chrono::duration<double>(now.time_since_epoch()).count() + local.tm_gmtoff) / 86400.0 +
         25569.0;
}

TEST(CouchbaseClientTexts, ExpirationTexts) {
  EXPECT_EQ(Tcouchbaseclient::CouchbaseTime(0), "0");
  // A time near to now becomes a number of seconds from now, and its distance counts without a
  // sign, so an hour ago gives 3600 as well. Distant times become Unix seconds: (36892 - 25569) *
  // 86400 = 978307200.
  EXPECT_EQ(Tcouchbaseclient::CouchbaseTime(localNow() + 1.0 / 24), "3600");
  EXPECT_EQ(Tcouchbaseclient::CouchbaseTime(localNow() - 1.0 / 24), "3600");
  EXPECT_EQ(Tcouchbaseclient::CouchbaseTime(36892.0), "978307200");   // 2001-01-01
  EXPECT_EQ(Tcouchbaseclient::CouchbaseTime(20000.0), "-481161600");  // 1954-10-03

  Tcouchbaseclient client;
  EXPECT_EQ(client.fgetexpiration(), 0u);
  client.fsetexpiration(300);
  EXPECT_EQ(client.fgetexpiration(), 300u);
}

// ---- against real memcached servers

int freePort() { return rudo::test::closedPort(); }

// Gives each test a client, the address and credentials of a memcached server with SASL, and a key
// prefix of its own. SetUp does not connect, so that tests can choose the list, the password and
// the time-outs first.
class CouchbaseClientSasl : public ::testing::Test {
 protected:
  void SetUp() override {
    port = std::to_string(peerPort("memcached_sasl"));
    bucket = peerValue("memcached_sasl", "bucket");
    password = peerValue("memcached_sasl", "password");
    // Process id and running number keep keys apart between tests and between runs that share the
    // server, for example "t4711_3_".
    prefix = std::string("t").append(std::to_string(getpid())) +
             std::string("_").append(std::to_string(++counter)) + "_";
  }

  void load(const std::string& pwd) {
    client.LoadServerList({"127.0.0.1:" + port + " " + bucket + "@" + pwd});
  }

  // A failed ASSERT leaves just this helper; the calling test goes on with its next line.
  void loginAndAuth() {
    load(password);
    ASSERT_TRUE(client.LogIn());
    ASSERT_TRUE(client.Auth());
  }

  // Folds status and value into one text, so a single comparison covers both: a missing key reads
  // "(Key not found)".
  std::string get(const std::string& key) {
    std::string value;
    const uint16_t status = client.Get(key, value);
    return status == 0 ? value : "(" + Tcouchbaseclient::ErrorCodeToString(status) + ")";
  }

  static inline int counter = 0;
  Tcouchbaseclient client;
  std::string port, bucket, password, prefix;
};

TEST_F(CouchbaseClientSasl, LoginIsAcceptedAndTheSecretStaysHidden) {
  loginAndAuth();
  EXPECT_EQ(client.fgetaktserver(), "127.0.0.1:" + port + " " + bucket + "@********");
  ASSERT_NE(client.fgetaktresponse(), nullptr);
  EXPECT_EQ(client.fgetaktresponse()->Body, "Authenticated");
  const Tcbcom* request = client.fgetaktrequest();
  ASSERT_NE(request, nullptr);
  // In the login request the mechanism name is the key, hence the length of 5 for "PLAIN", and the
  // credentials follow it in the body. PLAIN sends the password readable, so the copy the client
  // keeps must have it removed, and so must the dump made from that copy.
  EXPECT_EQ(request->Header.Opcode, 0x21);
  EXPECT_EQ(turnword(request->Header.Keylength), 5);
  EXPECT_EQ(request->Body.substr(0, 5), "PLAIN");
  EXPECT_EQ(request->Body.find(password), std::string::npos);
  EXPECT_EQ(Tcouchbaseclient::Dump(request).find(password), std::string::npos);
  std::vector<std::string> list;
  client.GetServerList(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].find(password), std::string::npos);
  EXPECT_GE(client.gettime(), 0.0L);
}

TEST_F(CouchbaseClientSasl, StoresReplacesReadsAndDeletes) {
  loginAndAuth();
  const std::string k = prefix + "doc";
  // Replace needs an existing key and gives status 1 without one; Add needs a free key and gives 2
  // when it is taken.
  EXPECT_EQ(client.Replace(k, "nothing yet"), 1);
  EXPECT_EQ(client.Set_(k, R"({"a":1})"), 0);
  EXPECT_EQ(get(k), R"({"a":1})");
  EXPECT_EQ(client.Add(k, "again"), 2);
  EXPECT_EQ(client.Replace(k, R"({"a":2})"), 0);
  EXPECT_EQ(get(k), R"({"a":2})");
  EXPECT_EQ(client.Append(k, "!"), 0);
  EXPECT_EQ(client.Prepend(k, "<"), 0);
  std::string key = k, value;
  // GetK writes the key of the answer back into its first argument, which is why a copy of k goes
  // in. On a miss, both key and value are emptied.
  EXPECT_EQ(client.GetK(key, value), 0);
  EXPECT_EQ(key, k);
  EXPECT_EQ(value, R"(<{"a":2}!)");
  EXPECT_EQ(client.Delete(k), 0);
  EXPECT_EQ(get(k), "(Key not found)");
  EXPECT_EQ(client.Delete(k), 1);
  key = k;
  EXPECT_EQ(client.GetK(key, value), 1);
  EXPECT_EQ(key, "");
  EXPECT_EQ(value, "");
  EXPECT_EQ(client.Noop(), 0);
  std::string version;
  EXPECT_EQ(client.Version(version), 0);
  EXPECT_EQ(version.rfind("1.", 0), 0u) << version;
}

TEST_F(CouchbaseClientSasl, ReplaceAtACasValueRefusesAChangeSinceTheRead) {
  loginAndAuth();
  const std::string k = prefix + "cas";
  ASSERT_EQ(client.Set_(k, "one"), 0);
  std::string value;
  uint64_t cas = 0;
  ASSERT_EQ(client.Get(k, value, cas), 0);
  EXPECT_EQ(value, "one");
  // In the protocol a CAS value of 0 stands for no condition, so a 0 here would make the Replace
  // below go through unchecked.
  EXPECT_NE(cas, 0u);
  // Another write in between: the replace at the old CAS value is refused.
  ASSERT_EQ(client.Set_(k, "two"), 0);
  // A stale CAS value gives status 2, the same number as for a key that exists. Once the key is
  // deleted, the same call gives 1 instead.
  EXPECT_EQ(client.Replace(k, "three", cas), 2);
  EXPECT_EQ(get(k), "two");
  uint64_t now = 0;
  ASSERT_EQ(client.Get(k, value, now), 0);
  EXPECT_NE(now, cas);
  EXPECT_EQ(client.Replace(k, "three", now), 0);
  EXPECT_EQ(get(k), "three");
  ASSERT_EQ(client.Delete(k), 0);
  EXPECT_EQ(client.Get(k, value, now), 1);
  // A miss resets the CAS value too, so the one from the read before cannot be used by mistake.
  EXPECT_EQ(now, 0u);
  EXPECT_EQ(client.Replace(k, "four", cas), 1);
}

TEST_F(CouchbaseClientSasl, LengthsAreBytesAndTheRequestIsPackedInNetworkOrder) {
  loginAndAuth();
  client.fsetexpiration(3600);
  const std::string k = prefix + "cl\xC3\xA9";                    // "clé"
  // The c is written as \x63 because a plain c after \xAF would be read as one more hex digit. The
  // text has 9 characters but 13 bytes, and the key's last letter takes 2 bytes, so lengths
  // counted in characters would fail below.
  const std::string v = "\xC3\xBCn\xC3\xAF\x63ode \xE2\x82\xAC";  // "ünïcode €"
  ASSERT_EQ(client.Set_(k, v), 0);
  const Tcbcom* r = client.fgetaktrequest();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Header.Field, 0x80);
  EXPECT_EQ(r->Header.Opcode, 0x01);
  EXPECT_EQ(turnword(r->Header.Keylength), k.size());
  EXPECT_EQ(r->Header.Extralength, 8);
  EXPECT_EQ(r->Header.Reserved, 0);
  EXPECT_EQ(turnlongword(r->Header.Totalbody), 8 + k.size() + v.size());
  EXPECT_EQ(r->BodyLength, 8 + k.size() + v.size());
  // The 8 extra bytes are four of flags, all zero, and four of expiration: 3600 is 0x0E10, high
  // byte first.
  EXPECT_EQ(r->Body.substr(0, 8), std::string("\0\0\0\0\0\0\x0E\x10", 8));
  const auto* wire = reinterpret_cast<const unsigned char*>(&r->Header);
  // Reads the key length straight from the header's bytes 2 and 3, so the check does not lean on
  // turnword, which the client may use itself.
  EXPECT_EQ(wire[2] * 256 + wire[3], static_cast<int>(k.size()));
  EXPECT_EQ(get(k), v);
  EXPECT_EQ(client.Delete(k), 0);
}

TEST_F(CouchbaseClientSasl, Statistics) {
  loginAndAuth();
  std::vector<std::string> stats{"stale"};
  ASSERT_EQ(client.Stat(stats), 0);
  // Stat replaces what the vector held: the first line must be the server's pid and not "stale".
  ASSERT_GT(stats.size(), 10u);
  std::string version;
  ASSERT_EQ(client.Version(version), 0);
  EXPECT_NE(std::find(stats.begin(), stats.end(), "version=" + version), stats.end());
  EXPECT_EQ(stats.front().rfind("pid=", 0), 0u) << stats.front();
  for (const auto& line : stats) EXPECT_NE(line.find('='), std::string::npos) << line;
}

TEST_F(CouchbaseClientSasl, WrongPasswordIsRefused) {
  load(password + "x");
  // LogIn succeeds even with a wrong password, because it does not send it yet; the refusal comes
  // from Auth.
  ASSERT_TRUE(client.LogIn());
  EXPECT_FALSE(client.Auth());
  const uint16_t status = client.Set_(prefix + "k", "v");
  // Compared as text because two status numbers, 8 and 0x20, mean this error.
  EXPECT_EQ(Tcouchbaseclient::ErrorCodeToString(status), "Authentication error") << status;
}

TEST_F(CouchbaseClientSasl, OverlongCredentialsAreNotSent) {
  // A bucket of 120 bytes with a password of 20 is too long for the client. Auth gives up before
  // sending, unlike with a wrong password, where the server refuses.
  client.LoadServerList({"127.0.0.1:" + port + std::string(" ").append(std::string(120, 'b')) +
                         std::string("@").append(std::string(20, 'p'))});
  ASSERT_TRUE(client.LogIn());
  EXPECT_FALSE(client.Auth());
  EXPECT_EQ(client.fgetaktrequest()->Header.Opcode, 0x20);  // still the mechanism list
}

// The binary protocol carries a key with its length: any bytes are a key,
// so a document whose id holds a blank reaches the bucket. Only an empty or
// overlong key is refused, before anything is sent.
TEST_F(CouchbaseClientSasl, KeysOfAnyBytesAreStoredOnlyLengthIsRefused) {
  loginAndAuth();
  // The last key is filled up with blanks to exactly 250 bytes, the longest length accepted; 251
  // is refused below. The key with a zero byte is built with its length, since a plain literal
  // would end there.
  for (const std::string& key : {prefix + "a b", prefix + "line\r\nget x", prefix + "tab\t",
                                 prefix + std::string("nul\0x", 5), prefix + "\xC3\xA9t\xC3\xA9",
                                 prefix + std::string(250 - prefix.size(), ' ')}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(client.Set_(key, "value of " + key), 0);
    EXPECT_EQ(get(key), "value of " + key);
    std::string asked = key, value;
    EXPECT_EQ(client.GetK(asked, value), 0);
    EXPECT_EQ(asked, key);
    EXPECT_EQ(client.Delete(key), 0);
    EXPECT_EQ(client.Get(key, value), 1);  // "Key not found"
  }
  // The latest request is the Get above. A store or delete that did go out would leave its own
  // opcode here.
  const auto sent = client.fgetaktrequest()->Header.Opcode;
  std::string value = "kept";
  for (const std::string& bad : {std::string(), std::string(251, 'k')}) {
    EXPECT_EQ(client.Set_(bad, "v"), 4);
    EXPECT_EQ(client.Get(bad, value), 4);
    EXPECT_EQ(value, "");
    EXPECT_EQ(client.Delete(bad), 4);
    EXPECT_EQ(client.fgetaktrequest()->Header.Opcode, sent) << "something was sent";
  }
  Tcouchbaseclient empty;
  // This client has no server, yet the status is 4 and not 256: the key is checked before a
  // connection is looked for.
  EXPECT_EQ(empty.Set_("", "v"), 4);
}

TEST_F(CouchbaseClientSasl, ReconnectionsLogInAgain) {
  loginAndAuth();
  const std::string k = prefix + "again";
  EXPECT_EQ(client.Quit(), 0);
  EXPECT_EQ(client.fgetaktserver(), "");
  // No LogIn or Auth is called after Quit. Since the client had authenticated before, the store
  // brings up the connection and repeats the login by itself.
  EXPECT_EQ(client.Set_(k, "after quit"), 0);
  EXPECT_EQ(get(k), "after quit");

  // The server drops the connection (it closes on a request it cannot read);
  // a second client watches the server's connection count to see it gone.
  Tcouchbaseclient watcher;
  watcher.LoadServerList({"127.0.0.1:" + port + " " + bucket + "@" + password});
  ASSERT_TRUE(watcher.LogIn() && watcher.Auth());
  // Asks the server for its number of open connections, or gives -1 if the figure is missing.
  // "curr_connections=" has 17 characters, so the number starts there.
  auto connections = [&] {
    std::vector<std::string> stats;
    watcher.Stat(stats);
    auto it = std::find_if(stats.begin(), stats.end(),
                           [](auto& l) { return l.rfind("curr_connections=", 0) == 0; });
    return it == stats.end() ? -1 : std::stoi(it->substr(17));
  };
  const int before = connections();
  // Written straight to the socket, past the client's own bookkeeping, so the client does not
  // learn that its connection is about to end. The 24 bytes fill one request header, and 0x07 is
  // not the 0x80 that a request begins with.
  client.serverlist()[0]->IdTCPClient->writeAll(std::string(24, '\x07'));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The server closes in its own time. Storing before the count has dropped could still meet the
  // old connection and would not test the reconnection.
  while (connections() >= before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_LT(connections(), before);
  EXPECT_EQ(client.Set_(k, "after a drop"), 0);
  EXPECT_EQ(get(k), "after a drop");
  EXPECT_EQ(client.Delete(k), 0);
}

// Every answer belongs to its request: an answer held past the read
// time-out ends the connection (the store reports no connection and the
// next request logs in again), and an answer to a request of another number
// is read past rather than taken for the current one.
TEST_F(CouchbaseClientSasl, AnswersAreMatchedToTheirRequests) {
  rudo::test::TcpProxy proxy(std::stoi(port));
  // Short time-outs keep the wait for the withheld answer brief; they are set before the client
  // connects.
  client.setTimeouts(2000, 300);
  client.LoadServerList(
      {std::string("127.0.0.1:").append(std::to_string(proxy.port())) + " " + bucket + "@" + password});
  ASSERT_TRUE(client.LogIn());
  ASSERT_TRUE(client.Auth());
  const std::string late = prefix + "late", next = prefix + "next";
  // Held far past the read time-out: the answer never comes in time,
  // however slow the machine.
  proxy.delayAnswers(60 * 1000);
  // This status does not mean that nothing was stored: the request passed the proxy and just its
  // answer was held back, as the read of this key shows further down.
  EXPECT_EQ(client.Set_(late, "late"), Tcouchbaseclient::kNoServerConnect);
  EXPECT_EQ(client.fgetaktserver(), "");
  proxy.delayAnswers(0);
  // Runs over a new connection. On the old one, the late answer to the first store could have been
  // taken for the answer to this one.
  EXPECT_EQ(client.Set_(next, "next"), 0);
  EXPECT_EQ(get(late), "late");  // the held store did reach the server
  EXPECT_EQ(get(next), "next");

  // A no-op of a number no request of the client has: its answer comes
  // first and is passed over.
  Tcbheader stray;
  stray.Field = 0x80;
  stray.Opcode = 0x0A;
  // The server returns this number unchanged, so its byte order does not matter. The length fields
  // stay zero, which makes the header a complete request without a body.
  stray.Opaque = 0xDEADBEEF;
  std::string wire(sizeof stray, '\0');
  std::memcpy(wire.data(), &stray, sizeof stray);
  client.serverlist()[0]->IdTCPClient->writeAll(wire);
  std::string value;
  // The server answers in order, so the reply to the stray no-op arrives first. The client has to
  // compare request numbers to get past it to the value.
  EXPECT_EQ(client.Get(next, value), 0);
  EXPECT_EQ(value, "next");
  EXPECT_EQ(client.fgetaktresponse()->Header.Opaque, client.fgetaktrequest()->Header.Opaque);
  // Passing over a foreign answer keeps the connection, whereas a time-out ends it.
  EXPECT_NE(client.fgetaktserver(), "");
  client.Delete(late);
  client.Delete(next);
}

TEST_F(CouchbaseClientSasl, WithoutAuthTheServerRefuses) {
  load(password);
  const uint16_t status = client.Set_(prefix + "k", "v");  // logs in by itself, but does not authenticate
  EXPECT_EQ(Tcouchbaseclient::ErrorCodeToString(status), "Authentication error") << status;
}

TEST_F(CouchbaseClientSasl, FlushEmptiesTheServer) {
  loginAndAuth();
  const std::string k = prefix + "flushed";
  ASSERT_EQ(client.Set_(k, "v"), 0);
  // Flush clears the whole server and not just keys with this test's prefix, so tests running
  // against the same server at the same time would lose their data.
  EXPECT_EQ(client.Flush(0), 0);
  EXPECT_EQ(get(k), "(Key not found)");
}

TEST(CouchbaseClientPlain, AServerWithoutSaslIsNotUsed) {
  Tcouchbaseclient client;
  client.setcluster("127.0.0.1", std::to_string(peerPort("memcached")), "b", "p");
  // The server accepts the TCP connection, but LogIn also needs it to offer SASL. For the caller
  // the outcome is the same 256 as for an unreachable server.
  EXPECT_FALSE(client.LogIn());
  EXPECT_EQ(client.Set_("k", "v"), 256);
  EXPECT_EQ(client.fgetaktserver(), "");
}

TEST(CouchbaseClientPlain, UnreachableServerGivesNoServerConnectQuickly) {
  Tcouchbaseclient client;
  client.LoadServerList({std::string("127.0.0.1:").append(std::to_string(freePort())) + " b@p",
                         std::string("127.0.0.1:").append(std::to_string(freePort())) + " c@q"});
  // The limit covers the four calls that try to connect; two refused servers must not cost a full
  // time-out each.
  const auto start = std::chrono::steady_clock::now();
  const uint16_t status = client.Set_("k", "v");
  EXPECT_EQ(status, 256);
  EXPECT_EQ(Tcouchbaseclient::ErrorCodeToString(status), "No server connect");
  EXPECT_FALSE(client.LogIn());
  EXPECT_FALSE(client.Auth());
  std::string value = "x";
  EXPECT_EQ(client.Get("k", value), 256);
  EXPECT_EQ(value, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Without a connection no request was built or sent, so there is neither a duration nor a kept
  // request.
  EXPECT_EQ(client.gettime(), 0.0L);
  EXPECT_EQ(client.fgetaktrequest(), nullptr);
}

TEST(CouchbaseClientPlain, FailoverToTheNextServerOfTheList) {
  Tcouchbaseclient client;
  client.LoadServerList({std::string("127.0.0.1:").append(std::to_string(freePort())) + " down@p",
                         std::string("127.0.0.1:").append(std::to_string(peerPort("memcached_sasl"))) + " " +
                             peerValue("memcached_sasl", "bucket") + "@" +
                             peerValue("memcached_sasl", "password")});
  ASSERT_TRUE(client.LogIn());
  // The first entry refuses the connection, so LogIn moves on to index 1 and notes there the
  // mechanism that server offers. Auth must then use the credentials of this entry and not those
  // of the first.
  EXPECT_EQ(client.serverlist()[1]->Decodetype, "PLAIN");
  EXPECT_TRUE(client.Auth());
  EXPECT_EQ(client.Noop(), 0);
}

}  // namespace
