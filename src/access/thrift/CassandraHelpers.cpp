/*
 * Turns the level names in a connection description into consistency levels, and CQL type names
 * and marshal class names into forms that can be taken apart, compared and looked up. Types in
 * angle brackets go through unfrozenCqlType and splitOutside; class names in round brackets are
 * translated coarsely by validatorToCqlType, as 2.x schemas are read, or closely by marshalCqlType
 * for later ones. sameCqlColumnType brings both spellings to cqlTypeKey's form before comparing
 * them. The functions work on text alone, recurse through nested types and share nothing but
 * constant tables.
 */
#include "access/thrift/CassandraHelpers.h"

#include <array>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "access/thrift/TextUtil.h"

using rudo::thrift::detail::lower;
using rudo::thrift::detail::trim;

namespace {

// Matches one string member of the JSON description against the table with letter case kept, so
// "QUORUM" yields a level while "quorum" yields the fallback.
TConsistencyLevel levelOf(const std::string& description, const char* key, TConsistencyLevel fallback) {
  static const std::array<std::pair<const char*, TConsistencyLevel>, 10> kLevels = {{
      {"ONE", cassandra::ConsistencyLevel::ONE},
      {"QUORUM", cassandra::ConsistencyLevel::QUORUM},
      {"LOCAL_QUORUM", cassandra::ConsistencyLevel::LOCAL_QUORUM},
      {"EACH_QUORUM", cassandra::ConsistencyLevel::EACH_QUORUM},
      {"ALL", cassandra::ConsistencyLevel::ALL},
      {"ANY", cassandra::ConsistencyLevel::ANY},
      {"TWO", cassandra::ConsistencyLevel::TWO},
      {"THREE", cassandra::ConsistencyLevel::THREE},
      {"SERIAL", cassandra::ConsistencyLevel::SERIAL},
      {"LOCAL_SERIAL", cassandra::ConsistencyLevel::LOCAL_SERIAL},
  }};
  // With exceptions switched off, malformed text gives a discarded value instead of a throw; that
  // value is no object, so the next test turns it into the fallback.
  const auto json = nlohmann::json::parse(description, nullptr, false);
  if (!json.is_object()) return fallback;
  const auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return fallback;
  const auto& name = it->get_ref<const std::string&>();
  for (const auto& [text, level] : kLevels)
    if (name == text) return level;
  return fallback;
}

// Searches for the marker anywhere in the lower-cased name, so package prefixes need no stripping
// and "...reversedtype(...timestamptype)" gives "timestamp". The first table hit wins, and
// "timeuuidtype" counts as "uuid" because it contains "uuidtype".
std::string scalarValidatorType(const std::string& lowered) {
  static const std::array<std::pair<const char*, const char*>, 15> kTypes = {{
      {"countercolumntype", "counter"},
      {"inetaddresstype", "inet"},
      {"asciitype", "ascii"},
      {"longtype", "bigint"},
      {"bytestype", "blob"},
      {"booleantype", "boolean"},
      {"decimaltype", "decimal"},
      {"doubletype", "double"},
      {"floattype", "float"},
      {"int32type", "int"},
      {"utf8type", "text"},
      {"timestamptype", "timestamp"},
      {"uuidtype", "uuid"},
      {"integertype", "varint"},
      {"text", "text"},
  }};
  for (const auto& [marker, type] : kTypes)
    if (lowered.find(marker) != std::string::npos) return type;
  return "unknown";
}

}  // namespace

TConsistencyLevel readConsistencyLevel(const std::string& description) {
  return levelOf(description, "readlevel", cassandra::ConsistencyLevel::ONE);
}

TConsistencyLevel writeConsistencyLevel(const std::string& description) {
  return levelOf(description, "writelevel", cassandra::ConsistencyLevel::ALL);
}

namespace {
// The parts of `inner` between its commas outside brackets of the kinds
// `open` and `close`, trimmed.
std::vector<std::string> splitOutside(std::string_view inner, char open, char close) {
  std::vector<std::string> parts;
  int depth = 0;
  size_t start = 0;
  // Runs one step past the last character so that the final part is pushed too; testing for the
  // end first keeps inner[i] from being read there. "a,b<c,d>" splits at index 1 only, since the
  // comma at index 5 has depth 1, giving "a" and "b<c,d>". Empty input gives one empty part, not
  // none.
  for (size_t i = 0; i <= inner.size(); ++i) {
    if (i == inner.size() || (inner[i] == ',' && depth == 0)) {
      parts.push_back(trim(inner.substr(start, i - start)));
      start = i + 1;
    } else if (inner[i] == open) {
      ++depth;
    } else if (inner[i] == close) {
      --depth;
    }
  }
  return parts;
}
}  // namespace

