/*
 * Checks connection settings, writes them as a JSON description and reads such a text back into
 * rows. Tables per kind drive the work: one lists the keys in writing order, the other the rules
 * in checking order. Building does not run the rules, so a caller that wants them calls
 * validateConnectionSettings itself. Reading checks neither the kind nor the keys. The tables are
 * function statics, so the references handed out stay valid after the call.
 */
#include "shell/core/ConnectionDescription.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "access/bson/DocumentConversions.h"

namespace {

using Json = nlohmann::ordered_json;

// Only A to Z change, whatever the locale, so the bytes of UTF-8 letters stay as they are.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A row holding only blanks counts as not filled in, just like an absent key.
bool present(const ConnectionSettings& s, const std::string& key) {
  return !detail::trimText(s.value(key)).empty();
}

// The host is looked at untrimmed and as a whole: a prefix anywhere counts.
bool hasProtocolPrefix(const std::string& host) {
  const std::string h = lowerAscii(host);
  // Both searches are needed: "https:" does not contain "http:", because the "s" stands before the
  // colon.
  return h.find("http:") != std::string::npos || h.find("https:") != std::string::npos;
}

// One check of a kind's page. The order in a kind's list decides which message the user sees when
// several rows are wrong.
struct Rule {
  const char* key;  // nullptr: the protocol-prefix rule on "host"
  const char* message;
};

const char* const kPrefixMessage = "Do not use http: or https: protocol prefixes in the host name.";

const std::vector<Rule>& rulesOf(const std::string& kind) {
  static const std::map<std::string, std::vector<Rule>> rules = {
      {"MongoDB",
       {{"host", "Please specify MongoDB instance host."},
        {"database", "Please specify MongoDB database name."},
        {nullptr, kPrefixMessage}}},
      {"Cassandra", {{"host", "Please specify Cassandra database host."}, {nullptr, kPrefixMessage}}},
      {"HBase", {{"host", "Please specify HBase database host."}, {nullptr, kPrefixMessage}}},
      {"CouchDB",
       {{"host", "Please specify CouchDB database host."},
        {"protocol", "Please specify protocol."},
        {nullptr, kPrefixMessage}}},
      {"Couchbase",
       {{"host", "Please specify Couchbase database host."},
        {"protocol", "Please specify protocol."},
        {nullptr, kPrefixMessage}}},
      {"Oracle",
       {{"user", "Please specify Oracle database user."},
        {"password", "Please specify Oracle database user password."},
        {"database", "Please specify Oracle database service name."}}},
  };
  // An unknown kind gets this empty list; it is static because the function returns a reference.
  static const std::vector<Rule> none;
  auto it = rules.find(kind);
  return it == rules.end() ? none : it->second;
}

// A port row's number, or nothing when it holds none.
std::optional<long long> portNumber(const std::string& text) {
  const std::string t = detail::trimText(text);
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole trimmed text must be used up: " 27017 " gives 27017, while "27017x", "+5" and a
  // number beyond 64 bits give nothing. A minus sign is read, so "-1" gives -1.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Gives a JSON member the text a dialog row would hold. Strings come without quotes, while
// booleans, lists and objects become their compact JSON text, so true gives "true".
std::string memberText(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::null:
      return {};
    case Json::value_t::number_integer:
      return std::to_string(v.get<long long>());
    case Json::value_t::number_unsigned:
      return std::to_string(v.get<unsigned long long>());
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      // A whole double is written without a fraction, so 27017.0 gives "27017" and 1.5 stays
      // "1.5". The limit lies below 2^53, which keeps the cast in range and exact; larger values
      // take the JSON form.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15)
        return std::to_string(static_cast<long long>(d));
      return v.dump();
    }
    default:
      return v.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string ConnectionSettings::value(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

const std::vector<std::string>& connectionKinds() {
  static const std::vector<std::string> kinds = {"MongoDB", "Cassandra", "HBase",
                                                 "CouchDB", "Couchbase", "Oracle"};
  return kinds;
}

bool isConnectionKind(const std::string& kind) {
  const auto& k = connectionKinds();
  return std::find(k.begin(), k.end(), kind) != k.end();
}

const std::vector<std::string>& connectionKeys(const std::string& kind) {
  // The map only serves the lookup by kind. The order inside each list is the order of the members
  // in the description, so moving a key changes the text of equal settings.
  static const std::map<std::string, std::vector<std::string>> keys = {
      {"MongoDB", {"host", "port", "database", "user", "password", "mechanism", "authdb"}},
      {"Cassandra", {"host", "port", "user", "password", "encoding", "readlevel", "writelevel"}},
      {"HBase", {"host", "port", "infoport", "encoding"}},
      {"CouchDB",
       {"host", "port", "protocol", "proxyauthtype", "proxyhost", "proxyport", "proxyuser", "proxypwd",
        "user", "password"}},
      {"Couchbase",
       {"host", "port", "restport", "protocol", "proxyauthtype", "proxyhost", "proxyport", "proxyuser",
        "proxypwd", "user", "password"}},
      {"Oracle", {"user", "password", "database"}},
  };
  static const std::vector<std::string> none;
  auto it = keys.find(kind);
  return it == keys.end() ? none : it->second;
}

bool isConnectionPortKey(const std::string& key) {
  return key == "port" || key == "infoport" || key == "restport" || key == "proxyport";
}

int connectionDefaultPort(const std::string& kind, const std::string& key) {
  if (key == "port") {
    if (kind == "MongoDB") return 27017;
    if (kind == "Cassandra") return 9160;
    if (kind == "HBase") return 9090;
    if (kind == "CouchDB") return 5984;
    if (kind == "Couchbase") return 8091;
  }
  if (key == "infoport" && kind == "HBase") return 60010;
  if (key == "restport" && kind == "Couchbase") return 8092;
  // Proxy ports, keys that are no port and kinds without a port, such as Oracle, end here.
  return 0;
}

const std::vector<std::string>& connectionEncodings() {
  static const std::vector<std::string> v = {"Default", "Operating System Default", "8 Bit", "ASCII",
                                             "UTF7",    "UTF8",                     "UTF16BE", "UTF16LE"};
  return v;
}

const std::vector<std::string>& cassandraReadLevels() {
  static const std::vector<std::string> v = {"ONE", "QUORUM", "LOCAL_QUORUM", "EACH_QUORUM", "ALL",
                                             "ANY", "TWO",    "THREE",        ""};
  return v;
}

const std::vector<std::string>& cassandraWriteLevels() {
  static const std::vector<std::string> v = {"ONE", "QUORUM", "LOCAL_QUORUM", "EACH_QUORUM",
                                             "ALL", "ANY",    "TWO",          "THREE"};
  return v;
}

const std::vector<std::string>& mongoAuthMechanisms() {
  static const std::vector<std::string> v = {"MONGODB-CR", "SCRAM-SHA-1"};
  return v;
}

const std::vector<std::string>& httpProtocols() {
  static const std::vector<std::string> v = {"http", "https"};
  return v;
}

const std::vector<std::string>& proxyAuthTypes() {
  static const std::vector<std::string> v = {"None", "Basic", "Ntlm", "Digest"};
  return v;
}

std::string validateConnectionSettings(const ConnectionSettings& settings) {
  // This must come first: rulesOf gives an unknown kind no rules, and the loop would then find
  // nothing wrong.
  if (!isConnectionKind(settings.dbtype)) return "Unknown database type \"" + settings.dbtype + "\".";
  for (const Rule& r : rulesOf(settings.dbtype)) {
    // A null key has to be sorted out before it is used, since a std::string cannot be made from a
    // null pointer.
    if (r.key ? !present(settings, r.key) : hasProtocolPrefix(settings.value("host"))) return r.message;
  }
  return {};
}

bool isConnectionCredentialKey(const std::string& key) {
  return key == "user" || key == "password" || key == "proxyuser" || key == "proxypwd";
}

std::string buildConnectionDescription(const ConnectionSettings& settings) {
  if (!isConnectionKind(settings.dbtype))
    throw std::invalid_argument("Unknown database type \"" + settings.dbtype + "\".");
  // The ordered JSON type keeps members as inserted, so "dbtype" comes first and the rest follow
  // the key list.
  Json j = Json::object();
  j["dbtype"] = settings.dbtype;
  for (const std::string& key : connectionKeys(settings.dbtype)) {
    if (isConnectionPortKey(key)) {
      // Only a text that is no number takes the default: for MongoDB's "port" an empty row or
      // "abc" gives 27017, but "0" is written as 0.
      j[key] = portNumber(settings.value(key)).value_or(connectionDefaultPort(settings.dbtype, key));
    } else if (isConnectionCredentialKey(key)) {
      // A password (or user name) with blanks at its ends is that password.
      j[key] = settings.value(key);
    } else {
      j[key] = detail::trimText(settings.value(key));
    }
  }
  // Bytes that are not valid UTF-8 are replaced; the strict way of writing would throw on them.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<ConnectionSettings> parseConnectionDescription(const std::string& text) {
  // With exceptions turned off, a malformed text gives a discarded value, which the next line
  // turns into nothing.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  ConnectionSettings s;
  // Members foreign to the kind are kept as rows too; buildConnectionDescription leaves them out
  // when it writes. Without a "dbtype" member the kind stays empty, which
  // validateConnectionSettings reports as unknown.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() == "dbtype")
      s.dbtype = detail::trimText(memberText(it.value()));
    else
      s.values[it.key()] = memberText(it.value());
  }
  return s;
}
