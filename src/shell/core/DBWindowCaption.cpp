/*
 * Derives a database window's caption and tab image from its kind and connection description. The
 * description is parsed without exceptions, and members that are missing or odd fall back to empty
 * text or 0, so a caption comes out even for an unreadable description.
 */
#include "shell/core/DBWindowCaption.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

std::string textMember(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The port as a whole number: a JSON number is rounded, a text is read as a
// number; anything else counts as 0.
long long portNumber(const Json& j) {
  auto it = j.find("port");
  if (it == j.end()) return 0;
  double d = 0;
  if (it->is_number()) {
    d = it->get<double>();
  } else if (it->is_string()) {
    const std::string s = it->get<std::string>();
    try {
      size_t used = 0;
      d = std::stod(s, &used);
      // Blanks after the number are accepted, other text is not: "27017 " gives 27017, "27017x"
      // gives 0.
      if (s.find_first_not_of(" \t", used) != std::string::npos) d = 0;
    } catch (const std::exception&) {
      d = 0;
    }
  }
  // stod also reads "inf" and "nan", and llround has no defined result for those or for values
  // beyond its range.
  if (!std::isfinite(d) || std::fabs(d) > 9e15) return 0;
  return std::llround(d);
}

}  // namespace

bool isUsableConnection(const std::string& jsonConnection) {
  const Json j = Json::parse(jsonConnection, nullptr, false);
  return j.is_object() && !j.empty();
}

std::string dbWindowCaption(const std::string& dbType, const std::string& jsonConnection) {
  Json j = Json::parse(jsonConnection, nullptr, false);
  // An unreadable description counts as an empty object, so MongoDB gets "MongoDB :: :0".
  if (!j.is_object()) j = Json::object();
  if (dbType == "Oracle") return "Oracle :: " + textMember(j, "user") + "@" + textMember(j, "database");
  return dbType + " :: " + textMember(j, "host") + ":" + std::to_string(portNumber(j));
}

int dbWindowTabImage(const std::string& dbType) {
  static const std::map<std::string, int> images = {{"MongoDB", 37}, {"Cassandra", 38}, {"HBase", 39},
                                                    {"CouchDB", 40}, {"Couchbase", 41}, {"Oracle", 91}};
  auto it = images.find(dbType);
  return it == images.end() ? -1 : it->second;
}