std::string unfrozenCqlType(const std::string& cqlType) {
  std::string t = lower(trim(cqlType));
  // Each pass peels one leading wrapper, so "frozen<frozen<int>>" ends as "int", while
  // "list<frozen<int>>" keeps its inner one.
  while (t.rfind("frozen", 0) == 0) {
    const auto open = t.find('<');
    // Only blanks may stand between the word and its bracket; a name that merely starts with
    // "frozen", such as "frozen_x<int>", ends the loop with its text whole.
    if (open == std::string::npos || !trim(std::string_view(t).substr(6, open - 6)).empty()) break;
    const auto close = t.rfind('>');
    t = trim(std::string_view(t).substr(
        open + 1, (close == std::string::npos || close < open ? t.size() : close) - open - 1));
  }
  return t;
}

std::string cqlCollectionKind(const std::string& cqlType) {
  const std::string t = unfrozenCqlType(cqlType);
  const auto open = t.find('<');
  if (open == std::string::npos) return {};
  const std::string base = trim(std::string_view(t).substr(0, open));
  // Other bracketed types, such as "tuple<int, text>", give empty text just as a scalar does.
  return base == "map" || base == "set" || base == "list" ? base : std::string();
}

std::vector<std::string> cqlTypeArguments(const std::string& cqlType) {
  const std::string t = unfrozenCqlType(cqlType);
  const auto open = t.find('<');
  if (open == std::string::npos) return {};
  auto close = t.rfind('>');
  if (close == std::string::npos || close < open) close = t.size();
  std::vector<std::string> parts =
      splitOutside(std::string_view(t).substr(open + 1, close - open - 1), '<', '>');
  // Arguments lose their own outer wrapper only; a deeper one stays until that argument's
  // arguments are asked for in turn.
  for (auto& part : parts) part = unfrozenCqlType(part);
  return parts;
}

// Both outputs are overwritten on every call; a type with a single argument leaves the value type
// empty.
void parseMapKeyValueTypes(const std::string& cqlType, std::string& keyType, std::string& valueType) {
  const std::vector<std::string> parts = cqlTypeArguments(cqlType);
  keyType = parts.empty() ? std::string() : parts[0];
  valueType = parts.size() < 2 ? std::string() : parts[1];
}

std::string parseCollectionElementType(const std::string& cqlType) {
  const std::vector<std::string> parts = cqlTypeArguments(cqlType);
  return parts.empty() ? std::string() : parts[0];
}

std::string validatorToCqlType(const std::string& validator) {
  // A marshal class with arguments: "...ListType(...)", "...MapType(a,b)",
  // "...FrozenType(...)", nested to any depth.
  const std::string lowered = lower(trim(validator));
  const auto open = lowered.find('(');
  const auto close = lowered.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    const std::string_view name = std::string_view(lowered).substr(0, open);
    const std::string_view inner = std::string_view(validator).substr(open + 1, close - open - 1);
    const char* kind = name.ends_with("listtype")  ? "list"
                       : name.ends_with("settype") ? "set"
                       : name.ends_with("maptype") ? "map"
                                                   : nullptr;
    if (name.ends_with("frozentype")) return validatorToCqlType(std::string(inner));
    if (kind) {
      std::string elements;
      // Commas inside round brackets do not split, so MapType(UTF8Type,ListType(Int32Type)) yields
      // the parts "text" and "list<int>" and the result "map<text,list<int>>".
      for (const std::string& part : splitOutside(inner, '(', ')')) {
        if (!elements.empty()) elements += ',';
        elements += validatorToCqlType(part);
      }
      return std::string(kind) + "<" + elements + ">";
    }
  }
  return scalarValidatorType(lowered);
}

namespace {

// A CQL type in the one form comparisons use: lower case, no blanks or
// double quotes, no frozen<...>, "varchar" as "text"; a custom class (in
// single quotes) as it stands otherwise.
std::string cqlTypeKey(std::string_view type) {
  std::string t;
  for (char c : type)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '"')
      t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Returned before the bracket and varchar rules apply, so a custom class is compared as one
  // opaque text.
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') return t;
  const auto open = t.find('<');
  // Empty text has no '<' and leaves by the first test, so back() is not called on it.
  if (open == std::string::npos || t.back() != '>') return t == "varchar" ? "text" : t;
  const std::string base = t.substr(0, open);
  const std::vector<std::string> args =
      splitOutside(std::string_view(t).substr(open + 1, t.size() - open - 2), '<', '>');
  // The recursion drops the wrapper at any depth: "Map<varchar, frozen<List<INT>>>" becomes
  // "map<text,list<int>>".
  if (base == "frozen" && args.size() == 1) return cqlTypeKey(args[0]);
  std::string out = base + "<";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ',';
    out += cqlTypeKey(args[i]);
  }
  return out + ">";
}

