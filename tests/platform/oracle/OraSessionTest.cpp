// The Oracle layer's interface, run on the SQLite test driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "platform/oracle/OraDriver.h"
#include "platform/oracle/OraLogoffs.h"
#include "platform/oracle/OracleClientLibrary.h"
#include "platform/oracle/TOciDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSQL.h"
#include "platform/oracle/TOraSession.h"
#include "support/TestPaths.h"
#include "support/oracle/LogoffHold.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

// Gives each test its own temporary directory, SQLite-backed driver and connected session. The
// driver in use is one setting for the whole process, so the fixture keeps the one it replaces and
// puts it back. Members are destroyed in reverse order, so the session goes before the driver, and
// the directory, which is declared first, goes last.
class OraSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_shared<TSqliteOraDriver>(dir.path());
    previous = setOraDriver(driver);
    session.Username = "scott";
    session.Password = "tiger";
    session.Server = "testdb";
    session.Connect();
  }
  void TearDown() override {
    // Runs while the test driver is still the one in use. Some tests have disconnected the session
    // already, so this may be a second Disconnect.
    session.Disconnect();
    setOraDriver(previous);
  }
  void exec(const std::string& sql) {
    TOraSQL s(&session);
    s.setSQL(sql);
    s.Execute();
  }
  std::int64_t count(const std::string& table) {
    TOraQuery q(&session);
    q.setSQL("select count(*) from " + table);
    q.Open();
    return q.Fields(0).AsInteger();
  }

  rudo::test::TempDir dir;
  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previous;
  TOraSession session;
};

TEST_F(OraSessionTest, NamedParametersFieldNamesAndTypes) {
  exec("create table emp (id number(6), salary number(10,2), big number(15), name varchar2(30), "
       "hired date, stamp timestamp(6), code raw(4), photo blob, notes clob)");
  TOraSQL ins(&session);
  ins.setSQL("insert into emp (id, salary, big, name, hired, stamp, code, photo, notes) "
             "values (:id, :salary, :big, :name, :hired, :stamp, :code, :photo, :notes)");
  ASSERT_EQ(ins.Params().Count(), 9);
  ins.ParamByName("ID").setAsInteger(7);  // names ignore letter case
  ins.ParamByName("salary").setAsFloat(1234.5);
  ins.ParamByName("big").setAsInteger(123456789012345LL);
  ins.ParamByName("name").setAsString("Zoë \"Q\"");
  ins.ParamByName("hired").setAsDateTime(oraEncodeDateTime(2020, 5, 17, 8, 30, 0));
  ins.ParamByName("stamp").setAsString("2020-05-17 08:30:00.123456");
  // The length is passed because the literal holds a zero byte, at which a string built from the
  // bare pointer would end.
  ins.ParamByName("code").setAsBlob(std::string("\x00\xff\x10\x7f", 4));
  ins.ParamByName("photo").setDataType(TFieldType::ftOraBlob);
  ins.ParamByName("photo").setAsBlob(std::string("\x89PNG\0\1", 6));
  ins.ParamByName("notes").setDataType(TFieldType::ftOraClob);
  ins.ParamByName("notes").setAsString(std::string(70000, 'n'));
  ins.Execute();
  // Clears the values but keeps the parameters, so the second Execute needs only an id and the
  // other eight go in as Null.
  ins.Params().ClearValues();
  ins.ParamByName("id").setAsInteger(8);
  ins.Execute();  // every other column Null

  TOraQuery q(&session);
  q.setSQL("select * from emp where id >= :low order by id");
  q.ParamByName("low").setAsInteger(7);
  q.Open();
  ASSERT_EQ(q.FieldCount(), 9);
  // The declared precision and scale choose the number type: number(6) reads as ftInteger,
  // number(15) as ftLargeint because 15 digits exceed 32 bits, and number(10,2) as ftFloat because
  // of its decimals. The order is that of the table's columns, which select * follows.
  const std::vector<std::pair<std::string, TFieldType>> expected = {
      {"id", TFieldType::ftInteger},     {"salary", TFieldType::ftFloat},        {"big", TFieldType::ftLargeint},
      {"name", TFieldType::ftString},    {"hired", TFieldType::ftDateTime},     {"stamp", TFieldType::ftOraTimeStamp},
      {"code", TFieldType::ftVarBytes},  {"photo", TFieldType::ftOraBlob},      {"notes", TFieldType::ftOraClob}};
  for (int i = 0; i < q.FieldCount(); ++i) {
    EXPECT_EQ(q.Fields(i).FieldName(), expected[i].first);
    EXPECT_EQ(q.Fields(i).DataType(), expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(q.Fields(3).Size(), 30);
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 7);
  EXPECT_DOUBLE_EQ(q.FieldByName("salary").AsFloat(), 1234.5);
  EXPECT_EQ(q.FieldByName("big").AsInteger(), 123456789012345LL);
  EXPECT_EQ(q.FieldByName("name").AsString(), "Zoë \"Q\"");
  EXPECT_DOUBLE_EQ(q.FieldByName("hired").AsDateTime(), oraEncodeDateTime(2020, 5, 17, 8, 30, 0));
  EXPECT_EQ(q.FieldByName("stamp").AsString(), "2020-05-17 08:30:00.123456");
  EXPECT_EQ(q.FieldByName("code").AsBytes(), std::string("\x00\xff\x10\x7f", 4));
  EXPECT_EQ(q.FieldByName("photo").AsBytes(), std::string("\x89PNG\0\1", 6));
  EXPECT_EQ(q.FieldByName("notes").AsString().size(), 70000u);
  q.Next();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsInteger(), 8);
  for (int i = 1; i < q.FieldCount(); ++i) EXPECT_TRUE(q.Fields(i).IsNull()) << q.Fields(i).FieldName();
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsInteger(), 8) << "the last row stays current at the end";

  EXPECT_EQ(q.FindField("nope"), nullptr);
  EXPECT_THROW(q.FieldByName("nope"), EOraError);
  EXPECT_THROW(q.ParamByName("nope"), EOraError);
}

