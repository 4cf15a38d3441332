/*
 * Checks how the settings of a database connection are turned into a compact JSON text and read
 * back, which choices are offered for them, and which message tells of a missing or wrong value.
 * The table in buildCases serves two tests: its texts are compared with what
 * buildConnectionDescription writes, then given to parseConnectionDescription, whose result must
 * build the same text again. A case added there therefore has to hold in both directions. The
 * validation tests take settings made by hand and do not pass through JSON.
 */
#include "shell/core/ConnectionDescription.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The rows arrive in a std::map, which sorts them by key, so the order in which a case lists them
// is lost here. The key order of the built text can then come from the kind alone.
ConnectionSettings settingsOf(const std::string& kind, std::map<std::string, std::string> values) {
  return ConnectionSettings{kind, std::move(values)};
}

struct BuildCase {
  const char* name;
  ConnectionSettings settings;
  // Compared as a whole string, so key order, escaping and the lack of blanks between members all
  // count.
  std::string expected;
};

// Texts typed with blanks around them are written trimmed, credentials (user
// names and passwords) exactly as typed; keys in the kind's fixed order
// whatever order the rows were given in.
const std::vector<BuildCase>& buildCases() {
  // Ports are written as JSON numbers: the row text 27018 becomes 27018 without quotes. A port
  // that is missing, blank or no number takes the kind's default: 5984 for CouchDB, 9090 and 60010
  // for HBase, 8091 and 8092 for Couchbase, and 0 for a proxy port. The text x12 counts as no
  // number and gives 8092 as the restport.
  static const std::vector<BuildCase> cases = {
      {"MongoDB full",
       settingsOf("MongoDB", {{"authdb", " admin "},
                              {"mechanism", "SCRAM-SHA-1"},
                              {"password", "s3cret"},
                              {"user", "  ann"},
                              {"database", "sales\t"},
                              {"port", "27018"},
                              {"host", " db1.example "}}),
       R"({"dbtype":"MongoDB","host":"db1.example","port":27018,"database":"sales","user":"  ann","password":"s3cret","mechanism":"SCRAM-SHA-1","authdb":"admin"})"},
      {"MongoDB host and database only",
       settingsOf("MongoDB", {{"host", "h"}, {"database", "d"}, {"port", "27017"}}),
       R"({"dbtype":"MongoDB","host":"h","port":27017,"database":"d","user":"","password":"","mechanism":"","authdb":""})"},
      {"Cassandra",
       settingsOf("Cassandra", {{"host", "cass1"},
                                {"port", "9161"},
                                {"user", "bob"},
                                {"password", "pw"},
                                {"encoding", "UTF8"},
                                {"readlevel", "QUORUM"},
                                {"writelevel", "ANY"}}),
       R"({"dbtype":"Cassandra","host":"cass1","port":9161,"user":"bob","password":"pw","encoding":"UTF8","readlevel":"QUORUM","writelevel":"ANY"})"},
      {"HBase",
       settingsOf("HBase", {{"host", "hb1"}, {"port", "9091"}, {"infoport", "60011"}, {"encoding", "8 Bit"}}),
       R"({"dbtype":"HBase","host":"hb1","port":9091,"infoport":60011,"encoding":"8 Bit"})"},
      {"CouchDB with proxy",
       settingsOf("CouchDB", {{"host", "couch1"},
                              {"port", "5985"},
                              {"protocol", "https"},
                              {"user", "cu"},
                              {"password", "cp"},
                              {"proxyauthtype", "Basic"},
                              {"proxyhost", "proxy1"},
                              {"proxyport", "3128"},
                              {"proxyuser", "pu"},
                              {"proxypwd", "pp"}}),
       R"({"dbtype":"CouchDB","host":"couch1","port":5985,"protocol":"https","proxyauthtype":"Basic","proxyhost":"proxy1","proxyport":3128,"proxyuser":"pu","proxypwd":"pp","user":"cu","password":"cp"})"},
      {"Couchbase without proxy",
       settingsOf("Couchbase", {{"host", "cb1"},
                                {"port", "8091"},
                                {"restport", "8092"},
                                {"protocol", "http"},
                                {"user", "Administrator"},
                                {"password", "pw"},
                                {"proxyauthtype", "None"},
                                {"proxyport", "0"}}),
       R"({"dbtype":"Couchbase","host":"cb1","port":8091,"restport":8092,"protocol":"http","proxyauthtype":"None","proxyhost":"","proxyport":0,"proxyuser":"","proxypwd":"","user":"Administrator","password":"pw"})"},
      {"Oracle",
       settingsOf("Oracle", {{"user", " scott "}, {"password", "tiger"}, {"database", "orahost:1521:ORCL"}}),
       R"({"dbtype":"Oracle","user":" scott ","password":"tiger","database":"orahost:1521:ORCL"})"},
      {"passwords with blanks at their ends are kept",
       settingsOf("CouchDB", {{"host", " couch1 "},
                              {"protocol", "http"},
                              {"user", " cu "},
                              {"password", " cp "},
                              {"proxyauthtype", "Basic"},
                              {"proxyhost", "proxy1"},
                              {"proxyuser", "pu "},
                              {"proxypwd", "  "}}),
       R"({"dbtype":"CouchDB","host":"couch1","port":5984,"protocol":"http","proxyauthtype":"Basic","proxyhost":"proxy1","proxyport":0,"proxyuser":"pu ","proxypwd":"  ","user":" cu ","password":" cp "})"},
      {"rows not given: empty texts and default ports",
       settingsOf("HBase", {}), R"({"dbtype":"HBase","host":"","port":9090,"infoport":60010,"encoding":""})"},
      {"port rows without a number take the default",
       settingsOf("Couchbase", {{"host", "cb"}, {"port", ""}, {"restport", "x12"}, {"proxyport", " "}}),
       R"({"dbtype":"Couchbase","host":"cb","port":8091,"restport":8092,"protocol":"","proxyauthtype":"","proxyhost":"","proxyport":0,"proxyuser":"","proxypwd":"","user":"","password":""})"},
      {"keys of another kind are left out",
       settingsOf("Oracle", {{"user", "u"}, {"password", "p"}, {"database", "d"}, {"host", "h"}, {"port", "1"}}),
       R"({"dbtype":"Oracle","user":"u","password":"p","database":"d"})"},
      {"text is kept as UTF-8 and quotes are escaped",
       settingsOf("Oracle", {{"user", "M\xC3\xBCller"}, {"password", "a\"b\\c"}, {"database", "db"}}),
       "{\"dbtype\":\"Oracle\",\"user\":\"M\xC3\xBCller\",\"password\":\"a\\\"b\\\\c\",\"database\":\"db\"}"},
  };
  return cases;
}

