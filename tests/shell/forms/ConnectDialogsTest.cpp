/*
 * Opens the same Oracle description twice under a recording message handler: the failure stays
 * silent with false as second argument and yields one Error message with true.
 */
#include <gtest/gtest.h>

#include <QString>
#include <utility>
#include <vector>

#include "access/connect/Connectors.h"
#include "platform/oracle/TOraSession.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TConnectDialogs.h"

namespace {

TEST(ConnectDialogs, ShowTheConnectorsFailureAsAnErrorDialogOnlyWhenAsked) {
  std::vector<std::pair<TMessageKind, QString>> shown;
  TMessageHandler previous = setMessageHandler([&](TMessageKind kind, const QString& text) {
    shown.emplace_back(kind, text);
    return false;
  });
  TConnectDialogs dialogs;
  const std::string description = R"({"dbtype":"Oracle","user":"scott"})";
  EXPECT_FALSE(openOracleSession(description, false, &dialogs));
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(openOracleSession(description, true, &dialogs));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, TMessageKind::Error);
  EXPECT_EQ(shown[0].second, QString("Target database connection is not configured."));
  // The lambda refers to the local vector, so the earlier handler goes back before that vector is
  // destroyed.
  setMessageHandler(std::move(previous));
}

}  // namespace
