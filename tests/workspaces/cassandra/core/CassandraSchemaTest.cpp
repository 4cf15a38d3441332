// The statements and checks of the Cassandra window's keyspace and
// column-family commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/ThriftPeers.h"
#include "workspaces/widecolumn/core/CassandraSchema.h"

// Checks the CQL that the keyspace and column-family commands build, the refusal of bad input
// before it is built, and what becomes of an alteration on the way to the server. Statement
// builders, input checks and the design's column list work on plain values and need no connection.
// An alteration is worked out by comparing the columns before with those wanted, giving steps that
// pair a statement with the columns it leaves behind. Applying them goes through callbacks, so a
// lost answer can be played without a server. The later tests run the same statements on both
// server generations and compare the schema read back.
TEST(CassandraSchema, StatementsQuoteListedNamesAndLowerTypedOnes) {
  EXPECT_EQ(createKeyspaceStatement(" Sales ", " {'class': 'SimpleStrategy'} ", true),
            "create keyspace sales WITH replication = {'class': 'SimpleStrategy'} and durable_writes = true");
  EXPECT_EQ(createKeyspaceStatement("s", "{}", false),
            "create keyspace s WITH replication = {} and durable_writes = false");
  // A name from a list is taken as it stands and quoted where it would otherwise fold to lower
  // case. A quote inside it is doubled, so My "T" becomes "My ""T""".
  EXPECT_EQ(dropKeyspaceStatement("MyKs"), "drop keyspace \"MyKs\"");
  EXPECT_EQ(dropKeyspaceStatement("myks"), "drop keyspace myks");
  EXPECT_EQ(dropColumnFamilyStatement("My \"T\""), "drop columnfamily \"My \"\"T\"\"\"");
  EXPECT_EQ(truncateStatement("ks", "Cf"), "truncate ks.\"Cf\"");

  // A name may hold letters, digits and underscores but not begin with a digit; capitals are fine,
  // as they are lowered later. A replication text of blanks counts as missing.
  struct Case {
    const char *name, *replication;
    bool ok;
  } cases[] = {{"sales", "{}", true},  {"Sales_2", "{}", true}, {"2sales", "{}", false},
               {"my-ks", "{}", false}, {"a b", "{}", false},    {"ks;drop", "{}", false},
               {"", "{}", false},      {"ks", " ", false}};
  for (const Case& c : cases) EXPECT_EQ(createKeyspaceCheck(c.name, c.replication).empty(), c.ok) << c.name;
  EXPECT_EQ(createKeyspaceCheck("", "{}"), "Keyspace name is not specified.");
  EXPECT_EQ(createKeyspaceCheck("ks", ""), "Replication strategy options are not specified.");
  EXPECT_EQ(truncateCheck("", "t"), "Keyspace is not selected.");
  EXPECT_EQ(truncateCheck("ks", ""), "Column family is not selected.");
  // The keyspace is compared without regard to case, so System_Traces is refused like its
  // lower-case form.
  EXPECT_EQ(truncateCheck("System_Traces", "t"), "Unable to truncate column family in system keyspace.");
  EXPECT_EQ(truncateCheck("system_schema", "t"), "");
}