TEST(ConnectionDescription, BuildsCompactTextInTheKindsKeyOrder) {
  // A text names the full set of keys of its kind. MongoDB with just host, database and port still
  // writes user, password, mechanism and authdb as empty texts, while the host and port rows given
  // to Oracle vanish because that kind has no such keys.
  for (const auto& c : buildCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildConnectionDescription(c.settings), c.expected);
  }
}

TEST(ConnectionDescription, ParsedTextBuildsTheSameTextAgain) {
  for (const auto& c : buildCases()) {
    SCOPED_TRACE(c.name);
    // The expected text is parsed, not the output of the builder, so a fault shared by both
    // routines cannot hide here.
    const auto parsed = parseConnectionDescription(c.expected);
    // The lines below dereference the optional, so the test has to stop when it is empty.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->dbtype, c.settings.dbtype);
    // The count is taken from connectionKeys and not from the rows of the case: HBase given with
    // no rows at all still has its full set of keys in the text.
    EXPECT_EQ(parsed->values.size(), connectionKeys(c.settings.dbtype).size());
    // The parsed values cannot be compared with the case's own rows, which may differ through
    // trimming, default ports and dropped keys. Building the text once more leaves those
    // differences out.
    EXPECT_EQ(buildConnectionDescription(*parsed), c.expected);
  }
}

