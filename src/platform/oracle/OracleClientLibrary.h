#pragma once

#include <string>
#include <vector>

// The Oracle client library (the Oracle Call Interface of an Instant Client
// or a full client installation) is not linked: it is loaded at run time,
// and the program works without it until an Oracle connection is opened.

// The library's unversioned name.
inline constexpr const char* oracleClientLibrary = "libclntsh.so";

// The names the library is looked for under, in order: the library in
// $ORACLE_HOME/lib when ORACLE_HOME is set, the unversioned name, then the
// versioned names of the client releases, newest first. Plain names are
// found by the dynamic loader (LD_LIBRARY_PATH, the system library path).
std::vector<std::string> oracleClientLibraryNames();

// Replaces the list of names (an empty list restores the built-in one);
// returns the list it replaces. Tests use it to stand for a machine with or
// without the client.
std::vector<std::string> setOracleClientLibraryNames(std::vector<std::string> names);

// The first of the names that the dynamic loader can load, or empty text
// when none can be loaded (no Oracle client on this machine).
std::string findOracleClientLibrary();
std::string findOracleClientLibrary(const std::vector<std::string>& names);
