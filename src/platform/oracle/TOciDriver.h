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
  // Looks for the library under oracleClientLibraryNames()
  // (OracleClientLibrary.h), read at each connect.
  TOciDriver() = default;
  // Looks for the library under these names only, in order.
  explicit TOciDriver(std::vector<std::string> libraryNames) : libraryNames_(std::move(libraryNames)) {}

  std::string name() const override { return "Oracle Call Interface"; }
  std::unique_ptr<IOraConnection> connect(const TOraConnectParams& params) override;

  // Loads the client library now; raises EOraError naming what is missing.
  void loadLibrary() const;

 private:
  std::vector<std::string> names() const;

  std::vector<std::string> libraryNames_;  // empty: the shared list
};
