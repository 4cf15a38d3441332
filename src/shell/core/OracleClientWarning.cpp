/*
 * Ties the missing-client warning to one setting, bit64Warn: the check reads it and the user's
 * answer can clear it.
 */
#include "shell/core/OracleClientWarning.h"

#include "platform/oracle/OracleClientLibrary.h"
#include "shell/core/Settings.h"

// The setting is tested first, so once the warning is off the library search is skipped.
bool oracleClientWarningDue() { return bit64Warn && findOracleClientLibrary().empty(); }

// The closing question must match the meaning of showAgain below: Yes is true.
std::string oracleClientWarningText() {
  return std::string("RudoriverAdivevaz cannot find the Oracle client library (") + oracleClientLibrary +
         "). Oracle database connections need Oracle client software, for example Oracle Instant Client, "
         "installed on this workstation, with its library folder in LD_LIBRARY_PATH or in the system library "
         "path.\n"
         "With the Oracle client installed, it is recommended to use the following Oracle database "
         "connection "
         "string syntax:\n"
         "<database host name or database IP address>:<port(by default,1521)>:<Oracle SID>\n"
         "For example, dbhost:1521:DBORA\n"
         "You can also use TNSNAMES.ORA alias for your Oracle database connection.\n"
         "Would you like to show this warning message again?";
}

// Yes changes nothing; no path here turns the setting on again.
void oracleClientWarningAnswered(bool showAgain) {
  if (!showAgain) bit64Warn = false;
}
