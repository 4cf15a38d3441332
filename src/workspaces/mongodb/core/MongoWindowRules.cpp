/*
 * Turns what the window holds into what the server or a data source needs, and back: header and
 * question texts, the version check, the collection list, the filter query and the JSON text of a
 * data source. The version check yields a compatible30 flag, and the listing takes such a flag to
 * choose between a shell listing and a read of "system.namespaces". Visible filter rows are first
 * copied out of the grid, then typed and joined into one query. The functions share no state;
 * results, errors and cancellations travel in return values and out parameters.
 */
#include "workspaces/mongodb/core/MongoWindowRules.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <nlohmann/json.hpp>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"
#include "shell/core/MongoShellRunner.h"

using detail::trimText;

namespace {

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, hence the unsigned char. Each byte maps to one
  // byte, so an offset found in the lowered text also fits the original, which namespaceCollection
  // relies on.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool containsAny(const std::string& text, const char* characters) {
  return text.find_first_of(characters) != std::string::npos;
}

std::string withoutChar(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

// The value cell of a filter row, typed.
Variant filterValue(const Variant& cell) {
  if (cell.isNull() || cell.isEmpty()) return Variant::Null();
  // A cell that already has a type goes through unchanged; only text is interpreted below.
  if (!cell.isText()) return cell;
  const std::string text = trimText(cell.text());
  const std::string low = lower(text);
  if (text.empty() || low == "null") return Variant::Null();
  if (low == "true") return Variant(true);
  if (low == "false") return Variant(false);
  // Dates are tried before numbers, but only when a separator occurs: "-5" goes to the date reader
  // first and reaches the number reader if that finds no date.
  if (containsAny(text, ":/ -")) {
    if (std::optional<TDateTime> date = readRegionalDateTime(text)) return Variant::fromDateTime(*date);
  }
  // Numbers from text become doubles, whether or not they were typed with decimals.
  if (std::optional<Variant> number = readRegionalNumber(text)) return Variant(number->asDouble());
  return Variant(text);
}

// A missing member and a null one both give present = false. A member that is no string comes back
// as its JSON text, so a query stored as the object {"a":1} reads the same as one stored as a
// string.
std::string memberText(const nlohmann::ordered_json& object, const char* name, bool& present) {
  present = false;
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  present = true;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::string mongoHeaderText(const std::string& version, const std::string& database,
                            const std::string& collection, const std::string& serverCaption) {
  // The server caption is appended without a separator, so it must bring its own. Version "4.2",
  // database "shop" and collection "orders" start the text as "MongoDB (Version 4.2) ::
  // shop.orders".
  std::string text = "MongoDB (Version " + version + ") :: " + database;
  if (!collection.empty()) text += "." + collection;
  return text + serverCaption;
}

TMongoServerVersion checkMongoServerVersion(const TMongo& client, const std::string& description,
                                            const std::string& database) {
  TMongoServerVersion result;
  std::string error;
  std::optional<std::vector<std::string>> output =
      runMongoShellScript(client, description, database, error, "db.version()");
  if (!output) {
    // A failed script leaves the other fields at their defaults; only a cancelled wait is told
    // apart, and the error text is not passed on.
    result.cancelled = isMongoShellStopped(error);
    return result;
  }
  const std::string last = output->empty() ? std::string() : trimText(output->back());
  // The last output line is taken as the version: "2.6.1" gives false, "3.0.2" true. Empty output
  // also gives true and leaves the version field at its default.
  result.compatible30 = last.rfind("2.", 0) != 0;
  if (!last.empty()) result.version = last;
  return result;
}

std::string mongoVersionCheckCancelledText(const std::string& database) {
  return mongoShellStoppedText("the server's version was not read, and the collections of the database \"" +
                               database + "\" were not listed.");
}

TNamespaceEntry namespaceCollection(const std::string& ns, const std::string& database,
                                    std::string& collection) {
  // Cleared first, so the caller gets a name only together with TNamespaceEntry::Collection.
  collection.clear();
  if (ns.find("system.indexes") != std::string::npos || ns.find(".$") != std::string::npos)
    return TNamespaceEntry::Skip;
  const std::string low = lower(ns);
  if (low.find("not authorized") != std::string::npos) return TNamespaceEntry::NotAuthorized;
  collection = ns;
  // The database is matched without regard to case, and its length plus the dot is cut:
  // "Shop.orders.items" with database "shop" leaves "orders.items".
  const size_t at = low.find(lower(database) + ".");
  if (at != std::string::npos) collection.erase(at, database.size() + 1);
  return TNamespaceEntry::Collection;
}

TMongoCollectionList listMongoCollections(TMongo& client, const std::string& description,
                                          const std::string& database, bool compatible30) {
  TMongoCollectionList list;
  if (compatible30) {
    std::optional<std::vector<std::string>> names =
        getMongoShellCollections(client, description, database, list.error);
    if (names) list.names = std::move(*names);
    // The stop must be recognised from the shell's own error before that text is replaced below.
    list.cancelled = isMongoShellStopped(list.error);
    if (list.cancelled)
      list.error = mongoShellStoppedText("the collections of the database \"" + database + "\" were not listed.");
    return list;
  }
  TMongoCollection* namespaces = client.getDB(database)->GetCollection("system.namespaces");
  IMongoDBCursor cursor = namespaces->Find();
  while (cursor->HasNext()) {
    IBSONObject entry = cursor->Next();
    // GetItem(0) needs at least one member.
    if (entry->Count() == 0) continue;
    const TBSONItem* first = entry->GetItem(0);
    if (first->ValueType() == bvtInterface) continue;
    std::string name;
    switch (namespaceCollection(first->GetAsString(), database, name)) {
      case TNamespaceEntry::Skip:
        break;
      case TNamespaceEntry::NotAuthorized:
        // Ends the listing at once; names gathered so far stay in the list beside the error.
        list.error = kMongoNotAuthorized;
        return list;
      case TNamespaceEntry::Collection:
        list.names.push_back(name);
        break;
    }
  }
  return list;
}

std::vector<TMongoFilterRow> mongoFilterRows(const GridModel& filter) {
  std::vector<TMongoFilterRow> rows;
  for (int i = 0; i < filter.topRowCount(); ++i) {
    const GridRow* row = filter.topRow(i);
    if (!row->isVisible()) continue;
    // The value stays a Variant, unlike attribute and operator, so that a typed cell keeps its
    // type for filterValue.
    rows.push_back({cellTextOf(row->value(0)), cellTextOf(row->value(1)), row->value(2)});
  }
  return rows;
}

IBSONObject buildFilterQuery(const std::vector<TMongoFilterRow>& rows) {
  std::vector<IBSONObject> conditions;
  for (const TMongoFilterRow& row : rows) {
    Variant value = filterValue(row.value);
    if (!value.isNull()) {
      // Quotes are removed after typing, so they can force text: 'true' in quotes is not read as a
      // boolean and ends as the text true. A value without quotes keeps its type.
      std::string text = value.asString();
      if (text.find('\'') != std::string::npos) {
        text = withoutChar(text, '\'');
        value = Variant(text);
      }
      if (text.find('"') != std::string::npos) value = Variant(withoutChar(text, '"'));
    }
    IBSONObject condition;
    // The pattern is passed as text whatever type the value was given. An operator other than the
    // three tested here falls to "$lte".
    if (row.op == "LIKE")
      condition =
          TBSONObject::NewFrom(row.attribute, TBSONObject::NewFrom("$regex", Variant(value.asString())));
    else if (row.op == "=")
      condition = TBSONObject::NewFrom(row.attribute, value);
    else if (row.op == ">=")
      condition = TBSONObject::NewFrom(row.attribute, TBSONObject::NewFrom("$gte", value));
    else
      condition = TBSONObject::NewFrom(row.attribute, TBSONObject::NewFrom("$lte", value));
    conditions.push_back(std::move(condition));
  }
  if (conditions.empty()) return TBSONObject::Create();
  if (conditions.size() == 1) return conditions.front();
  // "$and" keeps each condition in its own object, so one attribute can appear twice, as in a
  // range with ">=" 1 and "<=" 9.
  IBSONArray all = TBSONArray::Create();
  for (IBSONObject& c : conditions) all->Put(c);
  return TBSONObject::NewFrom("$and", all);
}

TMongoDataSource parseMongoDataSource(const std::string& text) {
  TMongoDataSource source;
  const nlohmann::ordered_json object = parseJsonText(text);
  // Text that does not parse to an object gives the default source; below, an absent or null
  // member likewise leaves its field untouched.
  if (!object.is_object()) return source;
  bool present = false;
  std::string value = memberText(object, "database", present);
  if (present) source.database = value;
  value = memberText(object, "collection", present);
  if (present) source.collection = value;
  value = memberText(object, "query", present);
  if (present) source.query = value;
  return source;
}

std::string mongoDataSourceError(const std::string& database, const std::string& collection,
                                 const std::string& query) {
  if (trimText(database).empty()) return "Database is not specified.";
  if (trimText(collection).empty()) return "Collection is not specified.";
  const std::string q = trimText(query);
  // An empty query is accepted, while valid JSON that is no object, such as [1], is refused.
  if (!q.empty() && !parseJsonText(q).is_object())
    return "Invalid query JSON for the collection specified. Note that MongoDB shell commands are not "
           "supported "
           "for MongoDB data sources. Please refer to the documentation to learn how to write JSON query.";
  return {};
}

std::string mongoDataSourceText(const std::string& database, const std::string& collection,
                                const std::string& query) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["database"] = trimText(database);
  object["collection"] = trimText(collection);
  // The query is stored as a string, not as nested JSON, so parseMongoDataSource returns it
  // exactly as trimmed here.
  object["query"] = trimText(query);
  return object.dump();
}

std::string mongoUnpostedChangesQuestion(const std::string& caption) {
  return "Changes in " + caption + " are not posted and will be lost. Are you sure to continue?";
}
