/*
 * Checks which names are tried for the Oracle client library and which of them is picked as
 * loadable. Both tests replace the process-wide name list, so each must reset it before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/oracle/OracleClientLibrary.h"

namespace {

TEST(OracleClientLibrary, NamesLookedFor) {
  ::unsetenv("ORACLE_HOME");
  const std::vector<std::string> names = oracleClientLibraryNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "libclntsh.so");
  // rfind with position 0 can match only at the start: "libclntsh.so.1" gives 0, "/x/libclntsh.so"
  // gives npos.
  for (const std::string& n : names) EXPECT_EQ(n.rfind("libclntsh.so", 0), 0u) << n;

  ::setenv("ORACLE_HOME", "/opt/oracle/client", 1);
  EXPECT_EQ(oracleClientLibraryNames().front(), "/opt/oracle/client/lib/libclntsh.so");
  ::unsetenv("ORACLE_HOME");

  // The setter returns the setting it replaces; handing that back makes the default names apply
  // again.
  const auto previous = setOracleClientLibraryNames({"libstand-in.so"});
  EXPECT_EQ(oracleClientLibraryNames(), std::vector<std::string>{"libstand-in.so"});
  setOracleClientLibraryNames(previous);
  EXPECT_EQ(oracleClientLibraryNames().front(), "libclntsh.so");
}

TEST(OracleClientLibrary, FirstLoadableName) {
  // libm stands in for an installed client library.
  EXPECT_EQ(findOracleClientLibrary({"libno-such-client.so", "", "libm.so.6"}), "libm.so.6");
  EXPECT_EQ(findOracleClientLibrary({"libno-such-client.so", "/no/such/folder/libclntsh.so"}), "");
  EXPECT_EQ(findOracleClientLibrary(std::vector<std::string>{}), "");
  // Without an argument the search goes through the list set here.
  setOracleClientLibraryNames({"libno-such-client.so"});
  EXPECT_EQ(findOracleClientLibrary(), "");
  setOracleClientLibraryNames({"libm.so.6"});
  EXPECT_EQ(findOracleClientLibrary(), "libm.so.6");
  setOracleClientLibraryNames({});
}

}  // namespace
