// The load worker's nested data sources: sub-documents and arrays that a
// mapping child draws from other data sources of the run for the record in
// hand, read over the worker's source connection.

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <QUrl>
#include <string>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/Mongo.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/HBaseHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/bson/TextEncoding.h"
#include "hbase/Hbase.h"
#include "platform/grid/GridModel.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/oracle/TOraField.h"
#include "platform/oracle/TOraParam.h"
#include "platform/oracle/TOraQuery.h"
#include "projects/core/TLdThread.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/GridConversions.h"

using json = nlohmann::ordered_json;
namespace hb = apache::hadoop::hbase::thrift;

namespace {

// Puts every member of a nested source's document by its exact name: columns,
// qualifiers and members that differ only in letter case stay apart.
void putAllExact(const IBSONObject& result, const IBSONObject& doc) {
  for (int i = 0; i < doc->Count(); ++i) {
    const TBSONItem* item = doc->GetItem(i);
    // Each named source is copied into the same result document, in the order of the list, so an
    // object child ends up flat: the members of all its sources side by side, with no level per
    // source.
    result->PutExact(item->Name(), item->Value());
  }
}

// Returns a reference, so the fallback has to be static: a local would be gone when the caller
// reads it. A child that is no object, or has no "children", gives a null JSON value, and
// mapDocument is still called with it.
const json& childrenOf(const json& child) {
  static const json none;
  if (!child.is_object()) return none;
  auto it = child.find("children");
  return it == child.end() ? none : *it;
}

// Missing, null and blank entries all come back as an empty text, so callers cannot tell them
// apart. An entry that is not a string is returned as its JSON text: a query kept as the object
// {"a":1} arrives as the text {"a":1}.
std::string descriptionText(const json& description, const char* key) {
  auto it = description.find(key);
  if (it == description.end() || it->is_null()) return {};
  return detail::trimText(it->is_string() ? it->get<std::string>() : it->dump());
}

// Calls `each` with every trimmed name of a comma-separated list.
template <class F>
void forEachName(const std::string& source, F&& each) {
  std::string rest = detail::trimText(source);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    // An empty name between two commas is passed on as well: "a,,b" calls `each` with "a", "" and
    // "b". A trailing comma adds nothing, because the rest is then empty and the loop ends.
    each(detail::trimText(rest.substr(0, comma)));
    if (comma == std::string::npos) break;
    rest = detail::trimText(rest.substr(comma + 1));
  }
}

bool isNameChar(unsigned char c) {
  // The dot belongs to a name, so ":a.b" is read as the one name "a.b". Bytes from 0x80 up keep
  // UTF-8 names whole. The parameter is unsigned because isalnum is undefined for negative values.
  return std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '#' || c >= 0x80;
}

}  // namespace

// Picks the reader by the kind of data source. Oracle and Cassandra take their parameters from the
// raw parent row in `record`, the others from the members of the parent document `doc`. Only
// Oracle needs `dsName`, to recognise a source that is the parent row itself.
IBSONObject TLdThread::nestedObject(const json& child, const TLdRecord& record, const IBSONObject& doc,
                                    const std::string& source, const std::string& dsName, const std::string& kind) {
  if (kind == "Oracle") return getNestedOracleObject(child, record.oracle, source, dsName);
  if (kind == "MongoDB") return getNestedMongoObject(child, doc, source);
  if (kind == "Cassandra") return getNestedCassObject(child, record.cql, source);
  if (kind == "HBase") return getNestedHBaseObject(child, doc, source);
  if (kind == "CouchDB") return getNestedCouchDBObject(child, doc, source);
  if (kind == "Couchbase") return getNestedCouchBaseObject(child, doc, source);
  // a JSON-file document has no data sources to draw from
  if (kind == "JSON File") return {};
  throw std::runtime_error("Nested data sources of kind " + kind + " are not available in this build.");
}

