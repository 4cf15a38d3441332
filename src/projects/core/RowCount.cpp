/*
 * Counts the rows a data source will deliver, with one method per database kind chosen by
 * getRowCount. Oracle, Cassandra and CouchDB are asked for a count over the user's query, MongoDB
 * counts a find, Couchbase reports its bucket's item count, and HBase rows are read and added up.
 * A helper reports failure by filling `error` and returning 0 or by throwing, and getRowCount
 * turns an exception into an error text as well. The connections belong to the caller; a kind
 * whose connection is absent counts as 0 without an error. The parameter and query text functions
 * work on strings alone and need no connection.
 */
#include "projects/core/RowCount.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <thrift/protocol/TBinaryProtocol.h>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/TextEncoding.h"
#include "access/connect/ConnectCommon.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/HBaseHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "hbase/Hbase.h"
#include "platform/http/SslHttpCli.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/ProjectCatalogs.h"
#include "projects/core/TLdThread.h"

using json = nlohmann::ordered_json;
using connect_detail::lower;
namespace hb = apache::hadoop::hbase::thrift;

namespace {

// Returns a member as trimmed text: a string without its quotes, another value as its JSON text,
// such as 10 as "10". Null, absent or no object gives "".
std::string member(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return detail::trimText(it->is_string() ? it->get<std::string>() : it->dump());
}

std::int64_t truncated(const json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number()) {
    const double d = value.get<double>();
    // Fractions are cut toward zero, 12.9 to 12 and -2.7 to -2. The bound lies just below the
    // largest 64-bit integer, about 9.223e18, because converting a larger double is undefined.
    if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(std::trunc(d));
  }
  return 0;
}

// Bytes from 0x80 up belong to UTF-8 letters and must not split a word. The cast is needed because
// isalnum is undefined for negative values.
bool wordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::int64_t oracleCount(TOraSession* session, const std::string& query) {
  TOraQuery q(session);
  // The line break after the query keeps a closing "--" comment from swallowing the parenthesis.
  q.setSQL("select count(*) from ( \n" + query + "\n )");
  q.Open();
  const std::int64_t n = q.Fields(0).AsInteger();
  q.Close();
  return n;
}

std::int64_t mongoCount(TMongo& mongo, const json& d, std::string& error) {
  TMongoDB* db = mongo.getDB(member(d, "database"));
  TMongoCollection* collection = db->GetCollection(member(d, "collection"));
  const std::string query = member(d, "query");
  // Without a query the whole collection is counted.
  if (query.empty()) return collection->Find()->Count();
  const json parsed = parseJsonText(query);
  if (parsed.is_discarded()) return 0;  // no JSON: counted as nothing, the start goes on
  try {
    return collection->Find(jsonToBson(parsed, true))->Count();
  } catch (const std::exception& e) {
    if (parsed.is_object()) throw;
    error = e.what();
    return 0;
  }
}

