#pragma once

// CQL types and value serialisation of the in-memory Cassandra test server.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace peer {

// A request the server refuses; becomes InvalidRequestException.
class Invalid : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CqlType {
  std::string base;           // "int", "text", "map", "set", "list", ...
  std::vector<CqlType> args;  // element types of a collection
  static CqlType parse(const std::string& text);
  std::string name() const;       // CQL spelling: "map<text, int>"
  std::string validator() const;  // marshal class: "org.apache.cassandra.db.marshal.Int32Type"
  bool isCollection() const { return base == "map" || base == "set" || base == "list"; }
};

// A literal of a statement (or a bound marker).
struct Literal {
  enum Kind { String, Number, Bool, Null, Hex, Uuid, List, Set, Map, Marker } kind = Null;
  std::string text;            // String/Number/Hex/Uuid text; "true"/"false"
  std::vector<Literal> items;  // List/Set elements; Map: key, value, key, value ...
  int marker = -1;             // index of the bound value for Marker
};

// Serialises a literal for a column of the given type. `width` is the size of
// counts and lengths inside collections (2 or 4). Null gives no value.
std::optional<std::string> encodeLiteral(const CqlType& type, const Literal& literal, int width,
                                         const std::vector<std::string>& bound);

// Checks that bytes are a valid value of the type; throws Invalid otherwise.
void validateValue(const CqlType& type, const std::string& bytes, int width);

std::string encodeInt32(std::int32_t v);
std::string encodeInt64(std::int64_t v);

}  // namespace peer