// Kinds are matched with their letter case, so mongodb is as unknown as Redis. Building throws for
// an unknown kind, whereas connectionKeys answers with an empty list; code that only asks for the
// keys has to check for that itself.
TEST(ConnectionDescription, UnknownKindIsRefused) {
  EXPECT_THROW(buildConnectionDescription(settingsOf("Redis", {{"host", "h"}})), std::invalid_argument);
  EXPECT_THROW(buildConnectionDescription(settingsOf("mongodb", {{"host", "h"}})), std::invalid_argument);
  EXPECT_TRUE(connectionKeys("Redis").empty());
}

TEST(ConnectionDescription, ParsesMembersAsRowTexts) {
  // Values are taken over as text whatever their JSON type: the string 8093 stays as it is, 8094.0
  // loses its decimals and becomes 8094, 0 becomes the text 0. Blanks around the whole text and
  // around the kind are dropped.
  const auto s = parseConnectionDescription(
      R"(  {"dbtype":" Couchbase ","port":"8093","restport":8094.0,"proxyport":0,"user":null,"extra":true}  )");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->dbtype, "Couchbase");
  EXPECT_EQ(s->value("port"), "8093");
  EXPECT_EQ(s->value("restport"), "8094");
  EXPECT_EQ(s->value("proxyport"), "0");
  // A null member counts as present with an empty text, so has and value must be asked separately
  // to tell it from a key that is not there.
  EXPECT_TRUE(s->has("user"));
  EXPECT_EQ(s->value("user"), "");
  // Couchbase has no key of this name. Parsing keeps it all the same; foreign keys are dropped
  // only when a text is built.
  EXPECT_EQ(s->value("extra"), "true");
  // Parsing fills in no defaults either, in contrast to building.
  EXPECT_FALSE(s->has("host"));  // a missing key stays missing
}

