/*
 * Runs closeProjectWindows over a list of fake windows and checks which were closed, whether the
 * whole walk reports success and what refusal text it gives. Each fake answers with fixed values
 * and records whether its close request was granted, so a window already passed can be told from
 * one not reached.
 */
#include <gtest/gtest.h>

#include "shell/core/ProjectWindows.h"

namespace {

struct FakeProject : IProjectWindow {
  FakeProject(std::string c, bool running, bool agrees = true)
      : caption(std::move(c)), running(running), agrees(agrees) {}
  bool loadRunning() const override { return running; }
  std::string projectCaption() const override { return caption; }
  bool closeProject() override {
    // A refused request leaves closed false, the same as for a window that was never asked.
    closed = agrees;
    return agrees;
  }
  std::string caption;
  bool running;
  bool agrees;
  bool closed = false;
};

TEST(ProjectWindows, ARunningLoadStopsTheWalkWithItsCaption) {
  FakeProject last("Last :: /p/last.kvx", false), running("Orders :: /p/orders.kvx", true),
      first("First :: /p/first.kvx", false);
  const auto r = closeProjectWindows({&last, &running, &first});
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(
      r.refusal,
      "Load operation is still in progress for the project Orders :: /p/orders.kvx. Wait or cancel load "
      "operation before exiting application.");
  EXPECT_TRUE(last.closed);    // passed before: already closed
  EXPECT_FALSE(first.closed);  // not reached
}

TEST(ProjectWindows, IdleWindowsAreClosedAndARefusalStopsTheClose) {
  FakeProject a("A", false), b("B", false);
  EXPECT_TRUE(closeProjectWindows({&a, &b}).closed);
  EXPECT_TRUE(a.closed && b.closed);

  FakeProject keeps("Changed", false, false), other("Other", false);
  const auto r = closeProjectWindows({&keeps, &other});
  EXPECT_FALSE(r.closed);
  // A window that declines gives no text, unlike a running load, so a caller must go by closed and
  // not by refusal.
  EXPECT_EQ(r.refusal, "");
  EXPECT_FALSE(other.closed);
}

}  // namespace