// The array counterpart of nestedObject. It takes no `dsName`, since the Oracle list runs the
// query of every source it names, the parent's own included.
IBSONArray TLdThread::nestedList(const json& child, const TLdRecord& record, const IBSONObject& doc,
                                 const std::string& source, const std::string& kind) {
  if (kind == "Oracle") return getNestedOracleList(child, record.oracle, source);
  if (kind == "MongoDB") return getNestedMongoList(child, doc, source);
  if (kind == "Cassandra") return getNestedCassList(child, record.cql, source);
  if (kind == "HBase") return getNestedHBaseList(child, doc, source);
  if (kind == "CouchDB") return getNestedCouchDBList(child, doc, source);
  if (kind == "Couchbase") return getNestedCouchBaseList(child, doc, source);
  // An empty handle, not an empty array: callers have to test it before use.
  if (kind == "JSON File") return {};
  throw std::runtime_error("Nested data sources of kind " + kind + " are not available in this build.");
}

// ------------------------------------------------------------------ parameters

std::string TLdThread::processParams(const std::string& query, const IBSONObject& parent,
                                     const std::function<std::string(const std::string&)>& literal) {
  const std::string text = detail::trimText(query);
  // Without a parent there is nothing to substitute, so the markers stay in the text as written.
  if (!parent) return text;
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != ':') {
      out += text[i++];
      continue;
    }
    // For "k = :id)" the scan starts after the colon and stops at ")", which leaves the name "id".
    // A colon with no name character after it gives an empty name, which the search below never
    // matches.
    size_t end = i + 1;
    while (end < text.size() && isNameChar(static_cast<unsigned char>(text[end]))) ++end;
    const std::string name = text.substr(i + 1, end - i - 1);
    const TBSONItem* found = nullptr;
    // A member of exactly that name first, then one with letter case
    // ignored: members such as "id" and "ID" are different values.
    for (const bool exact : {true, false})
      for (int n = 0; n < parent->Count() && !found && !name.empty(); ++n) {
        const TBSONItem* item = parent->GetItem(n);
        // Null, empty and interface-held values have no plain text to insert. They count as not
        // found, so they cannot fill a marker.
        if (item->Value().isNull() || item->Value().isEmpty() || item->Value().isInterface()) continue;
        if (exact ? item->Name() == name : detail::sameKey(item->Name(), name)) found = item;
      }
    if (!found) {
      // The unmatched piece is copied unchanged, colon included. Colons that belong to the query's
      // own language, as in "x ? 1 : 2", pass through this way.
      out.append(text, i, end - i);
    } else {
      const std::string value = found->GetAsString();
      // `literal` encodes the value for the place it lands in: script, query string or filter.
      // With an empty function the value goes in as it is, so a caller has to choose the encoder
      // that fits its text.
      out += literal ? literal(value) : value;
    }
    // Scanning goes on behind the marker in the source text, not in the output, so a value that
    // itself contains ":name" is not expanded again.
    i = end;
  }
  return out;
}

// Finds the field for a parameter name after dropping quote characters from it, so "Id" in quotes
// and Id without them look for the same field. Returns null if none matches. The pointer refers to
// the query's own field and must not outlive the query.
TOraField* TLdThread::findQueryFullName(const TOraQuery& query, const std::string& name) {
  std::string bare;
  for (char c : name)
    if (c != '"' && c != '\'') bare += c;
  // A field of exactly that name first: fields such as "id" and "ID" are
  // different columns, and the other one's value would read other rows.
  for (int i = 0; i < query.FieldCount(); ++i) {
    const TOraField& field = query.Fields(i);
    if (field.FullName() == bare) return const_cast<TOraField*>(&field);
  }
  for (int i = 0; i < query.FieldCount(); ++i) {
    const TOraField& field = query.Fields(i);
    if (detail::sameKey(field.FullName(), bare)) return const_cast<TOraField*>(&field);
  }
  return nullptr;
}

// ------------------------------------------------------------------ Oracle

namespace {

// A nested query on the worker's session, its parameters bound from the
// parent row's fields of the same names.
std::unique_ptr<TOraQuery> openNestedOracle(const TLdThread& worker, TOraSession* session, const json& description,
                                            TOraQuery* parent) {
  auto query = std::make_unique<TOraQuery>(session);
  worker.setOraQueryOptions(*query);
  // The SQL has to be set before the parameters are walked, as they come from its text, and the
  // values have to be bound before Open runs it.
  query->setSQL(descriptionText(description, "query"));
  if (parent)
    for (int i = 0; i < query->Params().Count(); ++i) {
      TOraParam& param = query->Params().Items(i);
      // A parameter with no field of its name in the parent row is left as the query set it up;
      // nothing is raised here.
      if (const TOraField* field = TLdThread::findQueryFullName(*parent, param.Name())) param.setValue(field->Value());
    }
  query->Open();
  return query;
}

}  // namespace

