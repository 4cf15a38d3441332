/*
 * Checks how openOracleSession turns a JSON connection description into an open session or an
 * error text. Each test swaps the installed Oracle driver for a TSqliteOraDriver that knows two
 * users, and puts the earlier one back afterwards. That driver reports the parameters of its last
 * connect, which shows what the connector made of user, password and database. Refused
 * descriptions go through expectFailure, which runs the connect once with dialogs and once
 * without.
 */
#include <nlohmann/json.hpp>

#include "ConnectTestSupport.h"
#include "access/connect/Connectors.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "support/TestPaths.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using connect_test::CapturedDialogs;
using connect_test::expectFailure;
using json = nlohmann::ordered_json;

class OpenOracleSession : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_shared<TSqliteOraDriver>(dir.path());
    driver->addUser("scott", "tiger");
    driver->addUser("sys", "change_on_install");
    // setOraDriver hands back the driver it replaces; it is kept for TearDown because the setting
    // outlives the fixture.
    previous = setOraDriver(driver);
  }
  void TearDown() override { setOraDriver(previous); }

  rudo::test::TempDir dir;
  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previous;
};

TEST_F(OpenOracleSession, ConnectsWithModeAndNetworkFromTheDescription) {
  struct Case {
    std::string user, password, database;
    TConnectMode mode;
    bool direct;
    std::string connectString;
  };
  // The form of the database text picks the kind of connect: "db1:1521:ORCL" is a direct one by
  // SID, "db1:1521/sales" a direct one by service name, and a plain name goes to the driver
  // trimmed but otherwise unchanged. User "Sys" gets cmSysDBA although it is not in lower case,
  // and its name is still sent as written.
  const Case cases[] = {
      {"scott", "tiger", " ORCL_TNS ", TConnectMode::cmNormal, false, "ORCL_TNS"},
      {"Sys", "change_on_install", "db1:1521:ORCL", TConnectMode::cmSysDBA, true,
       "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SID=ORCL)))"},
      {"scott", "tiger", "db1:1521/sales", TConnectMode::cmNormal, true,
       "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=sales)))"},
  };
  for (const Case& c : cases) {
    const json d{{"dbtype", "Oracle"}, {"user", c.user}, {"password", c.password}, {"database", c.database}};
    CapturedDialogs dialogs;
    std::unique_ptr<TOraSession> session = openOracleSession(d.dump(), true, &dialogs);
    ASSERT_TRUE(session) << c.database;
    EXPECT_TRUE(session->Connected());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(session->ConnectPrompt);
    EXPECT_TRUE(session->ThreadSafety);
    EXPECT_FALSE(session->Options.StatementCache);
    EXPECT_EQ(session->Options.StatementCacheSize, 0);
    const TOraConnectParams p = driver->lastConnect();
    EXPECT_EQ(p.username, c.user);
    EXPECT_EQ(p.connectMode, c.mode) << c.user;
    EXPECT_EQ(p.direct, c.direct) << c.database;
    EXPECT_EQ(p.connectString, c.connectString);
    EXPECT_TRUE(p.threadSafety);
    TOraQuery q(session.get());
    q.setSQL("select dummy from dual");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), "X");
  }
}

TEST_F(OpenOracleSession, FailuresGiveTheirMessages) {
  // The first description has no password member and is turned down as not configured; the last
  // names host and port but neither SID nor service.
  const std::pair<json, std::string> cases[] = {
      {json{{"dbtype", "Oracle"}, {"user", "scott"}, {"database", "x"}},
       "Target database connection is not configured."},
      {json{{"user", "scott"}, {"password", "nope"}, {"database", "ORCL"}},
       "ORA-01017: invalid username/password; logon denied"},
      // Credentials are sent as stored: with blanks they are someone else's.
      {json{{"user", " scott "}, {"password", "tiger"}, {"database", "ORCL"}},
       "ORA-01017: invalid username/password; logon denied"},
      {json{{"user", "scott"}, {"password", "tiger "}, {"database", "ORCL"}},
       "ORA-01017: invalid username/password; logon denied"},
      {json{{"user", "scott"}, {"password", "tiger"}, {"database", "db1:1521"}},
       "Invalid Oracle server \"db1:1521\": expected host:port:SID or host:port/service_name"},
  };
  for (const auto& [d, message] : cases)
    expectFailure(message, [&](bool show, IConnectDialogs* dialogs, std::string* error) {
      return openOracleSession(d.dump(), show, dialogs, error) != nullptr;
    });
  // Text that is no JSON gives no session and no dialog even with the flag set, so it cannot go
  // through expectFailure, which wants exactly one dialog.
  CapturedDialogs dialogs;
  EXPECT_FALSE(openOracleSession("no json", true, &dialogs));
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