std::int64_t cassandraCount(TCassandraConnection& cli, const json& d, const std::string& connection,
                            std::string& error) {
  const std::string statement = cassandraCountStatement(d.is_object() && d.contains("query") && d["query"].is_string()
                                                            ? d["query"].get<std::string>()
                                                            : std::string());
  if (statement.empty()) {
    error = "The CQL query of the data source has no FROM clause.";
    return 0;
  }
  cassandra::CqlResult result;
  // Set before the statement runs, since a CQL query may name its table without a keyspace.
  cli.RawAPI().set_keyspace(member(d, "keyspace"));
  cli.RawAPI().execute_cql3_query(result, detail::trimText(statement), cassandra::Compression::NONE,
                                  readConsistencyLevel(connection));
  if (result.rows.empty() || result.rows[0].columns.empty()) return 0;
  const ICqlRow& row = result.rows[0];
  const std::string name = bytesToText(row.columns[0].name, TTextEncoding::OperatingSystemDefault);
  const std::string text =
      getCqlColumnText(row, name, TTextEncoding::OperatingSystemDefault, "bigint", cli.collectionFieldWidth());
  // A text that is no number leaves n at 0.
  std::int64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// Opens a scanner and reads the table through to its end, so the time grows with the number of
// rows. The scanner is held on the server and is closed on both the normal and the failing path.
std::int64_t hbaseCount(const std::shared_ptr<apache::thrift::transport::TTransport>& transport, const json& d) {
  hb::HbaseClient client(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
  std::string filter;
  normalizeHBaseFilter(member(d, "query"), filter);
  const int scanner = TLdThread::openHBaseScanner(client, member(d, "table"), filter);
  std::int64_t total = 0;
  try {
    total = countInBatches([&](int batchSize) {
      std::vector<hb::TRowResult> rows;
      client.scannerGetList(rows, scanner, batchSize);
      return rows.size();
    });
  } catch (...) {
    // A failure to close is swallowed here so that the exception that stopped the reading is the
    // one rethrown.
    try {
      client.scannerClose(scanner);
    } catch (...) {
    }
    throw;
  }
  client.scannerClose(scanner);
  return total;
}

// The client of a pair whose base URL is `url` for one request.
class BaseUrl {
 public:
  // The client is shared with other users of the connections, so its URL is put back when the
  // object goes out of scope, also after an exception. The object must be a named local that lives
  // through the request.
  BaseUrl(THttpCli* cli, const std::string& url) : cli_(cli), previous_(cli->URL) { cli_->URL = url; }
  ~BaseUrl() { cli_->URL = previous_; }

 private:
  THttpCli* cli_;
  std::string previous_;
};

std::int64_t couchbaseCount(TCatalogConnections& c, const json& d, std::string& error) {
  // A positive limit is taken as the count and no request is sent.
  if (auto n = limitParameterCount(member(d, "parameters"))) return *n;
  // At least one of the two clients must be set, which getRowCount checks before calling.
  THttpCli* cli = c.couchbase ? c.couchbase.get() : static_cast<THttpCli*>(c.couchbaseSsl.get());
  BaseUrl url(cli, c.couchBaseURL);
  const std::string answer = httpGetText(c.couchbase.get(), c.couchbase ? nullptr : c.couchbaseSsl.get(),
                                         "/pools/default/buckets/" + member(d, "bucket"));
  // A JSON error answer is looked for first, since it is an object too and would otherwise pass on
  // to the statistics and count as 0.
  if (std::string e = jsonErrorText(answer); !e.empty()) {
    error = e;
    return 0;
  }
  const json parsed = parseJsonText(answer);
  if (!parsed.is_object()) {
    error = answer;  // a failed request answered with plain text
    return 0;
  }
  if (!parsed.contains("basicStats") || !parsed["basicStats"].is_object() ||
      !parsed["basicStats"].contains("itemCount"))
    return 0;
  return truncated(parsed["basicStats"]["itemCount"]);
}

// Posts a temporary view with the user's map function and the built-in "_count" reduce. Ungrouped,
// the answer holds a single row whose value is the total.
std::int64_t couchDBCount(TCatalogConnections& c, const json& d, std::string& error) {
  const std::string parameters = member(d, "parameters");
  if (auto n = limitParameterCount(parameters)) return *n;
  // CouchDB refuses include_docs on a view that is reduced.
  const std::string params = withoutIncludeDocs(parameters);
  const json body = {{"map", member(d, "query")}, {"reduce", "_count"}};
  std::string path = "/" + member(d, "database") + "/_temp_view";
  if (!params.empty()) path += "?" + params;
  const std::string answer = httpPostText(c.couchDB.get(), c.couchDB ? nullptr : c.couchDBSsl.get(), path,
                                          body.dump(), "application/json");
  if (std::string e = jsonErrorText(answer); !e.empty()) {
    error = e;
    return 0;
  }
  const json parsed = parseJsonText(answer);
  if (!parsed.is_object()) {
    error = answer;
    return 0;
  }
  // No rows means that the map function emitted nothing, which is a count of 0 and no error.
  if (!parsed.contains("rows") || !parsed["rows"].is_array() || parsed["rows"].empty())
    return 0;
  const json& first = parsed["rows"][0];
  if (!first.is_object() || !first.contains("value")) return 0;
  return truncated(first["value"]);
}

}  // namespace

// Finds the first "limit=" in any letter case and reads up to the next '&'. In "limit=50&skip=5"
// the value starts at 6 and ends before 8, giving 50. A value of 0, a negative one or one with
// other characters, such as "5x", gives nothing, and the caller then counts by request.
std::optional<std::int64_t> limitParameterCount(const std::string& parameters) {
  const std::string low = lower(parameters);
  const std::size_t at = low.find("limit=");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + 6;
  const std::size_t end = parameters.find('&', from);
  const std::string value =
      detail::trimText(parameters.substr(from, end == std::string::npos ? std::string::npos : end - from));
  std::int64_t n = 0;
  auto r = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || n <= 0) return std::nullopt;
  return n;
}