TEST(ConnectionDescription, TextThatIsNoObjectGivesNothing) {
  // Array, string and null are valid JSON but no objects; the rest is empty, cut off or no JSON at
  // all. Each of them gives an empty optional and no exception, so a caller needs no try block for
  // such texts.
  for (const char* text : {"", "   ", "[1,2]", "\"MongoDB\"", "{\"dbtype\":", "not json", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseConnectionDescription(text).has_value());
  }
  // An object without members is still an object: the optional holds a value, and only the empty
  // dbtype shows that no kind was named. Callers have to look at both.
  const auto empty = parseConnectionDescription("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->dbtype, "");
}

TEST(ConnectionDescription, ListsTheDialogOffers) {
  // Vectors compare entry by entry, so the order of the choices is fixed here as well as their
  // wording.
  EXPECT_EQ(connectionKinds(),
            (std::vector<std::string>{"MongoDB", "Cassandra", "HBase", "CouchDB", "Couchbase", "Oracle"}));
  EXPECT_EQ(connectionEncodings(),
            (std::vector<std::string>{"Default", "Operating System Default", "8 Bit", "ASCII", "UTF7", "UTF8",
                                      "UTF16BE", "UTF16LE"}));
  // The list for reading ends in an empty entry and is one longer than the list for writing, which
  // ends in THREE. The two are not interchangeable.
  EXPECT_EQ(cassandraReadLevels().back(), "");
  EXPECT_EQ(cassandraReadLevels().size(), cassandraWriteLevels().size() + 1);
  EXPECT_EQ(cassandraWriteLevels().back(), "THREE");
}

// Each step adds one more value, so the messages come out in the order in
// which the rules are checked.
struct ValidationCase {
  const char* name;
  ConnectionSettings settings;
  std::string message;  // empty: valid
};

TEST(ConnectionValidation, FirstFailingRuleGivesItsMessageInOrder) {
  const std::string prefix = "Do not use http: or https: protocol prefixes in the host name.";
  const std::vector<ValidationCase> cases = {
      {"MongoDB nothing", settingsOf("MongoDB", {}), "Please specify MongoDB instance host."},
      {"MongoDB blank host", settingsOf("MongoDB", {{"host", "   "}, {"database", "d"}}),
       "Please specify MongoDB instance host."},
      {"MongoDB host with prefix, no database", settingsOf("MongoDB", {{"host", "http://h"}}),
       "Please specify MongoDB database name."},
      {"MongoDB upper-case prefix", settingsOf("MongoDB", {{"host", "HTTP://h"}, {"database", "d"}}), prefix},
      {"MongoDB prefix inside the host", settingsOf("MongoDB", {{"host", " myhttps:host"}, {"database", "d"}}),
       prefix},
      {"MongoDB without credentials", settingsOf("MongoDB", {{"host", "h"}, {"database", "d"}}), ""},
      {"MongoDB http without colon", settingsOf("MongoDB", {{"host", "http-server"}, {"database", "d"}}), ""},

      {"Cassandra nothing", settingsOf("Cassandra", {}), "Please specify Cassandra database host."},
      {"Cassandra prefix", settingsOf("Cassandra", {{"host", "Https://c"}}), prefix},
      {"Cassandra host", settingsOf("Cassandra", {{"host", "c"}}), ""},

      {"HBase nothing", settingsOf("HBase", {{"host", "\t"}}), "Please specify HBase database host."},
      {"HBase prefix", settingsOf("HBase", {{"host", "http:h"}}), prefix},
      {"HBase host", settingsOf("HBase", {{"host", "h"}}), ""},

      {"CouchDB nothing", settingsOf("CouchDB", {{"protocol", "http"}}), "Please specify CouchDB database host."},
      {"CouchDB no protocol", settingsOf("CouchDB", {{"host", "http://c"}, {"protocol", " "}}),
       "Please specify protocol."},
      {"CouchDB prefix", settingsOf("CouchDB", {{"host", "http://c"}, {"protocol", "http"}}), prefix},
      {"CouchDB no password", settingsOf("CouchDB", {{"host", "c"}, {"protocol", "https"}}), ""},

      {"Couchbase nothing", settingsOf("Couchbase", {{"protocol", "http"}}),
       "Please specify Couchbase database host."},
      {"Couchbase no protocol", settingsOf("Couchbase", {{"host", "HTTPS://c"}}), "Please specify protocol."},
      {"Couchbase prefix", settingsOf("Couchbase", {{"host", "HTTPS://c"}, {"protocol", "http"}}), prefix},
      {"Couchbase no password", settingsOf("Couchbase", {{"host", "c"}, {"protocol", "http"}}), ""},

      {"Oracle nothing", settingsOf("Oracle", {{"database", "db"}}), "Please specify Oracle database user."},
      {"Oracle no password", settingsOf("Oracle", {{"user", "u"}, {"database", "db"}}),
       "Please specify Oracle database user password."},
      {"Oracle blank password", settingsOf("Oracle", {{"user", "u"}, {"password", "  "}, {"database", "db"}}),
       "Please specify Oracle database user password."},
      {"Oracle no service", settingsOf("Oracle", {{"user", "u"}, {"password", "p"}}),
       "Please specify Oracle database service name."},
      {"Oracle complete", settingsOf("Oracle", {{"user", "u"}, {"password", "p"}, {"database", "h:1521:S"}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Blank text counts as missing, even in a password: two blanks are refused for Oracle here,
    // although buildConnectionDescription writes a password exactly as typed.
    EXPECT_EQ(validateConnectionSettings(c.settings), c.message);
  }
  // Settings without a kind are refused too. Only the presence of a message is checked, not its
  // wording.
  EXPECT_FALSE(validateConnectionSettings(settingsOf("", {{"host", "h"}})).empty());
}

}  // namespace