// Merges one row from each named source into a single document. A source without rows adds
// nothing, while an unknown name raises and ends the whole object.
IBSONObject TLdThread::getNestedOracleObject(const json& child, TOraQuery* parent, const std::string& source,
                                             const std::string& dsName) {
  IBSONObject result = TBSONObject::Create();
  forEachName(source, [&](const std::string& name) {
    const json* description = getDSbyName(name);
    if (!description) throw std::runtime_error("Unable to find data source " + name);
    IBSONObject doc;
    // Here no query is run and the parent's cursor is not moved, so the load's own reading
    // position stays where it was.
    if (detail::sameKey(name, dsName) && parent) {
      // the parent row itself, regrouped under a name of its own
      doc = getOracleBSON(name, *parent, ignoreNulls);
      if (doc->Count() > 0) mapDocument(childrenOf(child), TLdRecord{parent, nullptr}, name, "Oracle", doc);
    } else {
      auto query = openNestedOracle(*this, srcOracle.get(), *description, parent);
      if (!query->Eof()) {
        doc = getOracleBSON(name, *query, ignoreNulls);
        // The nested row is passed on as the record, so sources nested deeper bind their
        // parameters from this row and not from the outer parent.
        if (doc->Count() > 0) mapDocument(childrenOf(child), TLdRecord{query.get(), nullptr}, name, "Oracle", doc);
      }
      query->Close();
    }
    // `doc` is still an empty handle when the query had no row.
    if (doc) putAllExact(result, doc);
  });
  return result;
}

// Runs each source's query to its end and appends one document per row, source after source in the
// order of the list. Every row is mapped while the cursor still stands on it, because the record
// passed to mapDocument is the live query.
IBSONArray TLdThread::getNestedOracleList(const json& child, TOraQuery* parent, const std::string& source) {
  IBSONArray result = TBSONArray::Create();
  forEachName(source, [&](const std::string& name) {
    const json* description = getDSbyName(name);
    if (!description) throw std::runtime_error("Unable to find data source " + name);
    auto query = openNestedOracle(*this, srcOracle.get(), *description, parent);
    for (; !query->Eof(); query->Next()) {
      IBSONObject doc = getOracleBSON(name, *query, ignoreNulls);
      if (doc->Count() == 0) continue;
      mapDocument(childrenOf(child), TLdRecord{query.get(), nullptr}, name, "Oracle", doc);
      result->Put(Variant(doc));
    }
    query->Close();
  });
  return result;
}

// ------------------------------------------------------------------ MongoDB

namespace {

// Opens a cursor for one source. A blank query finds the whole collection. Otherwise the text must
// be a JSON object, and only its top-level string members can be parameters: in {"a":{"$gt":":x"}}
// the inner ":x" is left alone.
IMongoDBCursor findNestedMongo(TMongo& client, const json& description, const IBSONObject& parent) {
  TMongoCollection* collection =
      client.getDB(descriptionText(description, "database"))->GetCollection(descriptionText(description, "collection"));
  const std::string text = descriptionText(description, "query");
  if (text.empty()) return collection->Find();
  json query = parseJsonText(text);
  if (query.is_discarded()) throw std::runtime_error("Invalid nested MongoDB JSON query: " + text);
  if (!query.is_object()) throw EVariantTypeCastError("Invalid class typecast");
  for (auto& [key, value] : query.items()) {
    if (!value.is_string()) continue;
    const std::string member = detail::trimText(value.get<std::string>());
    const size_t colon = member.find(':');
    if (colon == std::string::npos || !parent) continue;
    // The name is everything behind the first colon, and text before it is dropped: ":custId" and
    // "p:custId" both look up "custId". If the parent has no usable value, the member keeps its
    // text and is searched for literally.
    const TBSONItem* item = parent->Find(member.substr(colon + 1));
    if (!item || item->Value().isNull() || item->Value().isInterface()) continue;
    // the parent's value takes the member's place as a value, never as query text
    const IBSONObject one = TBSONObject::Create();
    one->Put("v", item->Value());
    // The round trip through a one-member document keeps the type: the number 5 becomes {"v":5}
    // and comes back as the number 5, not as the text "5". `value` is a reference, so this
    // assignment changes `query` itself.
    value = parseJsonText(one->AsJson()).value("v", json());
  }
  return collection->Find(jsonToBson(query, true));
}

}  // namespace

