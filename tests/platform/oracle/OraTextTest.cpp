/*
 * Checks the text and value helpers of the Oracle layer as plain functions, with no session or
 * driver. The tests cover the search for parameters in SQL, the building of connect descriptors,
 * and the conversions between date-times, numbers, text and the server's NUMBER bytes. Input that
 * cannot be converted is expected to throw EOraError.
 */
#include <gtest/gtest.h>

#include "platform/oracle/OraText.h"
#include "platform/oracle/OraTypes.h"

namespace {

struct ParamCase {
  const char* sql;
  std::vector<std::string> names;
};

TEST(OraParamNames, FindsNamedParametersOutsideQuotesAndComments) {
  // A colon alone does not make a parameter: the := of an assignment, the double colon in x::y and
  // colons inside quotes or comments are passed over, while a quoted name after a colon counts,
  // blanks included. Names are expected in order of first appearance.
  const ParamCase cases[] = {
      {"select * from t where a = :A and b = :b_2", {"A", "b_2"}},
      {"insert into t values (:ID, :Name, :id)", {"ID", "Name"}},  // repeated name, case ignored
      {"select ':notParam', \":alsoNot\" from dual where x = :x", {"x"}},
      {"select 'it''s :no' from dual where y=:y", {"y"}},
      {"-- :comment\nselect 1 from dual /* :block */ where z = :z", {"z"}},
      {"begin v := :inp; x::y; end;", {"inp"}},
      {"select * from t where n = :\"Mixed Name\"", {"Mixed Name"}},
      {"begin insert into DOCS ( ID,NAME,BODY ) values ( :ID,:NAME, empty_clob() ) returning BODY into :BODY ; end;",
       {"ID", "NAME", "BODY"}},
      {"select to_char(sysdate, 'HH24:MI:SS') from dual", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(oraParamNames(c.sql), c.names) << c.sql;
}

TEST(OraConnectDescriptor, BuildsSidAndServiceNameDescriptors) {
  EXPECT_TRUE(oraIsDirectServer("db1:1521:ORCL"));
  EXPECT_FALSE(oraIsDirectServer("ORCL_TNS"));
  EXPECT_EQ(oraConnectDescriptor("db1.example.com:1521:ORCL"),
            "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1.example.com)(PORT=1521))(CONNECT_DATA=(SID=ORCL)))");
  // Blanks around the text are dropped, and a slash after the port gives SERVICE_NAME where a
  // second colon gives SID.
  EXPECT_EQ(oraConnectDescriptor(" 10.0.0.5:1522/sales.example.com "),
            "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=10.0.0.5)(PORT=1522))"
            "(CONNECT_DATA=(SERVICE_NAME=sales.example.com)))");
}

TEST(OraConnectDescriptor, RefusesTextThatIsNoServerOrWouldChangeTheDescriptor) {
  // Refused are absent or empty parts, a port that is no number or above 65535, such as 99999, and
  // blanks, parentheses or equals signs, which would otherwise end up in the descriptor's own
  // syntax.
  for (const char* bad : {"host", "host:1521", ":1521:ORCL", "host::ORCL", "host:port:ORCL", "host:99999:ORCL",
                          "host:1521:", "host:1521:ORCL)(HOST=evil", "ho st:1521:ORCL", "host:1521:OR=CL"}) {
    try {
      oraConnectDescriptor(bad);
      ADD_FAILURE() << bad;
    } catch (const EOraError& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid Oracle server"), std::string::npos) << bad;
    }
  }
}

TEST(OraValues, DateTimesRoundTripAndConvert) {
  const double d = oraEncodeDateTime(1970, 1, 1, 0, 0, 0);
  EXPECT_DOUBLE_EQ(d, 25569);
  const double t = oraEncodeDateTime(2024, 2, 29, 13, 45, 7);
  int y, mo, day, h, mi;
  double s;
  oraDecodeDateTime(t, y, mo, day, h, mi, s);
  EXPECT_EQ(std::vector<int>({y, mo, day, h, mi, static_cast<int>(s)}), std::vector<int>({2024, 2, 29, 13, 45, 7}));
  EXPECT_EQ(oraValueText(TOraDateTime{t}), "2024-02-29 13:45:07");
  EXPECT_EQ(oraValueText(TOraDateTime{d}), "1970-01-01");
  EXPECT_DOUBLE_EQ(oraValueDateTime(std::string("2024-02-29 13:45:07")), t);
  // Before 1899-12-30 the value is the date minus the time of day, as the
  // program's date-times hold it: 1899-12-29 06:00 is -1.25.
  EXPECT_DOUBLE_EQ(oraEncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
  EXPECT_EQ(oraValueText(TOraDateTime{-1.25}), "1899-12-29 06:00:00");
  // The whole part is 0, so this is 06:00 on 1899-12-30, the same moment as 0.25.
  EXPECT_EQ(oraValueText(TOraDateTime{-0.25}), "1899-12-30 06:00:00");
  // The fraction is about 9 microseconds short of midnight. Rounded to whole seconds it becomes
  // 24:00, which carries from 1899-12-29 to the next day, and midnight prints as the date alone.
  EXPECT_EQ(oraValueText(TOraDateTime{-1.9999999999}), "1899-12-30");
  EXPECT_EQ(oraValueText(2.5), "2.5");
  EXPECT_EQ(oraValueInteger(std::string("42")), 42);
  EXPECT_THROW(oraValueFloat(std::string("x")), EOraError);
  EXPECT_THROW(oraValueDateTime(TOraBytes{"ab"}), EOraError);
}

}  // namespace

// NUMBER values in the server's own form (as DUMP shows them): whole numbers
// within 64 bits are integers with every digit, any other the nearest double.
TEST(OraValues, NumbersInTheServersFormKeepTheirValue) {
  struct Case {
    std::vector<unsigned char> bytes;
    TOraValue value;
  };
  // Whole numbers are expected as std::int64_t and the others as double. 9007199254740993 is 2^53
  // + 1, which a double cannot hold, so a detour through double would lose its last digit; the
  // 38-digit number is beyond 64 bits and comes as a double.
  const Case cases[] = {
      {{0x80}, std::int64_t{0}},
      {{193, 2}, std::int64_t{1}},
      {{194, 2}, std::int64_t{100}},
      {{194, 2, 24}, std::int64_t{123}},
      {{62, 100, 102}, std::int64_t{-1}},
      {{61, 100, 78, 102}, std::int64_t{-123}},
      {{200, 91, 8, 20, 93, 55, 75, 10, 94}, std::int64_t{9007199254740993}},
      {{55, 11, 94, 82, 9, 47, 27, 92, 8, 102}, std::int64_t{-9007199254740993}},
      {{202, 10, 23, 34, 73, 4, 69, 55, 78, 59, 8}, std::int64_t{9223372036854775807}},
      {{192, 51}, 0.5},
      {{193, 13, 51}, 12.5},
      {{189, 11}, 1e-7},
      {{211, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79},
       12345678901234567890123456789012345678.0},
  };
  for (const Case& c : cases) {
    const TOraValue v = oraNumberValue(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(v, c.value) << oraValueText(c.value) << " read as " << oraValueText(v);
  }
  const unsigned char bad[] = {193, 200};
  EXPECT_THROW(oraNumberValue(bad, 2), EOraError);
}