// The CQL type of a marshal class as the schema above major version 2
// spells it, in cqlTypeKey's form.
std::string marshalCqlType(std::string_view validator) {
  static const std::map<std::string, std::string, std::less<>> kScalars = {
      {"asciitype", "ascii"},      {"longtype", "bigint"},           {"bytestype", "blob"},
      {"booleantype", "boolean"},  {"countercolumntype", "counter"}, {"decimaltype", "decimal"},
      {"doubletype", "double"},    {"floattype", "float"},           {"int32type", "int"},
      {"utf8type", "text"},        {"timestamptype", "timestamp"},   {"datetype", "timestamp"},
      {"uuidtype", "uuid"},        {"timeuuidtype", "timeuuid"},     {"integertype", "varint"},
      {"inetaddresstype", "inet"}, {"simpledatetype", "date"},       {"timetype", "time"},
      {"shorttype", "smallint"},   {"bytetype", "tinyint"},          {"durationtype", "duration"}};
  const std::string v = lower(trim(validator));
  const auto open = v.find('(');
  const auto close = v.rfind(')');
  const bool withArgs = open != std::string::npos && close != std::string::npos && close > open;
  // The name is cut off before the arguments; otherwise the search for the last dot could land in
  // the package path of an argument class.
  const std::string name = trim(std::string_view(v).substr(0, withArgs ? open : v.size()));
  const auto dot = name.rfind('.');
  const std::string shortName = dot == std::string::npos ? name : name.substr(dot + 1);
  std::vector<std::string> args;
  if (withArgs) args = splitOutside(std::string_view(v).substr(open + 1, close - open - 1), '(', ')');
  const auto joinedArgs = [&](const char* base) {
    std::string out = std::string(base) + "<";
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) out += ',';
      out += marshalCqlType(args[i]);
    }
    return out + ">";
  };
  // Sort order and freezing are no part of the compared form, so both wrappers give way to their
  // single argument. With another number of arguments the class ends in the quoted form below.
  if ((shortName == "reversedtype" || shortName == "frozentype") && args.size() == 1)
    return marshalCqlType(args[0]);
  if ((shortName == "listtype" || shortName == "settype") && args.size() == 1)
    return joinedArgs(shortName == "listtype" ? "list" : "set");
  if (shortName == "maptype" && args.size() == 2) return joinedArgs("map");
  if (shortName == "tupletype" && !args.empty()) return joinedArgs("tuple");
  if (shortName == "usertype" && args.size() >= 2) {
    // (keyspace, the type's name in hexadecimal, its fields ...)
    const std::string& hex = args[1];
    // Even length and hexadecimal digits are checked first, so stoi gets two valid digits at a
    // time and cannot throw; "61646472" decodes to "addr". A name that fails the test falls
    // through to the quoted class.
    if (hex.size() % 2 == 0 && hex.find_first_not_of("0123456789abcdef") == std::string::npos) {
      std::string typeName;
      for (size_t i = 0; i < hex.size(); i += 2)
        typeName += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      return cqlTypeKey(typeName);
    }
  }
  // Scalars are looked up by their whole short name, so "timeuuidtype" stays apart from
  // "uuidtype", unlike in scalarValidatorType.
  if (!withArgs)
    if (const auto it = kScalars.find(shortName); it != kScalars.end()) return it->second;
  // The single quotes make cqlTypeKey keep an unmapped class as one text when sameCqlColumnType
  // normalises this result.
  return "'" + v + "'";
}

}  // namespace

std::string schemaCqlType(const std::string& validator, int majorVersion) {
  return majorVersion > 2 ? marshalCqlType(validator) : validatorToCqlType(validator);
}

// Version 1 or 2 tests only the coarse translation, 3 and above only the close one, and 0 accepts
// either. A column read as "uuid" whose class is TimeUUIDType therefore matches at 2 and at 0, but
// not at 3, where the class reads "timeuuid".
bool sameCqlColumnType(const std::string& readType, const std::string& validator, int majorVersion) {
  const std::string read = cqlTypeKey(readType);
  // A 2.x schema names validators, which the windows read through
  // validatorToCqlType; a later one names CQL types.
  if (majorVersion != 1 && majorVersion != 2 && read == cqlTypeKey(marshalCqlType(validator))) return true;
  return majorVersion <= 2 && read == cqlTypeKey(validatorToCqlType(validator));
}

std::string lookupCachedColumnType(const std::vector<std::string>& cache, const std::string& keyspace,
                                   const std::string& table, const std::string& column) {
  // The closing colon makes the prefix test cover the whole column name: "ks.t.id:" does not match
  // the line "ks.t.id2:int". It also ensures that the search for ':' in a matching line finds one.
  const std::string key = lower(trim(keyspace) + "." + trim(table) + "." + column + ":");
  for (const auto& line : cache) {
    if (lower(line).rfind(key, 0) != 0) continue;
    // Cut from the stored line, not from its lower-cased copy, so the type keeps its letter case.
    return trim(std::string_view(line).substr(line.find(':') + 1));
  }
  return {};
}