IBSONObject TLdThread::getNestedMongoObject(const json& child, const IBSONObject& parent, const std::string& source) {
  IBSONObject result = TBSONObject::Create();
  forEachName(source, [&](const std::string& name) {
    const json* description = getDSbyName(name);
    if (!description) throw std::runtime_error("Unable to find data source " + name);
    IMongoDBCursor cursor = findNestedMongo(*srcMongoDB, *description, parent);
    // Leaves only the lambda: the next name of the list is still read.
    if (!cursor->HasNext()) return;
    IBSONObject doc = subDocumentForExport(name, cursor, ignoreNulls);
    if (doc->Count() > 0) mapDocument(childrenOf(child), TLdRecord{}, name, "MongoDB", doc);
    putAllExact(result, doc);
  });
  return result;
}

IBSONArray TLdThread::getNestedMongoList(const json& child, const IBSONObject& parent, const std::string& source) {
  IBSONArray result = TBSONArray::Create();
  forEachName(source, [&](const std::string& name) {
    const json* description = getDSbyName(name);
    if (!description) throw std::runtime_error("Unable to find data source " + name);
    IMongoDBCursor cursor = findNestedMongo(*srcMongoDB, *description, parent);
    // Nothing in this loop moves the cursor itself. It relies on subDocumentForExport to take the
    // next document, also for those skipped as empty.
    while (cursor->HasNext()) {
      IBSONObject doc = subDocumentForExport(name, cursor, ignoreNulls);
      if (doc->Count() == 0) continue;
      mapDocument(childrenOf(child), TLdRecord{}, name, "MongoDB", doc);
      result->Put(Variant(doc));
    }
  });
  return result;
}

// ------------------------------------------------------------------ CouchDB and Couchbase

namespace {

// A parameter value inside a map function: a JavaScript string literal.
std::string scriptLiteral(const std::string& value) {
  std::string out = json(value).dump(-1, ' ', true);
  return out;
}

// A parameter value inside the view's query string: its JSON text,
// percent-encoded.
std::string viewParameter(const std::string& value) {
  // The quotes are part of the encoded text: abc turns into "abc" and then into %22abc%22.
  // Characters such as "&" in a value therefore cannot end the parameter early.
  return QUrl::toPercentEncoding(QString::fromStdString(json(value).dump(-1, ' ', false))).toStdString();
}

}  // namespace