// An alter statement whose answer did not come is read back by the column
// family's columns: those it leaves are done (the last statement ends the
// alteration as done, an earlier one stops it there), those before it are
// not done, anything else or a read that fails is of unknown outcome. No
// statement goes out after the one read back.
TEST(CassandraSchema, AnAlterStatementWhoseAnswerIsLostIsReadBack) {
  TCassandraDesign design;
  design.alter = true;
  design.columnFamily = "t";
  design.before = {{"a", "int", true}, {"b", "text", false}};
  // Against the columns before, b is gone and c is new, which makes two steps: the drop, leaving
  // a, and then the add, leaving a and c.
  design.columns = {{"a", "int", true}, {"c", "int", false}};
  const std::vector<TCassandraAlterStep> steps = alterColumnFamilySteps("t", design.before, design.columns);
  ASSERT_EQ(steps.size(), 2u);
  // Taken from the exception itself, so that the expected messages hold whatever text Thrift gives
  // it.
  const std::string why = cassandra::TimedOutException().what();
  const std::string first =
      " 1 of 2 statements of the alteration were applied (" + steps[0].statement + "); Apply sends the rest.";
  enum class Read { After, Before, Other, Fails };
  const struct {
    // Counted from 0. With 0 lost and Read::After, the drop did run: the alteration stops there,
    // reports 1 of 2 and has sent one statement. With 1 lost and Read::Before, the columns read
    // are those the drop left, so again 1 of 2 were applied, but two were sent.
    size_t lost;  // the statement whose answer is lost
    Read read;
    std::string said;  // empty: done
    bool unknown;
    size_t sent;
  } cases[] = {
      {1, Read::After, "", false, 2},
      {0, Read::After, why + first, false, 1},
      {0, Read::Before, "The column family t was not altered (" + why + ").", false, 1},
      {1, Read::Before, why + first, false, 2},
      {1, Read::Other, "Whether the column family t was altered is unknown (" + why + ")." + first, true, 2},
      {0, Read::Fails,
       "Whether the column family t was altered is unknown (" + why + "); it could not be read back.", true,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lost) + " " + std::to_string(static_cast<int>(c.read)));
    TCassandraDesign applied = design;
    size_t sent = 0;
    int resumed = 0;
    const auto run = [&](const std::string&) {
      // Counts the statement before throwing, so the lost one is among those sent: with lost = 1
      // the count ends at 2.
      if (sent++ == c.lost) throw cassandra::TimedOutException();
    };
    const auto read = [&]() -> std::vector<TCassandraDesignColumn> {
      switch (c.read) {
        case Read::After:
          return steps[c.lost].columns;
        case Read::Before:
          // The state before a statement is what the previous step left. The first step has no
          // previous one, so the design's own starting columns stand in, and the index never goes
          // below 0.
          return c.lost == 0 ? design.before : steps[c.lost - 1].columns;
        case Read::Other:
          // Used with the second statement lost, where a and b match neither what the drop left
          // (a) nor what the add leaves (a and c), so the outcome cannot be told.
          return design.before;
        case Read::Fails:
          break;
      }
      throw std::runtime_error("no answer");
    };
    std::string said;
    bool unknown = false;
    try {
      applyColumnFamilyAlteration(applied, {}, run, read, [&] { ++resumed; });
    } catch (const std::exception& e) {
      said = e.what();
      // The type of the exception, not its text, tells a caller that the outcome is unknown, as
      // opposed to a statement known to have failed or an alteration that stopped part way.
      unknown = dynamic_cast<const ECassandraOutcomeUnknown*>(&e) != nullptr;
    }
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(unknown, c.unknown);
    EXPECT_EQ(sent, c.sent);
    // The last callback has to run exactly once in each case, whether the alteration ends well or
    // throws.
    EXPECT_EQ(resumed, 1);
  }
}

TEST(CassandraSchema, DesignColumnList) {
  TCassandraDesign d;
  int row = -1;
  EXPECT_EQ(d.addOrUpdate(" ", "int", "", true, row), "Column name is not specified.");
  EXPECT_EQ(d.addOrUpdate("a", "", "", true, row), "Column data type is not specified.");
  // A type such as set needs its full definition in the third argument, and blanks do not count as
  // one. When given, it is the definition, trimmed, that becomes the type of the row.
  EXPECT_EQ(d.addOrUpdate("tags", "set", " ", false, row), "Collection type definition is not given.");
  // The name is trimmed and lowered to id, which is why the later "id" finds this row and does not
  // add a third one.
  EXPECT_EQ(d.addOrUpdate(" ID ", "uuid", "", true, row), "");
  EXPECT_EQ(d.addOrUpdate("tags", "set", " set<text> ", false, row), "");
  // row receives the index of the row added or updated; tags is the second one.
  EXPECT_EQ(row, 1);
  EXPECT_EQ(d.addOrUpdate("id", "timeuuid", "", true, row), "");  // the same name updates its row
  ASSERT_EQ(d.columns.size(), 2u);
  EXPECT_EQ(d.columns[0].name, "id");
  EXPECT_EQ(d.columns[0].type, "timeuuid");
  EXPECT_EQ(d.columns[1].type, "set<text>");
  // The first row cannot go up and the last cannot go down. After the move, tags is at 0 and id at
  // 1, which the type checks below rely on.
  EXPECT_FALSE(d.moveUp(0));
  EXPECT_TRUE(d.moveUp(1));
  EXPECT_FALSE(d.moveDown(1));
  EXPECT_EQ(d.columns[0].name, "tags");
  // The list's own type editor: plain types only, never a collection row.
  EXPECT_FALSE(d.setType(0, "text"));
  EXPECT_TRUE(d.setType(1, "uuid"));
  // A plain row cannot become a collection this way either, and index 2 lies past the two rows.
  EXPECT_FALSE(d.setType(1, "map"));
  EXPECT_FALSE(d.setType(2, "int"));
  EXPECT_EQ(d.columns[1].type, "uuid");

  TCassandraDesign alter;
  alter.alter = true;
  alter.columns = alter.before = {{"a", "int", true}, {"b", "text", false}};
  // "A" folds to a and so meets the key row. The call reports no error but leaves the row's type
  // as it was.
  EXPECT_EQ(alter.addOrUpdate("A", "text", "", false, row), "");
  EXPECT_EQ(alter.columns[0].type, "int");  // a key row stays as it is
  EXPECT_EQ(alter.addOrUpdate("b", "map", "map<text,text>", false, row),
            "Unable to change column with collection data type.");
  EXPECT_FALSE(alter.typeEditable(0));  // nor, in an alter design, a key row
  EXPECT_TRUE(alter.setType(1, "blob"));
  EXPECT_EQ(alter.columns[1].type, "blob");
  EXPECT_EQ(alter.remove(0), "Unable to drop primary key column.");
  // Dropping b, which is not in the key, removes its row from the wanted columns and leaves one.
  EXPECT_EQ(alter.remove(1), "");
  EXPECT_EQ(alter.columns.size(), 1u);
}

