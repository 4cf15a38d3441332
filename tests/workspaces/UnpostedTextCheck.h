#pragma once

// Text typed into a cell of a frame window's grid without leaving the cell,
// then an action that would drop the grid's changes (Refresh, a switch of the
// target, close, quit): the user is asked once; No keeps the window, its
// rows, the typed text as a change and the pickers as they were; Yes goes on
// (each test checks what Yes left).

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/CellEditing.h"
#include "workspaces/frame/TfrmWorkspace.h"

namespace rudo::test {

struct UnpostedTextCheck {
  TfrmMain& frm;
  TfrmWorkspace* w;
  std::vector<std::pair<TMessageKind, QString>>& messages;
  bool& answer;

  // The pickers' shown texts, in their order.
  QStringList pickers() const {
    QStringList shown;
    for (auto* picker : w->panelTop->findChildren<QComboBox*>()) shown << picker->currentText();
    return shown;
  }

  // The row the view grid shows at `shown`.
  GridRow* rowAt(int shown, int column) const { return w->viewGrid->rowAt(w->viewGrid->index(shown, column)); }

  // Types `text` into the view grid's cell without leaving it.
  void type(int shown, int column, const QString& text) const {
    GridRow* row = rowAt(shown, column);
    ASSERT_NE(row, nullptr);
    w->viewGrid->setFocusedRow(row);
    ASSERT_NE(typeWithoutLeaving(w->tlView, w->viewGrid->index(shown, column), text), nullptr);
  }

  // The question once, with the window's caption and `ending`.
  void expectAsked(const QString& ending) const {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, TMessageKind::Question);
    EXPECT_EQ(messages[0].second,
              "Changes in " + w->windowTitle() + " are not posted and will be lost. Are you sure to " + ending);
  }

  // Types into the cell, does `act` and answers No: asked, and nothing is
  // lost. Undoes the change afterwards.
  void expectKeptOnNo(const char* what, const std::function<void()>& act, int shown, int column,
                      const QString& text, const QString& ending) const {
    SCOPED_TRACE(what);
    const QStringList before = pickers();
    const int rows = w->viewGrid->rowCount(QModelIndex());
    GridRow* row = rowAt(shown, column);
    type(shown, column, text);
    messages.clear();
    answer = false;
    act();
    QApplication::processEvents();
    expectAsked(ending);
    EXPECT_TRUE(frm.isVisible());
    ASSERT_EQ(frm.mdiArea->subWindowList().size(), 1);
    EXPECT_EQ(pickers(), before);
    EXPECT_EQ(w->viewGrid->rowCount(QModelIndex()), rows);
    EXPECT_EQ(rowAt(shown, column), row);
    EXPECT_EQ(QString::fromStdString(cellTextOf(row->value(column))), text);
    EXPECT_EQ(w->viewGrid->changeList(), std::vector<GridRow*>{row});
    EXPECT_TRUE(w->bPostChanges->isEnabled());
    answer = true;
    w->bUndoChanges->click();
    EXPECT_TRUE(w->viewGrid->changeList().empty());
    messages.clear();
  }

  // Types into the cell and drops the target the rows were read from with
  // `drop`, answering Yes to its question and No to the one about the
  // unposted changes: the typed text stays the row's change, marked and
  // unposted, and no picker shows or lists `dropped` any more.
  void expectDroppedAndKept(const std::function<void()>& drop, int shown, int column, const QString& text,
                            const QString& dropped) const {
    const int rows = w->viewGrid->rowCount(QModelIndex());
    GridRow* row = rowAt(shown, column);
    type(shown, column, text);
    messages.clear();
    const QString changesQuestion =
        "Changes in " + w->windowTitle() + " are not posted and will be lost. Are you sure to continue?";
    TMessageHandler previous = setMessageHandler([&](TMessageKind kind, const QString& message) {
      messages.emplace_back(kind, message);
      return message != changesQuestion;
    });
    drop();
    QApplication::processEvents();
    setMessageHandler(std::move(previous));
    int asked = 0;
    for (const auto& [kind, message] : messages) asked += message == changesQuestion;
    EXPECT_EQ(asked, 1);
    for (auto* picker : w->panelTop->findChildren<QComboBox*>()) {
      EXPECT_NE(picker->currentText().toStdString(), dropped.toStdString())
          << picker->objectName().toStdString();
      EXPECT_EQ(picker->findText(dropped, Qt::MatchExactly), -1) << picker->objectName().toStdString();
    }
    EXPECT_EQ(w->viewGrid->rowCount(QModelIndex()), rows);
    EXPECT_EQ(rowAt(shown, column), row);
    EXPECT_EQ(QString::fromStdString(cellTextOf(row->value(column))), text);
    EXPECT_EQ(w->viewGrid->changeList(), std::vector<GridRow*>{row});
    EXPECT_TRUE(w->bPostChanges->isEnabled());
  }

  // Types into the cell and opens "View as JSON Document" (`view`): the
  // viewer shows the typed text, and its OK keeps it as the row's change.
  // Undoes the change afterwards.
  void expectViewedAsTyped(const std::function<void()>& view, int shown, int column, const QString& text) const {
    GridRow* row = rowAt(shown, column);
    w->viewGrid->setFocusedRow(row);
    type(shown, column, text);
    QString viewed;
    QTimer::singleShot(0, [&viewed] {
      auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(viewer, nullptr);
      viewed = viewer->memoJSON->toPlainText();
      viewer->bOKClick();
    });
    view();
    QApplication::processEvents();
    EXPECT_TRUE(viewed.contains(text)) << viewed.toStdString();
    EXPECT_EQ(QString::fromStdString(cellTextOf(row->value(column))), text);
    EXPECT_EQ(w->viewGrid->changeList(), std::vector<GridRow*>{row});
    answer = true;
    w->bUndoChanges->click();
    EXPECT_TRUE(w->viewGrid->changeList().empty());
    messages.clear();
  }

  // Types into the cell and copies every row ("Copy All"): the copy holds the
  // typed text, which is now the row's change. Undoes the change afterwards.
  void expectCopiedAsTyped(int shown, int column, const QString& text) const {
    GridRow* row = rowAt(shown, column);
    type(shown, column, text);
    QApplication::clipboard()->clear();
    w->bCopyAll->click();
    EXPECT_TRUE(QApplication::clipboard()->text().split("\r\n").filter(text).size() == 1)
        << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(w->viewGrid->changeList(), std::vector<GridRow*>{row});
    answer = true;
    w->bUndoChanges->click();
    EXPECT_TRUE(w->viewGrid->changeList().empty());
    messages.clear();
  }

  // Types into the cell, does `act` and answers Yes: asked once.
  void answerYes(const std::function<void()>& act, int shown, int column, const QString& text,
                 const QString& ending) const {
    type(shown, column, text);
    messages.clear();
    answer = true;
    act();
    QApplication::processEvents();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].second,
              "Changes in " + w->windowTitle() + " are not posted and will be lost. Are you sure to " + ending);
  }
};

}  // namespace rudo::test