// Reads a view page by page for both stores. Each row's document is mapped first and then handed
// to `each`; documents without members are dropped. With `first` set, reading ends after the first
// row, even if that row gave an empty document.
void TLdThread::readNestedView(const json& child, const IBSONObject& parent, const std::string& name,
                               bool couchbase, bool first, const std::function<void(IBSONObject)>& each) {
  const json* description = getDSbyName(name);
  if (!description) throw std::runtime_error("Unable to find data source " + name);
  const std::string store = descriptionText(*description, couchbase ? "bucket" : "database");
  const std::string query = processParams(descriptionText(*description, "query"), parent, scriptLiteral);
  const std::string params = processParams(descriptionText(*description, "parameters"), parent, viewParameter);
  const int limit = fetchLimit > 0 ? fetchLimit : 100;
  int skip = 0;
  for (;;) {
    // Keeps the start of this page before the query call, which is given `skip` itself. The row
    // fetches below need the start of the page their rows came from, and nothing else in the loop
    // changes `skip`.
    const int offset = skip;
    std::string answer;
    if (couchbase) {
      // The plain client is preferred over the SSL one, here as in the other requests. The address
      // is set again before every page, as the client object is shared with other calls.
      if (THttpCli* cli = srcCli ? srcCli.get() : static_cast<THttpCli*>(srcCliSsl.get())) cli->URL = srcCliRESTUrl;
      const std::string quoted = json(query).dump();
      // dump escapes the function and puts quotes around it, and the substr takes off only those
      // outer quotes: emit("a") is passed as emit(\"a\"). The CouchDB branch needs no such step,
      // as it serializes the whole view object.
      answer = queryCouchbaseTempView(srcCli.get(), srcCliSsl.get(), store, params,
                                      quoted.substr(1, quoted.size() - 2), limit, skip, false);
    } else {
      const json view{{"map", query}};
      answer = queryCouchDBView(srcCli.get(), srcCliSsl.get(), "/" + store + "/_temp_view?" + params, view.dump(),
                                limit, skip, false);
    }
    const std::string error = jsonErrorText(answer);
    // The prefix is added only where it is absent, so a message does not start with "Error: "
    // twice.
    if (!error.empty()) throw std::runtime_error(error.rfind("Error: ", 0) == 0 ? error : "Error: " + error);
    json parsed = parseJsonText(answer);
    if (!parsed.is_object()) return;
    auto rows = parsed.find("rows");
    if (rows == parsed.end() || !rows->is_array() || rows->empty()) return;
    const int count = static_cast<int>(rows->size());
    for (int index = 0; index < count; ++index) {
      // The row fetch gets a pointer into `parsed`, which lives for this page only. `index` counts
      // within the page, and `offset` tells where the page begins.
      IBSONObject doc =
          couchbase ? fetchCouchbaseRowDocument(name, srcCli.get(), srcCliSsl.get(), &*rows, srcCliRESTUrl, store,
                                                query, params, limit, offset, index, ignoreNulls)
                    : fetchCouchDBRowDocument(name, srcCli.get(), srcCliSsl.get(), &*rows, store, query, params, limit,
                                              offset, index, ignoreNulls);
      if (doc->Count() > 0) {
        mapDocument(childrenOf(child), TLdRecord{}, name, couchbase ? "Couchbase" : "CouchDB", doc);
        each(doc);
      }
      if (first) return;
    }
    // A page that is not full is the last. With a limit of 100, 230 rows come as 100, 100 and 30;
    // with 200 rows a third, empty page is asked for and ends the loop above.
    if (count < limit) return;
  }
}

IBSONObject TLdThread::getNestedCouchDBObject(const json& child, const IBSONObject& parent, const std::string& source) {
  IBSONObject result = TBSONObject::Create();
  forEachName(source, [&](const std::string& name) {
    // The two flags select CouchDB and the first row only; the list variant below passes false for
    // the second and collects every row.
    readNestedView(child, parent, name, false, true, [&](IBSONObject doc) { putAllExact(result, doc); });
  });
  return result;
}

IBSONArray TLdThread::getNestedCouchDBList(const json& child, const IBSONObject& parent, const std::string& source) {
  IBSONArray result = TBSONArray::Create();
  forEachName(source, [&](const std::string& name) {
    readNestedView(child, parent, name, false, false, [&](IBSONObject doc) { result->Put(Variant(doc)); });
  });
  return result;
}

IBSONObject TLdThread::getNestedCouchBaseObject(const json& child, const IBSONObject& parent,
                                                const std::string& source) {
  IBSONObject result = TBSONObject::Create();
  forEachName(source, [&](const std::string& name) {
    readNestedView(child, parent, name, true, true, [&](IBSONObject doc) { putAllExact(result, doc); });
  });
  return result;
}

IBSONArray TLdThread::getNestedCouchBaseList(const json& child, const IBSONObject& parent, const std::string& source) {
  IBSONArray result = TBSONArray::Create();
  forEachName(source, [&](const std::string& name) {
    readNestedView(child, parent, name, true, false, [&](IBSONObject doc) { result->Put(Variant(doc)); });
  });
  return result;
}

// ------------------------------------------------------------------ HBase