namespace {

using rudo::test::cql;

// A number format with a decimal comma. Written with it, an option such as 0.1 would come out as
// 0,1, which is not a CQL number.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// Gives each test its own keyspace and a connection to the server named by the parameter.
class CassandraDesign : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    conn = rudo::test::openCassandra(GetParam());
    ks = rudo::test::uniqueName("design");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    // Sets the current keyspace of the connection, so that the statements under test, which name
    // no keyspace, reach the one just created.
    conn->RawAPI().set_keyspace(ks);
  }
  // The major version that picks the options of a create statement: 3 for the server "cassandra",
  // 2 for the other.
  int major() const { return std::string(GetParam()) == "cassandra" ? 3 : 2; }
  std::vector<TCassandraDesignColumn> schema(const std::string& table) {
    return readColumnFamilyDesign(*conn, ks, table, cassandra::ConsistencyLevel::ONE);
  }
  std::unique_ptr<TCassandraConnection> conn;
  std::string ks;
};

TEST_P(CassandraDesign, CreateStatementFitsTheGeneration) {
  const std::vector<TCassandraDesignColumn> columns = {
      {"id", "uuid", true}, {"ts", "timestamp", true}, {"tags", "set<text>", false}};
  TCassandraTableOptions options;
  options.comment = "it's ours";
  // The new locale takes over the facet and frees it. The old global locale is put back right
  // after the statement is built, so nothing later in the test runs with decimal commas.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  const std::string statement = createColumnFamilyStatement("Events", columns, options, major());
  std::locale::global(previous);
  // rfind from position 0 can match at the very start or not at all, so a result of 0 means that
  // the statement begins with this text.
  EXPECT_EQ(statement.rfind(
                "create columnfamily events (id uuid,ts timestamp,tags set<text>, PRIMARY KEY ( id,ts ) ) "
                "WITH comment = 'it''s ours' and read_repair_chance = 0.1 and ",
                0),
            0u)
      << statement;
  EXPECT_NE(statement.find("bloom_filter_fp_chance = 0.00075"), std::string::npos);
  if (major() > 2) {
    // 58 is the length of the expected text, so the statement has to end with the compaction
    // option and nothing after it.
    EXPECT_EQ(statement.substr(statement.size() - 58),
              "and compaction = { 'class' : 'LeveledCompactionStrategy' }")
        << statement;
  } else {
    EXPECT_EQ(statement.substr(statement.rfind("and caching")),
              "and caching = 'keys_only' and replicate_on_write = true");
  }
  // The server itself judges whether the options fit its generation; it throws on one it does not
  // know.
  cql(*conn, statement);
  const auto made = schema("events");
  int keys = 0;
  // Goes by name and key flag, so the order in which the schema lists the columns does not matter.
  for (const auto& c : made) keys += c.key && (c.name == "id" || c.name == "ts");
  EXPECT_EQ(keys, 2);
  // The other generation's tail is refused by the current one.
  if (major() > 2) {
    EXPECT_THROW(cql(*conn, createColumnFamilyStatement("other", columns, options, 2)),
                 cassandra::InvalidRequestException);
  }
  // Empty options are left out.
  options.readRepairChance.reset();
  options.compaction.clear();
  // Fixed to 3 whatever the server is, as this text is checked but not run.
  const std::string bare = createColumnFamilyStatement("e2", columns, options, 3);
  // The leading space matters: without it the search would also find the end of
  // dclocal_read_repair_chance, which stays in the statement.
  EXPECT_EQ(bare.find(" read_repair_chance"), std::string::npos);
  EXPECT_NE(bare.find("dclocal_read_repair_chance = 0"), std::string::npos);
  EXPECT_EQ(bare.find("compaction"), std::string::npos);

  EXPECT_EQ(columnFamilyDesignCheck(" ", columns), "Column family name is not specified.");
  EXPECT_EQ(columnFamilyDesignCheck("t", {}), "No columns configured for the column family.");
  EXPECT_EQ(columnFamilyDesignCheck("t", {{"a", "int", false}}), "Primary key is not specified.");
  // Unlike a name picked from a list, a typed table or column name with a space is refused and not
  // quoted. The wording is left open; just some message has to come.
  EXPECT_NE(columnFamilyDesignCheck("my table", columns), "");
  EXPECT_NE(columnFamilyDesignCheck("t", {{"a b", "int", true}}), "");
}

