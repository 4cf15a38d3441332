#pragma once

// The Oracle Call Interface driver: the Oracle client library (Instant Client
// or a full client) is loaded at run time on the first connection. Without it
// every connection fails with a message that names the library and how to
// make it available.

#include <string>
#include <vector>

#include "platform/oracle/OraDriver.h"

class TOciDriver : public IOraDriver {
 public:
  // The library names tried in order (dlopen's search: LD_LIBRARY_PATH, the
  // system's folders), then the same names in $ORACLE_HOME/lib.
  static const std::vector<std::string>& defaultLibraryNames();

  TOciDriver() : TOciDriver(defaultLibraryNames()) {}
  explicit TOciDriver(std::vector<std::string> libraryNames) : libraryNames_(std::move(libraryNames)) {}

  std::string name() const override { return "Oracle Call Interface"; }
  std::unique_ptr<IOraConnection> connect(const TOraConnectParams& params) override;

  // Loads the client library now; raises EOraError naming what is missing.
  void loadLibrary() const;

 private:
  std::vector<std::string> libraryNames_;
};
