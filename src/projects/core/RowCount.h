#pragma once

// Counting the rows or documents of a data source before a load starts,
// through the project's source catalog connection.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct TCatalogConnections;

// The count of the data source described by `description` (its kind's
// description object) over the open catalog connection of the kind;
// `connection` is the source connection description (read consistency).
// `error` is cleared first and receives the failure's text. A kind without
// an open connection, and a kind that is not counted here ("JSON File"
// among them), give 0 without an error.
std::int64_t getRowCount(const std::string& kind, const nlohmann::ordered_json& description,
                         TCatalogConnections& catalog, const std::string& connection, std::string& error);

// The "limit=" rule of view parameters: the number after the first
// "limit=" (letter case ignored) up to "&", when it is a whole number
// greater than 0.
std::optional<std::int64_t> limitParameterCount(const std::string& parameters);
// The rows view parameters pass over at the view's start: the whole number
// of their "skip=" parameter (letter case ignored), 0 without one.
std::int64_t skipParameterCount(const std::string& parameters);
// View parameters without any "include_docs=<value>" parameter (letter
// case ignored), trimmed.
std::string withoutIncludeDocs(const std::string& parameters);
// Adds up the sizes of batch reads of at most 5000 rows until a read
// comes back empty (the HBase count).
std::int64_t countInBatches(const std::function<std::size_t(int batchSize)>& read);
// The CQL count statement of a query: "select count(*) from " and what
// follows the first keyword FROM (any letter case, outside names and
// quotes); empty when the query has none.
std::string cassandraCountStatement(const std::string& query);
