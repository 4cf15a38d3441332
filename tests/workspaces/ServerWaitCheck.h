#pragma once

// What the user sees while a window waits on a server: once the wait has
// lasted more than a moment (it shows its progress), another window takes a
// click and repaints, the progress window shows the wait's status, and its
// Cancel is pressed with a click the user could make.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/grid/GridModel.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmProgress.h"

namespace rudo::test {

struct ServerWaitCheck {
  // Arms the check for the next wait; `status` is the text its progress
  // window shows (empty: the text of the command's own progress window).
  // `during`, when given, runs while the wait shows, just before Cancel.
  explicit ServerWaitCheck(QString shown, std::function<void()> during = {})
      : expected(std::move(shown)), during_(std::move(during)) {
    other = std::make_unique<QPushButton>("another window");
    other->show();
    QObject::connect(other.get(), &QPushButton::clicked, [this] { ++clicks; });
    // For a minute: on a busy machine the steps before the wait under test
    // (reads, other waits let pass) can take longer than a few seconds.
    lookAgain(2400);
  }
  // Looks every 25 ms (at most `tries` times) for a wait showing its
  // progress, then acts on it. A wait showing another status than the one
  // expected (a connection made slowly before the wait under test, on a
  // busy machine) is let pass. The looking ends with the check.
  void lookAgain(int tries) {
    QTimer::singleShot(25, other.get(), [this, tries] {
      TfrmProgress* progress = nullptr;
      if (serverWaitsShown() != 0)
        for (QWidget* widget : QApplication::allWidgets())
          if (auto* form = qobject_cast<TfrmProgress*>(widget); form && form->isVisible()) progress = form;
      if (progress &&
          ((!expected.isEmpty() && progress->lStatus->text() != expected) || (ready && !ready()))) {
        if (passed.isEmpty() || passed.back() != progress->lStatus->text()) passed.push_back(progress->lStatus->text());
        progress = nullptr;
      }
      if (!progress) {
        if (tries > 0) lookAgain(tries - 1);
        return;
      }
      QTest::mouseClick(other.get(), Qt::LeftButton);
      other->setText("repainted");
      other->repaint();
      if (during_) during_();
      this->status = progress->lStatus->text();
      cancelled = true;
      pressCancel(progress);
    });
  }
  // Presses Cancel as the user does, through the window system, where a
  // window that a modal dialog blocks never gets the click. A click that did
  // not reach Cancel is noted, and Cancel is pressed directly so that the
  // wait ends.
  void pressCancel(TfrmProgress* progress) {
    QPushButton* cancel = progress->bCancel;
    bool reached = false;
    const QMetaObject::Connection seen =
        QObject::connect(cancel, &QPushButton::clicked, [&reached] { reached = true; });
    QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(progress, cancel->rect().center()));
    QObject::disconnect(seen);
    cancelReached = reached;
    if (!reached) cancel->click();
  }
  // The wait was seen and cancelled while another window took its click.
  void expectSeen() const {
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(cancelled) << "waits let pass: " << passed.join(" | ").toStdString();
    EXPECT_TRUE(cancelReached) << "the user's click never reached Cancel";
    if (!expected.isEmpty()) {
      EXPECT_EQ(status, expected);
    }
  }

  std::unique_ptr<QPushButton> other;
  // When set, a wait is taken for the one under test only once this holds
  // (its request has reached the server): a slow step of the command before
  // it, which may show the same status on a busy machine, is let pass.
  std::function<bool()> ready;
  QString expected, status;
  QStringList passed;  // statuses of other waits seen before the expected one
  int clicks = 0;
  bool cancelled = false;
  bool cancelReached = false;  // the user's click on Cancel reached it

 private:
  std::function<void()> during_;
};

// Whether `proxy` has held the answer to a request (holdAnswerTo) since
// this was called: the readiness of the wait for that answer.
template <class Proxy>
std::function<bool()> answerHeld(const Proxy& proxy) {
  return [&proxy, before = proxy.holdsTaken()] { return proxy.holdsTaken() > before; };
}

// Runs a window's command as a user's click does: what it raises is shown
// by the main window's exception handler, here added to `messages`.
inline void runAsUserCommand(const std::function<void()>& act,
                             std::vector<std::pair<TMessageKind, QString>>& messages) {
  try {
    act();
  } catch (const std::exception& e) {
    messages.push_back({TMessageKind::Error, QString::fromUtf8(e.what())});
  }
}

