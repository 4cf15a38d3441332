#pragma once

// The connection description: the one text form in which connection settings
// travel between the connection list, the connection dialog, projects, the
// database windows and the load workers. A compact JSON object whose keys come
// in a fixed order per kind, "dbtype" first, ports as integers and every other
// value a string, so that equal settings always give the same text.

#include <map>
#include <optional>
#include <string>
#include <vector>

// The settings of one connection as rows of the connection dialog hold them:
// the kind ("dbtype") and the text of each row under its description key.
// Ports are held as their decimal text as well.
struct ConnectionSettings {
  std::string dbtype;
  std::map<std::string, std::string> values;

  bool has(const std::string& key) const { return values.count(key) != 0; }
  // The row's text, or the empty text when the key is absent.
  std::string value(const std::string& key) const;
};

// The kinds a description can name, in the order of the dialog's pages:
// "MongoDB", "Cassandra", "HBase", "CouchDB", "Couchbase", "Oracle".
const std::vector<std::string>& connectionKinds();
bool isConnectionKind(const std::string& kind);

// The keys that follow "dbtype" for a kind, in their fixed order; an empty list
// for a kind that is not known.
const std::vector<std::string>& connectionKeys(const std::string& kind);

// "port", "infoport", "restport" and "proxyport" are written as integers.
bool isConnectionPortKey(const std::string& key);

// The value a fresh dialog shows for a port key of a kind (MongoDB "port"
// 27017, HBase "infoport" 60010, "proxyport" 0, ...); 0 for anything else.
int connectionDefaultPort(const std::string& kind, const std::string& key);

// The values the dialog offers in its lists.
const std::vector<std::string>& connectionEncodings();     // "Default" first
const std::vector<std::string>& cassandraReadLevels();     // ends with an empty entry
const std::vector<std::string>& cassandraWriteLevels();    // no empty entry
const std::vector<std::string>& mongoAuthMechanisms();     // "MONGODB-CR", "SCRAM-SHA-1"
const std::vector<std::string>& httpProtocols();           // "http", "https"
const std::vector<std::string>& proxyAuthTypes();          // "None", "Basic", "Ntlm", "Digest"

// Checks the settings of one kind's page rule by rule and returns the message
// of the first rule that fails, or the empty text when all of them hold.
std::string validateConnectionSettings(const ConnectionSettings& settings);

// Whether a key holds a credential ("user", "password", "proxyuser",
// "proxypwd"): carried exactly as typed, blanks at its ends included.
bool isConnectionCredentialKey(const std::string& key);

// The description text of valid settings: every key of the kind in its order,
// texts trimmed (credentials exactly as typed), absent texts as the empty string, ports as integers (a port
// row that holds no number is written with the kind's default for that row).
// Keys that do not belong to the kind are not written.
// Throws std::invalid_argument for a kind that is not known.
std::string buildConnectionDescription(const ConnectionSettings& settings);

// Reads a description text back into rows: "dbtype" trimmed, every other
// member as text (numbers in decimal, null as the empty text), only the keys
// the text holds. Nothing when the text is no JSON object.
std::optional<ConnectionSettings> parseConnectionDescription(const std::string& text);