namespace {

// A parameter value inside a quoted filter-language literal.
std::string filterLiteral(const std::string& value) {
  std::string out;
  // O'Brien becomes O''Brien, the filter language's way to write a quote inside a literal. The
  // surrounding quotes are not added, so the filter must already have them around the marker.
  for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

}  // namespace

// Returns the id of a scanner held open on the server; the caller has to close it. A blank filter
// scans the whole table.
int TLdThread::openHBaseScanner(hb::HbaseClient& cli, const std::string& table, const std::string& filter) {
  if (detail::isBlank(filter)) return cli.scannerOpen(table, "", {}, {});
  hb::TScan scan;
  // The generated setters also mark the optional fields as set, and Thrift sends only those. Empty
  // start and stop rows leave the scan unbounded, so the filter alone decides which rows come
  // back.
  scan.__set_startRow("");
  scan.__set_stopRow("");
  scan.__set_filterString(filter);
  scan.__set_caching(0);
  return cli.scannerOpenWithScan(table, scan, {});
}

void TLdThread::readNestedHBase(const json& child, const IBSONObject& parent, const std::string& name, bool first,
                                const std::function<void(IBSONObject)>& each) {
  const json* description = getDSbyName(name);
  if (!description) throw std::runtime_error("Unable to find data source " + name);
  std::string filter;
  normalizeHBaseFilter(descriptionText(*description, "query"), filter);
  // Parameters go in after the filter has been normalized, so that step cannot alter a value taken
  // from the parent.
  filter = processParams(filter, parent, filterLiteral);
  const std::string table = descriptionText(*description, "table");
  const int scanner = openHBaseScanner(*srcHbaseCli, table, filter);
  // Closes the scanner on every way out: the end of the rows, the early return for `first`, and an
  // exception from mapping or from `each`. Errors of the close are swallowed because a throwing
  // destructor would end the program.
  struct Close {
    hb::HbaseClient& cli;
    int id;
    ~Close() {
      try {
        cli.scannerClose(id);
      } catch (...) {
      }
    }
  } close{*srcHbaseCli, scanner};
  // One layout serves all rows of the scan; it starts with the row key column and is passed to
  // getHBaseBSON for each row.
  GridModel layout;
  layout.addColumn("Row Key", layout.addBand(""));
  const int block = first ? 1 : (fetchLimit > 0 ? fetchLimit : 100);
  for (;;) {
    std::vector<hb::TRowResult> rows;
    srcHbaseCli->scannerGetList(rows, scanner, block);
    // Only an empty block ends the scan. A block shorter than asked for is not taken as the end,
    // unlike a short page of a view.
    if (rows.empty()) return;
    for (const hb::TRowResult& row : rows) {
      IBSONObject doc = getHBaseBSON(name, row, ignoreNulls, layout, srcEncoding);
      if (doc->Count() > 0) {
        mapDocument(childrenOf(child), TLdRecord{}, name, "HBase", doc);
        each(doc);
      }
      if (first) return;
    }
  }
}

IBSONObject TLdThread::getNestedHBaseObject(const json& child, const IBSONObject& parent, const std::string& source) {
  IBSONObject result = TBSONObject::Create();
  forEachName(source, [&](const std::string& name) {
    readNestedHBase(child, parent, name, true, [&](IBSONObject doc) { putAllExact(result, doc); });
  });
  return result;
}

IBSONArray TLdThread::getNestedHBaseList(const json& child, const IBSONObject& parent, const std::string& source) {
  IBSONArray result = TBSONArray::Create();
  forEachName(source, [&](const std::string& name) {
    readNestedHBase(child, parent, name, false, [&](IBSONObject doc) { result->Put(Variant(doc)); });
  });
  return result;
}

// ------------------------------------------------------------------ Cassandra

std::string TLdThread::processCassandraParams(const std::string& query, const std::string& keyspace,
                                              const ICqlRow* parent, const std::string& colFamily,
                                              std::vector<std::string>& values) {
  // Replaces each known marker by "?" and adds its value to `values` in the same order: "a = :x
  // and b = :y" becomes "a = ? and b = ?" with the values of x and y. A name used twice is bound
  // twice. Without a parent the query is returned unchanged and `values` stays empty.
  values.clear();
  if (!parent) return query;
  std::string out;
  size_t i = 0;
  while (i < query.size()) {
    if (query[i] != ':') {
      out += query[i++];
      continue;
    }
    size_t end = i + 1;
    while (end < query.size() && isNameChar(static_cast<unsigned char>(query[end]))) ++end;
    const std::string name = query.substr(i + 1, end - i - 1);
    const cassandra::Column* found = nullptr;
    std::string columnName;
    if (!name.empty())
      for (const cassandra::Column& column : parent->columns) {
        // `columnName` keeps the folded name of the matching column after the break, and the type
        // lookup and the text lookup below use it. Letter case is ignored from the start here,
        // with no exact pass first.
        columnName = detail::foldKey(bytesToText(column.name, srcEncoding));
        if (columnName == detail::foldKey(name)) {
          found = &column;
          break;
        }
      }
    if (!found) {
      // An unknown name stays in the query and adds no value, which keeps the "?" marks and
      // `values` equal in number.
      out.append(query, i, end - i);
    } else {
      std::string type = lookupCachedColumnType(srcCasColTypes, keyspace, colFamily, columnName);
      if (type.empty()) {
        type = getColumnCqlType(*srcCasCli, keyspace, colFamily, consLevelRead, columnName);
        // The type is remembered as "keyspace.family.column:type", so later records find it in the
        // cache and do not ask the server again.
        srcCasColTypes.push_back(keyspace + "." + colFamily + "." + columnName + ":" + type);
      }
      const std::string text =
          getCqlColumnText(*parent, columnName, srcEncoding, type, srcCasCli->collectionFieldWidth());
      out += '?';
      // The column's raw bytes are bound, not its text, so nothing is lost in a conversion. The
      // text only decides whether the value is blank; a blank or unset value is bound as an empty
      // string.
      values.push_back(detail::isBlank(text) || !found->__isset.value ? std::string() : found->value);
    }
    i = end;
  }
  return out;
}

void TLdThread::readNestedCass(const json& child, const ICqlRow* parent, const std::string& name, bool first,
                               const std::function<void(IBSONObject)>& each) {
  const json* description = getDSbyName(name);
  if (!description) throw std::runtime_error("Unable to find data source " + name);
  const std::string keyspace = descriptionText(*description, "keyspace");
  const std::string colFamily = descriptionText(*description, "columnfamily");
  std::vector<std::string> values;
  const std::string query =
      processCassandraParams(descriptionText(*description, "query"), keyspace, parent, colFamily, values);
  // The keyspace is set on the connection before the query runs, so a table name without a
  // keyspace is looked up in the one of this source.
  srcCasCli->RawAPI().set_keyspace(keyspace);
  const cassandra::CqlResult result = runBoundCql(*srcCasCli, query, values, consLevelRead);
  // The type cache has to be filled for this table before the loop, as getCassandraBSON is given
  // it to turn the columns into values.
  cacheTableColumnTypes(*srcCasCli, srcCasColTypes, keyspace, consLevelRead, colFamily);
  // The whole result is already in memory; `first` only limits how many of its rows are turned
  // into documents.
  const int rows = first ? std::min<int>(1, static_cast<int>(result.rows.size())) : static_cast<int>(result.rows.size());
  for (int i = 0; i < rows; ++i) {
    IBSONObject doc = getCassandraBSON(name, *srcCasCli, srcCasColTypes, ignoreNulls, i, colFamily, keyspace, result,
                                       consLevelRead, srcEncoding);
    if (doc->Count() == 0) continue;
    // The record points into `result`, which is not changed and outlives the loop, so deeper
    // Cassandra sources can bind from this row during the call. The pointer must not be kept
    // beyond it.
    mapDocument(childrenOf(child), TLdRecord{nullptr, &result.rows[static_cast<size_t>(i)]}, name, "Cassandra", doc);
    each(doc);
  }
}

IBSONObject TLdThread::getNestedCassObject(const json& child, const ICqlRow* parent, const std::string& source) {
  IBSONObject result = TBSONObject::Create();
  forEachName(source, [&](const std::string& name) {
    readNestedCass(child, parent, name, true, [&](IBSONObject doc) { putAllExact(result, doc); });
  });
  return result;
}

IBSONArray TLdThread::getNestedCassList(const json& child, const ICqlRow* parent, const std::string& source) {
  IBSONArray result = TBSONArray::Create();
  forEachName(source, [&](const std::string& name) {
    readNestedCass(child, parent, name, false, [&](IBSONObject doc) { result->Put(Variant(doc)); });
  });
  return result;
}
