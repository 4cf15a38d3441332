/*
 * Configures an Oracle session from a connection description and logs it in. Every setting,
 * including the optional waiter, is applied before Connect, because the login itself depends on
 * them. The session is owned locally until it is returned, so the early exits destroy it.
 */
#include <cctype>

#include "access/connect/ConnectCommon.h"
#include "access/connect/Connectors.h"
#include "platform/oracle/TOraSession.h"

using namespace connect_detail;

std::unique_ptr<TOraSession> openOracleSession(
    const std::string& description, bool showDialogs, IConnectDialogs* dialogs, std::string* error,
    const std::function<bool(const std::function<void()>&, const std::function<void()>&)>& waiter) {
  const Report report(showDialogs, dialogs, error);
  json d;
  if (!parseDescription(description, d)) return nullptr;
  // Only presence is checked: a null member passes and later reads as empty text.
  if (!d.contains("user") || !d.contains("password") || !d.contains("database")) {
    report.fail("Target database connection is not configured.");
    return nullptr;
  }
  auto session = std::make_unique<TOraSession>();
  if (waiter) session->setWaiter(waiter);
  try {
    session->ConnectPrompt = false;
    session->Username = credentialText(d, "user");
    session->Password = credentialText(d, "password");
    session->Server = text(d, "database");
    session->ThreadSafety = true;
    session->Options.StatementCache = false;
    session->Options.StatementCacheSize = 0;
    std::string upperUser = session->Username;
    // Uppercasing works on a copy, so "sys" selects SYSDBA while the login still uses the name as
    // stored.
    for (char& c : upperUser) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    session->ConnectMode = upperUser == "SYS" ? TConnectMode::cmSysDBA : TConnectMode::cmNormal;
    // "host:port:SID": the direct network mode, no client name resolution.
    session->Options.Net = contains(session->Server, ":");
    session->Connect();
  } catch (const std::exception& e) {
    report.fail(e.what());
    // An exception alone does not discard the session: if it is still connected it is returned,
    // with the message already reported.
    if (!session->Connected()) return nullptr;
  }
  return session;
}