// A post whose answer is lost: the answer to the request holding `held` is
// kept back by the proxy (the write reaches the server), the wait shows as
// `waitText` and is cancelled; then answers pass again. With `readBackHeld`,
// the answer to the window's read back that follows (the request holding
// that text) is kept back as well and its wait cancelled too, so that the
// write's outcome stays unknown.
template <class Proxy>
void postWithAnswerLost(Proxy& proxy, const std::string& held, const QString& waitText,
                        const std::function<void()>& post,
                        std::vector<std::pair<TMessageKind, QString>>& messages,
                        const std::string& readBackHeld = "") {
  proxy.holdAnswerTo(held, 10 * 60 * 1000);
  messages.clear();
  {
    std::function<void()> holdReadBack;
    if (!readBackHeld.empty())
      holdReadBack = [&proxy, &readBackHeld] { proxy.holdAnswerTo(readBackHeld, 10 * 60 * 1000); };
    ServerWaitCheck wait(waitText, holdReadBack);
    wait.ready = answerHeld(proxy);
    std::unique_ptr<ServerWaitCheck> readBack;
    if (!readBackHeld.empty()) {
      readBack = std::make_unique<ServerWaitCheck>(waitText);
      readBack->ready = [&proxy, before = proxy.holdsTaken()] { return proxy.holdsTaken() > before + 1; };
    }
    runAsUserCommand(post, messages);
    wait.expectSeen();
    if (readBack) readBack->expectSeen();
  }
  proxy.holdAnswerTo("", 0);
  QCoreApplication::processEvents();
}

// A post of one changed row whose write, the request holding `held`, loses
// its answer: held back after the server stored it (`stored`), or the
// server gone as it arrives (it never got it). The user is told that the
// row's outcome is not known, and the row keeps its mark.
// `readBackHeld` as for postWithAnswerLost.
template <class Proxy>
void postLosingTheAnswer(Proxy& proxy, bool stored, const std::string& held, const QString& waitText,
                         const std::function<void()>& post, const GridModel& grid,
                         std::vector<std::pair<TMessageKind, QString>>& messages,
                         const std::string& readBackHeld = "") {
  messages.clear();
  if (stored) {
    postWithAnswerLost(proxy, held, waitText, post, messages, readBackHeld);
  } else {
    proxy.stopOnRequest(held);
    runAsUserCommand(post, messages);
    proxy.resume();
  }
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().second.contains("is not known")) << messages.back().second.toStdString();
  EXPECT_EQ(grid.changeList().size(), 1u);
}

// The post that follows posts whose answers were lost: with no `message`
// only the post's question is asked and no row stays marked; with one the
// post ends with it and the rows keep their marks.
inline void expectNextPost(const std::function<void()>& post, const GridModel& grid,
                           const std::string& message,
                           std::vector<std::pair<TMessageKind, QString>>& messages) {
  messages.clear();
  post();
  ASSERT_FALSE(messages.empty());
  if (message.empty()) {
    EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
    EXPECT_TRUE(grid.changeList().empty());
  } else {
    EXPECT_EQ(messages.back().second.toStdString(), message);
    EXPECT_FALSE(grid.changeList().empty());
  }
}

// A post of one changed row whose connection the server ended as the write
// arrived (it never got it): the user is told the row's outcome is not
// known, the row keeps its mark and the server its value (`before`); the
// next post stores the row (`after`).
inline void expectEndedPostToldNotKnownThenPosted(const std::function<void()>& post, const GridModel& grid,
                                                  const std::function<std::string()>& stored,
                                                  const std::string& before, const std::string& after,
                                                  std::vector<std::pair<TMessageKind, QString>>& messages) {
  ASSERT_FALSE(messages.empty());
  const std::string told = messages.back().second.toStdString();
  EXPECT_NE(told.find("closed the connection."), std::string::npos) << told;
  EXPECT_NE(
      told.find("0 of 1 changed row was posted; whether the row being posted then was stored is not known"),
      std::string::npos)
      << told;
  EXPECT_EQ(grid.changeList().size(), 1u);
  EXPECT_EQ(stored(), before);
  expectNextPost(post, grid, "", messages);
  EXPECT_EQ(stored(), after);
}

// Whether any of the messages holds `part`.
inline bool anyMessageHolds(const std::vector<std::pair<TMessageKind, QString>>& messages, const QString& part) {
  for (const auto& m : messages)
    if (m.second.contains(part)) return true;
  return false;
}

}  // namespace rudo::test
