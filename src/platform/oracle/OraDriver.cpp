/*
 * Keeps the one driver that new sessions connect through, guarded by a mutex and created on first
 * request.
 */
#include "platform/oracle/OraDriver.h"

#include <mutex>

#include "platform/oracle/TOciDriver.h"

namespace {

std::mutex& driverLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<IOraDriver>& installed() {
  static std::shared_ptr<IOraDriver> driver;
  return driver;
}

}  // namespace

std::shared_ptr<IOraDriver> oraDriver() {
  std::lock_guard<std::mutex> guard(driverLock());
  if (!installed()) installed() = std::make_shared<TOciDriver>();
  return installed();
}

// After a null the next oraDriver call makes a new TOciDriver. Shared ownership keeps a replaced
// driver alive while anyone holds it.
std::shared_ptr<IOraDriver> setOraDriver(std::shared_ptr<IOraDriver> driver) {
  std::lock_guard<std::mutex> guard(driverLock());
  std::shared_ptr<IOraDriver> previous = std::move(installed());
  installed() = std::move(driver);
  return previous;
}