TEST_P(CassandraDesign, AlterDropsChangesAndAdds) {
  cql(*conn, "create table t (a int primary key, b text, c text, d text)");
  const std::vector<TCassandraDesignColumn> before = schema("t");
  std::vector<TCassandraDesignColumn> after;
  for (const auto& c : before)
    if (c.name != "b") after.push_back(c.name == "d" ? TCassandraDesignColumn{"d", "blob", false} : c);
  after.push_back({"e", "int", false});
  const std::vector<std::string> statements = alterColumnFamilyStatements("t", before, after);
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0], "alter columnfamily t alter d type blob");
  EXPECT_EQ(statements[1], "alter columnfamily t drop b");
  EXPECT_EQ(statements[2], "alter columnfamily t add e int");
  // The newer generation takes no type changes at all, so the first statement must fail while the
  // drop and the add still work. In the list at the end, d therefore stays text there and becomes
  // blob on the older server.
  if (major() > 2) {
    try {
      cql(*conn, statements[0]);
      ADD_FAILURE() << "the type change was taken";
    } catch (const cassandra::InvalidRequestException& e) {
      EXPECT_EQ(e.why, "Altering of types is not allowed");
    }
    cql(*conn, statements[1]);
    cql(*conn, statements[2]);
  } else {
    for (const auto& s : statements) cql(*conn, s);
    // The older server does change types, but not from text to int, since stored text need not be
    // a valid int.
    EXPECT_THROW(cql(*conn, "alter columnfamily t alter c type int"), cassandra::InvalidRequestException);
  }
  std::vector<std::string> names;
  for (const auto& c : schema("t")) names.push_back(c.name + ":" + c.type);
  // Sorted because the order in which the schema lists columns is not part of what is checked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a:int", "c:text", major() > 2 ? "d:text" : "d:blob", "e:int"}));
  // A key column cannot be dropped on either generation, which is why the design refuses it
  // beforehand.
  EXPECT_THROW(cql(*conn, "alter columnfamily t drop a"), cassandra::InvalidRequestException);
  // A listed name that needs quotes is quoted.
  EXPECT_EQ(alterColumnFamilyStatements("My T", {{"Old", "int", false}}, {})[0],
            "alter columnfamily \"My T\" drop \"Old\"");
}

// Each statement of an alter design comes with the columns the column family
// has once it ran: read back after it, they are what the design's own
// statements left (a collection's type as the schema lists it), which the
// design takes as its columns as read; those of another step are not.
TEST_P(CassandraDesign, EachAlterStepReadsBackAsTheColumnsItLeaves) {
  cql(*conn, "create table s (a int primary key, b text, c text)");
  TCassandraDesign design;
  design.alter = true;
  design.columnFamily = "s";
  design.before = schema("s");
  for (const auto& c : design.before)
    if (c.name != "b") design.columns.push_back(c);
  design.columns.push_back({"m", "map<text,int>", false});
  const std::vector<TCassandraAlterStep> steps = alterColumnFamilySteps("s", design.before, design.columns);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].statement, "alter columnfamily s drop b");
  EXPECT_EQ(steps[1].statement, "alter columnfamily s add m map<text,int>");
  for (const auto& step : steps) {
    SCOPED_TRACE(step.statement);
    TCassandraDesign stopped = design;
    // The design starts out knowing just what the drop leaves (a and c). Read after the drop, the
    // schema matches that and becomes the new before. Read after the add, it has m as well,
    // matches nothing known, and before stays as it was.
    stopped.leftByOwnStatements = {steps.front().columns};
    cql(*conn, step.statement);
    const auto read = schema("s");
    // Comparing addresses tells the first step from the second; it works because the loop takes
    // the steps by reference.
    EXPECT_EQ(stopped.readsAsBefore(read), &step == &steps.front());
    EXPECT_TRUE(sameColumnFamilyDesign(stopped.before, &step == &steps.front() ? read : design.before));
    // Once the columns of this step are known too, the same read is accepted in both rounds and
    // taken over as before.
    stopped.leftByOwnStatements.push_back(step.columns);
    EXPECT_TRUE(stopped.readsAsBefore(read));
    EXPECT_TRUE(sameColumnFamilyDesign(stopped.before, read));
  }
}

// Repeats the server tests on both generations, as the create options and the type changes differ
// between them.
INSTANTIATE_TEST_SUITE_P(Generations, CassandraDesign, ::testing::Values("cassandra", "cassandra2"));

}  // namespace