std::int64_t skipParameterCount(const std::string& parameters) {
  const std::string low = lower(parameters);
  for (std::size_t at = low.find("skip="); at != std::string::npos; at = low.find("skip=", at + 5)) {
    // Accepts "skip=" at the start of a parameter and passes over a longer name that ends the same
    // way, such as "noskip=3".
    if (at > 0 && low[at - 1] != '&' && low[at - 1] != '?' && low[at - 1] != ' ') continue;
    const std::size_t end = low.find('&', at + 5);
    const std::string value =
        detail::trimText(low.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
    std::int64_t n = 0;
    auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    // The first real skip parameter decides: "limit=5&skip=20" gives 20, and a negative or
    // malformed number gives 0 without looking further.
    return value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || n < 0 ? 0 : n;
  }
  return 0;
}

// Adds up batches until an empty one arrives: 5000, 5000, 1200 and 0 give 11200. A short batch
// does not end the loop, so `read` must return 0 at some point.
std::int64_t countInBatches(const std::function<std::size_t(int batchSize)>& read) {
  std::int64_t total = 0;
  for (;;) {
    const std::size_t n = read(5000);
    if (n == 0) return total;
    total += static_cast<std::int64_t>(n);
  }
}

std::string withoutIncludeDocs(const std::string& parameters) {
  std::string out;
  std::size_t from = 0;
  bool first = true;
  // The comparison includes the end position so that an empty part after a trailing '&' is kept.
  while (from <= parameters.size()) {
    const std::size_t end = parameters.find('&', from);
    const std::string part = parameters.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (lower(detail::trimText(part)).rfind("include_docs=", 0) != 0) {
      // `first` is used and not out.empty(), because an empty first part, as in "&a=1", must still
      // be followed by its '&'. "a=1&include_docs=true&b=2" becomes "a=1&b=2".
      if (!first) out += '&';
      out += part;
      first = false;
    }
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return detail::trimText(out);
}

// Replaces everything before the first FROM with a count and keeps the rest, conditions included.
// Quoted texts and whole words are stepped over, so in "select from_date, 'from' from users"
// neither from_date nor 'from' matches, and what follows the third one is used. Without a FROM the
// result is empty, which cassandraCount reports as an error.
std::string cassandraCountStatement(const std::string& query) {
  const std::size_t n = query.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = query[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < n && query[j] != c) ++j;
      // For an unclosed quote j is n, so i passes the end and the loop stops. A doubled quote
      // inside a text closes and reopens it, with the same result.
      i = j + 1;
    } else if (wordChar(c)) {
      std::size_t j = i;
      while (j < n && wordChar(query[j])) ++j;
      if (j - i == 4 && lower(query.substr(i, 4)) == "from") return "select count(*) from " + query.substr(j);
      i = j;
    } else {
      ++i;
    }
  }
  return {};
}

std::int64_t getRowCount(const std::string& kind, const json& description, TCatalogConnections& c,
                         const std::string& connection, std::string& error) {
  // Cleared first, because an empty text afterwards is what tells a true count of 0 from a
  // failure.
  error.clear();
  try {
    if (kind == "Oracle") {
      if (!c.oracle) return 0;
      return oracleCount(c.oracle.get(), description.is_object() && description.contains("query") &&
                                                 description["query"].is_string()
                                             ? description["query"].get<std::string>()
                                             : std::string());
    }
    if (kind == "MongoDB") return c.mongoDB ? mongoCount(*c.mongoDB, description, error) : 0;
    if (kind == "Cassandra") return c.cassandra ? cassandraCount(*c.cassandra, description, connection, error) : 0;
    if (kind == "HBase") return c.hbaseTransport ? hbaseCount(c.hbaseTransport, description) : 0;
    if (kind == "Couchbase")
      return c.couchbase || c.couchbaseSsl ? couchbaseCount(c, description, error) : 0;
    if (kind == "CouchDB") return c.couchDB || c.couchDBSsl ? couchDBCount(c, description, error) : 0;
  } catch (const std::exception& e) {
    error = e.what();
    // An exception without a message still has to leave a text, or the failure would read as
    // success.
    if (error.empty()) error = "Unknown error.";
  }
  // Reached after an exception and for a kind not listed above; the latter leaves `error` empty.
  return 0;
}