TEST_F(OraSessionTest, FetchesForwardInBlocksOfFetchRows) {
  exec("create table n (v integer)");
  for (int i = 1; i <= 10; ++i) exec(std::string("insert into n values (").append(std::to_string(i)) + ")");
  struct Case {
    int fetchRows;
    bool fetchAll;
    // Each pair is the number of rows asked for and the number the driver returned.
    std::vector<std::pair<size_t, size_t>> requests;
  };
  const Case cases[] = {
      {3, false, {{3, 3}}},                                  // after Open
      {5, false, {{5, 5}}},
      {0, false, {{1, 1}}},                                  // at least one row per request
      {4, true, {{4, 4}, {4, 4}, {4, 2}}},                   // everything on Open
  };
  // With ten rows, a FetchRows of 3 makes Open ask once for 3, and a FetchRows of 0 is raised to
  // 1. FetchAll with 4 reads 4, 4 and 2 during Open, and the 2, being fewer than asked, ends the
  // reading.
  for (const Case& c : cases) {
    // The driver's record of requests goes on from one statement to the next, so it is emptied
    // before each case.
    driver->clearFetches();
    TOraQuery q(&session);
    q.setSQL("select v from n order by v");
    q.FetchRows = c.fetchRows;
    q.FetchAll = c.fetchAll;
    q.Unidirectional = true;
    q.Open();
    EXPECT_EQ(driver->fetches(), c.requests) << c.fetchRows;
    std::vector<std::int64_t> seen;
    while (!q.Eof()) {
      seen.push_back(q.Fields(0).AsInteger());
      EXPECT_EQ(q.RecNo(), static_cast<std::int64_t>(seen.size()));
      q.Next();
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.back(), 10);
  }
  driver->clearFetches();
  TOraQuery q(&session);
  q.setSQL("select v from n order by v");
  q.FetchRows = 3;
  q.Open();
  while (!q.Eof()) q.Next();
  // Ten rows in blocks of 3 take four requests. The last brings 1 row, and since that is short of
  // 3, no fifth request follows.
  const std::vector<std::pair<size_t, size_t>> blocks = {{3, 3}, {3, 3}, {3, 3}, {3, 1}};
  EXPECT_EQ(driver->fetches(), blocks) << "a short block ends the reading";

  TOraQuery none(&session);
  none.setSQL("select v from n where v > 100");
  none.Open();
  // An empty result is at Eof right after Open, but its columns still exist, so Fields(0) can be
  // read and gives Null.
  EXPECT_TRUE(none.Eof());
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_TRUE(none.Fields(0).IsNull());
}

