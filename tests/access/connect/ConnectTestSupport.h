#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "access/connect/ConnectDialogs.h"
#include "support/ClosedPort.h"

namespace connect_test {

// Stands in for the windows' error dialog.
struct CapturedDialogs : IConnectDialogs {
  std::vector<std::string> shown;
  void showError(const std::string& text) override { shown.push_back(text); }
};

using rudo::test::closedPort;

// Runs a failing connect twice: with the show-dialogs flag set the message is
// shown once (and comes back as text); with it clear nothing is shown and
// the same text comes back. `connect(showDialogs, dialogs, error)` must
// report failure by returning false. `expected` is matched whole, or as a
// prefix when it ends in "...".
inline void expectFailure(const std::string& expected,
                          const std::function<bool(bool, IConnectDialogs*, std::string*)>& connect) {
  auto matches = [&](const std::string& text) {
    if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
      return text.rfind(expected.substr(0, expected.size() - 3), 0) == 0;
    return text == expected;
  };
  {
    CapturedDialogs dialogs;
    std::string error;
    EXPECT_FALSE(connect(true, &dialogs, &error));
    ASSERT_EQ(dialogs.shown.size(), 1u) << expected;
    EXPECT_TRUE(matches(dialogs.shown[0])) << dialogs.shown[0];
    EXPECT_EQ(error, dialogs.shown[0]);
  }
  {
    CapturedDialogs dialogs;
    std::string error;
    EXPECT_FALSE(connect(false, &dialogs, &error));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0];
    EXPECT_TRUE(matches(error)) << error;
  }
}

}  // namespace connect_test
