#include "access/thrift/CassandraHelpers.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "access/thrift/TextUtil.h"

using rudo::thrift::detail::lower;
using rudo::thrift::detail::trim;

namespace {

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
  const auto json = nlohmann::json::parse(description, nullptr, false);
  if (!json.is_object()) return fallback;
  const auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return fallback;
  const auto& name = it->get_ref<const std::string&>();
  for (const auto& [text, level] : kLevels)
    if (name == text) return level;
  return fallback;
}

// The text between the first `open` and the first `close` after it, trimmed.
std::string between(const std::string& text, char open, char close) {
  const auto from = text.find(open);
  if (from == std::string::npos) return {};
  const auto rest = text.substr(from + 1);
  return trim(rest.substr(0, rest.find(close)));
}

std::string scalarValidatorType(const std::string& lowered) {
  static const std::array<std::pair<const char*, const char*>, 14> kTypes = {{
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

void parseMapKeyValueTypes(const std::string& cqlType, std::string& keyType, std::string& valueType) {
  const auto open = cqlType.find('<');
  const auto comma = cqlType.find(',');
  if (open == std::string::npos) {
    keyType.clear();
    valueType.clear();
    return;
  }
  const std::string inner = trim(std::string_view(cqlType).substr(open + 1));
  keyType = lower(trim(inner.substr(0, inner.find_first_of(",>"))));
  if (comma == std::string::npos) {
    valueType.clear();
    return;
  }
  const std::string rest = trim(std::string_view(cqlType).substr(comma + 1));
  valueType = lower(trim(rest.substr(0, rest.find('>'))));
}

std::string parseCollectionElementType(const std::string& cqlType) {
  return lower(between(cqlType, '<', '>'));
}

std::string validatorToCqlType(const std::string& validator) {
  const std::string lowered = lower(validator);
  const char* kind = nullptr;
  if (lowered.find("listtype(") != std::string::npos)
    kind = "list";
  else if (lowered.find("maptype(") != std::string::npos)
    kind = "map";
  else if (lowered.find("settype(") != std::string::npos)
    kind = "set";
  if (!kind) return scalarValidatorType(lowered);

  const std::string inner = between(validator, '(', ')');
  std::string elements;
  size_t start = 0;
  for (;;) {
    const auto comma = inner.find(',', start);
    const std::string part = trim(std::string_view(inner).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!elements.empty()) elements += ',';
    elements += scalarValidatorType(lower(part));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return std::string(kind) + "<" + elements + ">";
}

std::string lookupCachedColumnType(const std::vector<std::string>& cache, const std::string& keyspace,
                                   const std::string& table, const std::string& column) {
  const std::string key = lower(trim(keyspace) + "." + trim(table) + "." + column + ":");
  for (const auto& line : cache) {
    if (lower(line).rfind(key, 0) != 0) continue;
    return trim(std::string_view(line).substr(line.find(':') + 1));
  }
  return {};
}