// The row is inserted with empty LOBs, and the returning clause names BODY and PIC as outputs.
// Their parameters nevertheless hold the content before Execute, which has to put it into the
// returned LOBs, so that the select afterwards finds the text and the three bytes in the row.
TEST_F(OraSessionTest, LobInsertReturningIntoWritesTheLobContent) {
  exec("create table DOCS (ID number(9), NAME varchar2(40), BODY clob, PIC blob)");
  TOraSQL sql(&session);
  sql.setSQL(
      "begin insert into DOCS ( ID,NAME,BODY,PIC ) values ( :ID,:NAME, empty_clob(), empty_blob() ) returning "
      "BODY,PIC into :BODY,:PIC ; end;");
  ASSERT_EQ(sql.Params().Count(), 4);
  sql.ParamByName("body").setDataType(TFieldType::ftOraClob);
  sql.ParamByName("pic").setDataType(TFieldType::ftOraBlob);
  sql.ParamByName("id").setAsInteger(1);
  sql.ParamByName("name").setAsString("first");
  sql.ParamByName("body").setAsString("{ \"a\" : 1 }");
  sql.ParamByName("pic").setAsBlob(std::string("\0\1\2", 3));
  sql.Execute();

  TOraQuery probe(&session);
  probe.setSQL("select ID,NAME,BODY,PIC from DOCS where rownum <= 1");
  probe.Open();
  EXPECT_EQ(probe.FieldByName("BODY").DataType(), TFieldType::ftOraClob);
  EXPECT_EQ(probe.FieldByName("PIC").DataType(), TFieldType::ftOraBlob);
  EXPECT_EQ(probe.FieldByName("BODY").AsString(), "{ \"a\" : 1 }");
  EXPECT_EQ(probe.FieldByName("PIC").AsBytes(), std::string("\0\1\2", 3));
}

TEST_F(OraSessionTest, CommitRollbackAndStatementErrors) {
  exec("create table t (v integer)");
  // With AutoCommit off, inserts stay in an open transaction until Commit or Rollback. The table
  // was created before the switch, so the first Rollback leaves the table and removes only row 1.
  session.AutoCommit = false;
  exec("insert into t values (1)");
  session.Rollback();
  EXPECT_EQ(count("t"), 0);
  exec("insert into t values (2)");
  session.Commit();
  session.Rollback();
  EXPECT_EQ(count("t"), 1);

  TOraQuery q(&session);
  q.setSQL("insert into t values (3)");
  EXPECT_THROW(q.Open(), EOraError) << "a statement without rows does not open";
  q.setSQL("select * from missing_table");
  EXPECT_THROW(q.Open(), EOraError);
  EXPECT_FALSE(q.Active());
}

TEST_F(OraSessionTest, DisconnectClosesOpenQueries) {
  TOraQuery q(&session);
  q.setSQL("select dummy from dual");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "X");
  session.Disconnect();
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(session.Connected());
  EXPECT_THROW(q.Open(), EOraError);
}

