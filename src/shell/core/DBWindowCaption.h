#pragma once

// The texts the window dispatcher gives a database window it opens.

#include <string>

// True when the connection description is a JSON object with at least one
// member; the dispatcher opens nothing for any other text.
bool isUsableConnection(const std::string& jsonConnection);

// The window caption of a kind: "Oracle :: " followed by the description's
// "user", "@" and "database"; any other kind its name, " :: ", the
// description's "host", ":" and its "port" written as a whole number (a port
// that is missing or no number is written as 0).
std::string dbWindowCaption(const std::string& dbType, const std::string& jsonConnection);

// The image of the kind's tab in the main image list: MongoDB 37, Cassandra
// 38, HBase 39, CouchDB 40, Couchbase 41, Oracle 91; -1 for other texts.
int dbWindowTabImage(const std::string& dbType);