// A session let go (DisconnectInBackground, or destroyed while connected)
// with a query open waits for no log-off: it comes back while the server
// holds the log-off, the session and its query are closed at once, and the
// log-off runs once when the server answers. Disconnect comes back with its
// log-off done.
TEST_F(OraSessionTest, ASessionLetGoDoesNotWaitForItsLogoff) {
  exec("create table n (v integer)");
  exec("insert into n values (1), (2), (3)");
  // Each case takes the owning pointer by reference, because one ends the session by a call and
  // the other by destroying the object.
  const struct {
    const char* how;
    std::function<void(std::unique_ptr<TOraSession>&)> letGo;
  } cases[] = {
      {"DisconnectInBackground",
       [](std::unique_ptr<TOraSession>& s) {
         s->DisconnectInBackground();
         EXPECT_FALSE(s->Connected());
       }},
      {"destroyed", [](std::unique_ptr<TOraSession>& s) { s.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto other = std::make_unique<TOraSession>();
    other->Username = "scott";
    other->Password = "tiger";
    other->Server = "testdb";
    other->Connect();
    TOraQuery q(other.get());
    // Open fetches one of the three rows, so the query is still in mid-result when its session is
    // let go.
    q.FetchRows = 1;
    q.setSQL("select v from n order by v");
    q.Open();
    ASSERT_TRUE(q.Active());
    rudo::test::LogoffHold hold(*driver);
    EXPECT_TRUE(hold.returnsWhileHeld([&] { c.letGo(other); }));
    // In the destroyed case q now outlives its session, so this also checks that the query can be
    // asked for its state with the session gone.
    EXPECT_FALSE(q.Active());
    EXPECT_TRUE(hold.held(1));
    // What the program's exit waits for is bounded while it hangs.
    EXPECT_FALSE(waitForOraLogoffs(std::chrono::milliseconds(50)));
    EXPECT_EQ(oraLogoffsRunning(), 1);
    // Until the release the log-off counts as running. Afterwards one log-off is done and none is
    // running, so it was neither lost nor run twice.
    EXPECT_TRUE(hold.release());
    EXPECT_EQ(hold.done(), 1);
    EXPECT_EQ(oraLogoffsRunning(), 0);
  }
  // Read after the loop, as the cases above have added their own log-offs to the driver's count.
  // The count is checked right after Disconnect without waiting, which holds only if the log-off
  // ran within the call.
  const int before = driver->logoffs();
  session.Disconnect();
  EXPECT_EQ(driver->logoffs(), before + 1);
}

// A driver whose log-off never answers.
class NoLogoffAnswerDriver : public IOraDriver {
 public:
  std::string name() const override { return "no log-off answer"; }
  std::unique_ptr<IOraConnection> connect(const TOraConnectParams&) override {
    return std::make_unique<Connection>();
  }

 private:
  class Connection : public IOraConnection {
   public:
    // Destroying the connection is the log-off in this driver, so the thread that does it never
    // comes back.
    ~Connection() override {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::unique_ptr<IOraCursor> execute(const std::string&, std::vector<TOraBind>&,
                                        const TOraExecOptions&) override {
      return nullptr;
    }
    void commit() override {}
    void rollback() override {}
  };
};

// A log-off that never answers keeps no process from ending: the exit waits
// for it no longer than it is told, then ends cleanly (exit code 0, nothing
// said by the sanitizers) with the log-off still hanging.
TEST(OraLogoffs, AnExitWithALogoffThatNeverAnswersEndsCleanly) {
  ASSERT_TRUE(waitForOraLogoffs(std::chrono::seconds(30)));  // the other tests' log-offs are done
  // The block runs in a child process, so the driver it sets stays there and the alarm ends only
  // the child, which then fails the exit-code check. With the log-off hanging, waitForOraLogoffs
  // gives up after 200 ms and returns false, which makes the exit code 0; a true would make it 1.
  // IsEmpty applies to what the child wrote to stderr.
  EXPECT_EXIT(
      {
        alarm(60);  // a let-go that waits for the log-off ends here, not never
        setOraDriver(std::make_shared<NoLogoffAnswerDriver>());
        auto session = std::make_unique<TOraSession>();
        session->Connect();
        session.reset();
        std::exit(waitForOraLogoffs(std::chrono::milliseconds(200)) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), ::testing::IsEmpty());
}

TEST_F(OraSessionTest, ConnectHandsTheDriverModeAndDescriptor) {
  TOraSession direct;
  direct.Username = "SYS";
  direct.Password = "pw";
  direct.Server = "db1:1521:ORCL";
  // With Options.Net the server text is taken apart as host, port and SID and reaches the driver
  // as a full descriptor, with direct set.
  direct.Options.Net = true;
  direct.ConnectMode = TConnectMode::cmSysDBA;
  direct.Connect();
  const TOraConnectParams p = driver->lastConnect();
  EXPECT_TRUE(p.direct);
  EXPECT_EQ(p.connectMode, TConnectMode::cmSysDBA);
  EXPECT_EQ(p.connectString, "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SID=ORCL)))");

  TOraSession bad;
  bad.Server = "db1:1521";
  bad.Options.Net = true;
  EXPECT_THROW(bad.Connect(), EOraError);
  EXPECT_FALSE(bad.Connected());

  // Before this call the driver let in the logons above without a user list. Once a user is added,
  // a wrong password is refused with Oracle's error 1017, invalid username or password.
  driver->addUser("scott", "tiger");
  TOraSession refused;
  refused.Username = "scott";
  refused.Password = "wrong";
  refused.Server = "testdb";
  try {
    refused.Connect();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1017);
  }
}

TEST(OciDriver, ReportsAMissingClientLibraryByName) {
  TOciDriver oci({"libclntsh-not-installed.so"});
  try {
    oci.loadLibrary();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Oracle client library not found"), std::string::npos) << m;
    EXPECT_NE(m.find("libclntsh-not-installed.so"), std::string::npos) << m;
    EXPECT_NE(m.find("Instant Client"), std::string::npos) << m;
  }
}

TEST(OciDriver, IsTheDefaultDriverAndFailsClearlyWithoutAClient) {
  // Stand for a machine without the client, whatever this one has.
  auto names = setOracleClientLibraryNames({"libclntsh.so.0.0-absent"});
  auto previous = setOraDriver(nullptr);
  TOraSession session;
  session.Username = "scott";
  session.Password = "tiger";
  session.Server = "db1:1521:ORCL";
  session.Options.Net = true;
  try {
    session.Connect();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_NE(std::string(e.what()).find("Oracle client library not found: none of libclntsh.so.0.0-absent"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(session.Connected());
  // Both settings are global to the process and are put back for later tests. The checks above do
  // not return on failure, so a failed one still gets here.
  setOraDriver(previous);
  setOracleClientLibraryNames(names);
}

}  // namespace
