// Enter and the focus in pop-ups, the wrapping of long messages, and the
// questions a closing database window asks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "shell/forms/PopupKeys.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TestDBWindow.h"
#include "support/WindowFit.h"

using forms_detail::focusPopupField;
using forms_detail::popupAction;
using forms_detail::refusePopupInput;
using forms_detail::setFieldAction;
using forms_detail::setPopupAction;

namespace {

// A pop-up as the windows build them: a name field, a number, a check box, a
// multi-line note, "Cancel" first and the action last, and a search field
// with its own "Find".
struct Popup {
  // The widgets below are all descendants of popup, so deleting popup frees them together; this
  // struct holds plain pointers and frees none of them.
  QWidget* popup = nullptr;
  QLineEdit* name = nullptr;
  QSpinBox* rows = nullptr;
  QCheckBox* all = nullptr;
  QPlainTextEdit* note = nullptr;
  QLineEdit* search = nullptr;
  QComboBox* choice = nullptr;
  // Held by the common base class because find is a QToolButton while cancel and action are push
  // buttons in each kind.
  QAbstractButton* cancel = nullptr;
  QAbstractButton* action = nullptr;
  QAbstractButton* find = nullptr;
  int cancels = 0, actions = 0, finds = 0;
};

// The first two kinds are Qt::Popup windows, the last two Qt::Tool windows. FramePopup is the one
// that is no QDialog and so has no default button; ButtonBoxDialog differs from ToolDialog only in
// who lays out its buttons.
enum class Kind { DialogPopup, FramePopup, ToolDialog, ButtonBoxDialog };

// Builds the same fields for each kind, so that one table of expectations serves them all. The
// caller owns the returned struct and deletes popup itself; a popup left over goes with owner, its
// parent.
std::unique_ptr<Popup> makePopup(QWidget* owner, Kind kind) {
  auto p = std::make_unique<Popup>();
  switch (kind) {
    case Kind::DialogPopup:
      p->popup = new QDialog(owner, Qt::Popup);
      break;
    case Kind::FramePopup:
      p->popup = new QFrame(owner, Qt::Popup);
      break;
    case Kind::ToolDialog:
    case Kind::ButtonBoxDialog:
      p->popup = new QDialog(owner, Qt::Tool);
      break;
  }
  auto* v = new QVBoxLayout(p->popup);
  v->addWidget(new QLabel("Name", p->popup));
  p->name = new QLineEdit(p->popup);
  v->addWidget(p->name);
  p->rows = new QSpinBox(p->popup);
  v->addWidget(p->rows);
  p->all = new QCheckBox("All", p->popup);
  v->addWidget(p->all);
  p->choice = new QComboBox(p->popup);
  p->choice->addItems({"a", "b"});
  v->addWidget(p->choice);
  p->note = new QPlainTextEdit(p->popup);
  v->addWidget(p->note);
  auto* searchRow = new QHBoxLayout;
  p->search = new QLineEdit(p->popup);
  p->find = new QToolButton(p->popup);
  searchRow->addWidget(p->search);
  searchRow->addWidget(p->find);
  v->addLayout(searchRow);
  // The button box arranges its buttons by role in the platform's order, so the order of the
  // addButton calls need not be the order on screen.
  if (kind == Kind::ButtonBoxDialog) {
    auto* box = new QDialogButtonBox(p->popup);
    p->cancel = box->addButton("Cancel", QDialogButtonBox::RejectRole);
    p->action = box->addButton("Export", QDialogButtonBox::AcceptRole);
    v->addWidget(box);
  } else {
    auto* buttons = new QHBoxLayout;
    p->cancel = new QPushButton("Cancel", p->popup);
    p->action = new QPushButton("Create", p->popup);
    buttons->addWidget(p->cancel);
    buttons->addWidget(p->action);
    v->addLayout(buttons);
  }
  // The counters live on the heap, so this pointer stays good when the unique_ptr is moved out to
  // the caller. The lambdas have no context object and last as long as the buttons: the struct
  // must not be freed while a button can still be clicked.
  Popup* raw = p.get();
  QObject::connect(p->cancel, &QAbstractButton::clicked, [raw] { ++raw->cancels; });
  QObject::connect(p->action, &QAbstractButton::clicked, [raw] { ++raw->actions; });
  QObject::connect(p->find, &QAbstractButton::clicked, [raw] { ++raw->finds; });
  // Registered last, when the buttons exist. The search field gets an action of its own, so Enter
  // there counts a find and no action.
  setPopupAction(p->popup, p->action);
  setFieldAction(p->search, p->find);
  return p;
}

// The key is sent to w itself, not to whatever has the focus; the focus is set first because the
// code under test may go by it.
void enterIn(QWidget* w) {
  w->setFocus();
  QTest::keyClick(w, Qt::Key_Return);
}

class PopupKeys : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    owner = std::make_unique<QWidget>();
    owner->resize(400, 300);
    owner->show();
  }
  // The reverse of SetUp: the owner goes first, along with any pop-up a failed assertion left
  // under it, while the base environment still stands.
  void TearDown() override {
    owner.reset();
    ShellFormsEnv::TearDown();
  }
  std::unique_ptr<QWidget> owner;
};

TEST_F(PopupKeys, EnterTakesThePopupsActionWhereverTheFocusIs) {
  // One place to press Enter and the clicks it must cause. The widget is given as a function
  // because each round builds a new pop-up, so no pointer could be stored in the table.
  struct Where {
    const char* name;
    std::function<QWidget*(Popup&)> widget;
    int actions, cancels, finds;
  };
  // Cancel counts only when it has the focus itself. The note expects three zeros because Enter
  // belongs to its text there.
  const Where places[] = {
      {"name field", [](Popup& p) { return p.name; }, 1, 0, 0},
      {"number", [](Popup& p) { return p.rows; }, 1, 0, 0},
      {"check box", [](Popup& p) { return p.all; }, 1, 0, 0},
      {"drop-down", [](Popup& p) { return p.choice; }, 1, 0, 0},
      {"search field with its own button", [](Popup& p) { return p.search; }, 0, 0, 1},
      {"focused Cancel", [](Popup& p) { return p.cancel; }, 0, 1, 0},
      {"focused action", [](Popup& p) { return p.action; }, 1, 0, 0},
      {"multi-line editor keeps Enter", [](Popup& p) { return p.note; }, 0, 0, 0},
  };
  const std::pair<Kind, const char*> kinds[] = {{Kind::DialogPopup, "dialog pop-up"},
                                                {Kind::FramePopup, "frame pop-up"},
                                                {Kind::ToolDialog, "tool dialog"},
                                                {Kind::ButtonBoxDialog, "dialog with a button box"}};
  // Four kinds times eight places make 32 rounds. Each has a pop-up of its own, so the counters
  // start at zero and a click from one round cannot show up in the next.
  for (const auto& [kind, kindName] : kinds) {
    for (const Where& at : places) {
      SCOPED_TRACE(std::string(kindName) + ", " + at.name);
      std::unique_ptr<Popup> p = makePopup(owner.get(), kind);
      p->popup->show();
      p->name->setText("typed");
      enterIn(at.widget(*p));
      EXPECT_EQ(p->actions, at.actions);
      EXPECT_EQ(p->cancels, at.cancels);
      EXPECT_EQ(p->finds, at.finds);
      // Pressing Enter, even on Cancel or in the search field, must leave the registered action as
      // it was.
      EXPECT_EQ(popupAction(p->popup), p->action);
      if (at.widget(*p) == p->note) {
        // The note starts empty, so a single newline proves that the key reached the editor once
        // and was not merely swallowed.
        EXPECT_EQ(p->note->toPlainText(), "\n");
      }
      delete p->popup;
    }
  }
}

// FramePopup is left out since only a QDialog manages default buttons. The casts hold because
// makePopup creates push buttons for both cancel and action in the kinds used here.
TEST_F(PopupKeys, ADialogsDefaultButtonIsItsActionNeverTheFirstButton) {
  for (Kind kind : {Kind::DialogPopup, Kind::ToolDialog, Kind::ButtonBoxDialog}) {
    std::unique_ptr<Popup> p = makePopup(owner.get(), kind);
    // The checks must follow show(): a QDialog without a default button picks its first
    // auto-default push button when it is shown, which would be Cancel here.
    p->popup->show();
    EXPECT_TRUE(static_cast<QPushButton*>(p->action)->isDefault());
    EXPECT_FALSE(static_cast<QPushButton*>(p->cancel)->isDefault());
    // An auto-default button becomes the default as soon as it takes the focus, so being
    // non-default at this moment would not be enough.
    EXPECT_FALSE(static_cast<QPushButton*>(p->cancel)->autoDefault());
    delete p->popup;
  }
}

TEST_F(PopupKeys, ADisabledActionIgnoresEnter) {
  std::unique_ptr<Popup> p = makePopup(owner.get(), Kind::FramePopup);
  p->popup->show();
  p->action->setEnabled(false);
  enterIn(p->name);
  // Neither counter can go below zero, so a sum of zero means that neither button was clicked;
  // Enter must not fall through to Cancel either.
  EXPECT_EQ(p->actions + p->cancels, 0);
  delete p->popup;
}

// After a refusal the field takes the focus with its text selected, also
// when the refusal came from a button and when the message dialog closed the
// pop-up as a real modal dialog does.
TEST_F(PopupKeys, ARefusalGivesTheFocusBackToTheFieldWithItsTextSelected) {
  for (const bool dialogClosesPopups : {false, true}) {
    for (const bool fromButton : {false, true}) {
      SCOPED_TRACE(std::string(dialogClosesPopups ? "dialog closes pop-ups" : "pop-up stays") +
                   (fromButton ? ", refused from the button" : ", refused from the field"));
      // The flag is captured by value because the handler stays installed beyond this round of the
      // loop.
      setMessageHandler([this, dialogClosesPopups](TMessageKind kind, const QString& text) {
        messages.emplace_back(kind, text);
        if (dialogClosesPopups)
          if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        return false;
      });
      std::unique_ptr<Popup> p = makePopup(owner.get(), Kind::DialogPopup);
      // Runs after the counting slot that makePopup connected. With the pop-up as context object,
      // the connection ends when the pop-up is deleted.
      QObject::connect(p->action, &QAbstractButton::clicked, p->popup,
                       [raw = p.get(), this] { refusePopupInput(raw->popup, "Name exists.", owner.get()); });
      p->popup->show();
      p->name->setText("orders");
      // Clicking from the button first moves the focus away from the name, so the refusal has to
      // find the field again instead of keeping the current focus.
      if (fromButton) {
        p->action->setFocus();
        p->action->click();
      } else {
        enterIn(p->name);
      }
      // In the rounds where the handler closed the pop-up, this holds only if the refusal showed
      // it again.
      EXPECT_TRUE(p->popup->isVisible());
      // Asks the pop-up for its own focus widget, which does not depend on the window system
      // having made the window active.
      EXPECT_EQ(p->popup->focusWidget(), p->name);
      EXPECT_EQ(p->name->selectedText(), "orders");
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back().second, "Name exists.");
      // What the user types next replaces the refused name.
      QTest::keyClicks(p->name, "sales");
      EXPECT_EQ(p->name->text(), "sales");
      delete p->popup;
      // Without this, the next round's check for a message could be met by the message of this
      // round.
      messages.clear();
    }
  }
}

TEST_F(PopupKeys, TheFieldAfterARefusalIsTheNamedOneOrTheFirstTextField) {
  std::unique_ptr<Popup> p = makePopup(owner.get(), Kind::FramePopup);
  p->popup->show();
  p->name->setText("n");
  p->search->setText("s");
  p->rows->setFocus();  // no text field has the focus
  // With the focus on the number, the choice falls to the first text field, which is the name.
  EXPECT_EQ(focusPopupField(p->popup), p->name);
  EXPECT_EQ(focusPopupField(p->popup, p->search), p->search);
  EXPECT_EQ(p->search->selectedText(), "s");
  p->name->setEnabled(false);
  // The call that named the search field left the focus there. Moving it back to the number makes
  // the next result come from the search for a field, not from the present focus.
  p->rows->setFocus();
  // With the name disabled, the note and the line edit inside the spin box both come before the
  // search field, yet neither may be chosen.
  EXPECT_EQ(focusPopupField(p->popup), p->search);
  delete p->popup;
}

// A long path without spaces must not push the reason after it beyond the
// dialog's edge.
TEST_F(PopupKeys, LongMessagesWrapSoThatTheReasonIsSeen) {
  const QString longPath = "/home/user/" + QString(200, 'x') + "/templates/connlist.dat";
  const QString run(120, 'y');
  struct Case {
    QString text;
    bool changed;
  };
  // The first text has only short words and must come back unchanged. The others hold runs far
  // over the limit: 200 and 120 letters, and 40 emoji that take 80 UTF-16 units.
  const Case cases[] = {
      {"Atribute name is not specified.", false},
      {"Failed to load database connection list from " + longPath + " :Permission denied", true},
      {"Unable to write project file " + run + ".kvx: File name too long", true},
      {QString("An emoji run ") + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(40), true},
  };
  for (const Case& c : cases) {
    const QString wrapped = wrappableText(c.text);
    QString back = wrapped;
    // Zero-width spaces are the only thing wrapping may add, so taking them out must give the
    // original text back exactly.
    back.remove(QChar(0x200B));
    EXPECT_EQ(back, c.text);
    EXPECT_EQ(wrapped != c.text, c.changed) << c.text.toStdString();
    // No run between two break opportunities is longer than 30 characters
    // (a surrogate pair counts twice here and is never split).
    for (const QString& piece : wrapped.split(QRegularExpression(QString("[\\s") + QChar(0x200B) + "]"))) {
      // A pair whose first half is the 30th unit ends with the 31st, hence a bound of 31.
      EXPECT_LE(piece.size(), 31) << piece.toStdString();
      // Neighbouring separators yield empty pieces, and back() must not be called on an empty
      // string.
      if (!piece.isEmpty()) {
        EXPECT_FALSE(piece.back().isHighSurrogate());
      }
    }

    std::unique_ptr<QMessageBox> box = messageBox(TMessageKind::Error, c.text, owner.get());
    box->show();
    QApplication::processEvents();
    const QRect screen = owner->screen()->availableGeometry();
    EXPECT_LE(box->width(), screen.width());
    // This is the object name Qt gives the text label inside a QMessageBox.
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Every line of the text lies inside the label.
    const QFontMetrics metrics(label->font());
    // Measures the text as wrapped to the label's width, with a height that sets no limit. A run
    // that cannot be broken would make the result wider than the label.
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text());
    EXPECT_LE(needed.width(), label->width()) << c.text.toStdString();
    // One line of text is allowed as tolerance in the height.
    EXPECT_LE(needed.height(), label->height() + metrics.height()) << c.text.toStdString();
  }
  // Plain text: markup is shown as it stands.
  EXPECT_EQ(messageBox(TMessageKind::Information, "a <b>b</b> & c")->text(), "a <b>b</b> & c");
}

// Every message, short or long, lies on the screen it opens on with its
// buttons inside it: a text of sixty lines or one long paragraph is
// summarised (its beginning, whole words, and an ellipsis) with the whole
// text in the details, which open on the screen too.
TEST_F(PopupKeys, EveryMessageBoxFitsTheScreen) {
  QStringList lines;
  for (int i = 0; i < 60; ++i) lines << QString("Document %1 could not be deleted: the server refused it.").arg(i);
  const QString sixty = lines.join("\n");
  // Repeating 26 characters 150 times and trimming the last space gives 3899 characters without a
  // line break, so this text is long by length where the other is long by its number of lines.
  const QString paragraph = QString("A long paragraph of words ").repeated(150).trimmed();
  struct Case {
    const char* name;
    TMessageKind kind;
    QString text;
  };
  const Case cases[] = {
      {"short-error", TMessageKind::Error, "Atribute name is not specified."},
      {"sixty-lines", TMessageKind::Error, sixty},
      {"paragraph", TMessageKind::Information, paragraph},
      {"question", TMessageKind::Question, sixty + "\nDelete the others?"},
      {"warning", TMessageKind::WarningQuestion, paragraph + "\nWould you like to show this warning message again?"},
  };
  // Swaps the installed handler for an empty one and keeps the old one, which must be put back
  // after the loop.
  TMessageHandler collecting = setMessageHandler({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The problems are joined into one string and compared with an empty one, so that a failure
    // prints them all.
    EXPECT_EQ(rudo::test::modalFitProblems([&] { showMessage(c.kind, c.text, owner.get()); },
                                           QString("message-") + c.name)
                  .join("\n")
                  .toStdString(),
              "");
  }
  setMessageHandler(std::move(collecting));

  for (const QString& text : {sixty, paragraph}) {
    std::unique_ptr<QMessageBox> box = messageBox(TMessageKind::Error, text, owner.get());
    box->show();
    // Gives the shown box a moment in the event loop to settle its size before it is measured.
    QTest::qWait(20);
    EXPECT_EQ(box->detailedText(), text);
    EXPECT_TRUE(box->text().startsWith(text.left(20))) << box->text().toStdString();
    EXPECT_TRUE(box->text().endsWith(QChar(0x2026)));
    EXPECT_LT(box->text().size(), text.size());
    EXPECT_EQ(rudo::test::windowsOffScreen(box.get()), QStringList());
    // The details open, and the box stays on the screen.
    QAbstractButton* details = nullptr;
    // QMessageBox adds its details button with ActionRole, and that role finds it without relying
    // on a translated caption.
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QMessageBox::ActionRole) details = b;
    ASSERT_NE(details, nullptr);
    details->click();
    QTest::qWait(20);
    // Opening the details makes the box grow, so a box that fitted before has to be measured
    // again.
    EXPECT_EQ(rudo::test::windowsOffScreen(box.get()), QStringList());
    EXPECT_EQ(rudo::test::actionWidgetsOutside(box.get()), QStringList());
  }
  // A short text stands whole, without details.
  std::unique_ptr<QMessageBox> box = messageBox(TMessageKind::Information, "Done.", owner.get());
  box->show();
  QTest::qWait(20);
  EXPECT_EQ(box->text(), "Done.");
  EXPECT_TRUE(box->detailedText().isEmpty());
}

class ClosingDBWindow : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    frm = std::make_unique<TfrmMain>();
    frm->show();
  }
  // The main window goes before the base environment, in reverse order of SetUp.
  void TearDown() override {
    frm.reset();
    ShellFormsEnv::TearDown();
  }
  std::unique_ptr<TfrmMain> frm;
};

// Every way a database window closes asks while it holds unposted changes;
// No keeps it open, Yes closes it. Without changes nothing is asked.
TEST_F(ClosingDBWindow, EveryWayOfClosingAWindowWithUnpostedChangesAsks) {
  // Must stand before the openDBWindow calls, whose results for this type are cast to
  // TTestDBWindow without a check.
  TestDBWindowKind kind("MongoDB");
  // Each way receives both the main window and the document window, and uses whichever it closes
  // through.
  struct Way {
    const char* name;
    std::function<void(TfrmMain&, QMdiSubWindow*)> close;
  };
  const Way ways[] = {
      {"close button", [](TfrmMain&, QMdiSubWindow* sub) { sub->close(); }},
      {"Ctrl+F4 (the window's Close command)",
       [](TfrmMain&, QMdiSubWindow* sub) {
         // The command is recognised by its shortcut or by its caption; removing the ampersand
         // turns "&Close" into "Close". A menu without it is reported as a failure of its own.
         for (QAction* a : sub->systemMenu()->actions())
           if (a->shortcut() == QKeySequence(QKeySequence::Close) || a->text().remove('&') == "Close") {
             a->trigger();
             return;
           }
         ADD_FAILURE() << "no Close command";
       }},
      {"the frame's active window", [](TfrmMain& m, QMdiSubWindow*) { m.mdiArea->closeActiveSubWindow(); }},
  };
  const std::string description = R"({"dbtype":"MongoDB","host":"h","port":1,"database":"d"})";
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    auto* w = static_cast<TTestDBWindow*>(frm->openDBWindow("MongoDB", description, "MDIChildType"));
    ASSERT_NE(w, nullptr);
    // The list is in creation order by default, so the last entry is the window just opened.
    QMdiSubWindow* sub = frm->mdiArea->subWindowList().back();
    // The third way closes whichever window is active, so the new one is activated explicitly.
    frm->mdiArea->setActiveSubWindow(sub);
    w->unposted = true;
    // Cleared after opening, so that the counts below cover the closing alone.
    messages.clear();
    answer = false;
    way.close(*frm, sub);
    QApplication::processEvents();
    // An ASSERT, because the lines below read the first message and would run past an empty list.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, TMessageKind::Question);
    EXPECT_EQ(messages[0].second, "Changes in " + w->windowTitle() +
                                      " are not posted and will be lost. Are you sure to close the window?");
    EXPECT_TRUE(frm->mdiArea->subWindowList().contains(sub));
    answer = true;
    // The changes are still unposted, so the second attempt asks again and brings the count to
    // two. Closing may free the window, and w is not used after this.
    way.close(*frm, sub);
    QApplication::processEvents();
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(frm->mdiArea->subWindowList().contains(sub));
  }
  // No changes: no question.
  auto* w = static_cast<TTestDBWindow*>(frm->openDBWindow("MongoDB", description, "MDIChildType"));
  ASSERT_NE(w, nullptr);
  messages.clear();
  // This window's unposted flag is left as it was on opening, unlike in the loop above.
  frm->mdiArea->subWindowList().back()->close();
  QApplication::processEvents();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
}

// Quitting asks once for all windows; the windows do not ask again.
TEST_F(ClosingDBWindow, QuittingAsksOncePerWindowNotTwice) {
  TestDBWindowKind kind("MongoDB");
  auto* w = static_cast<TTestDBWindow*>(frm->openDBWindow(
      "MongoDB", R"({"dbtype":"MongoDB","host":"h","port":1,"database":"d"})", "MDIChildType"));
  ASSERT_NE(w, nullptr);
  w->unposted = true;
  answer = true;
  messages.clear();
  EXPECT_TRUE(frm->close());
  // The window still has its unposted flag set, so closing it here would add a second message if
  // the answer given on quitting did not cover it.
  frm->mdiArea->closeAllSubWindows();
  QApplication::processEvents();
  ASSERT_EQ(messages.size(), 1u);
  // Tells the single message apart from a document window's own question, which asks about closing
  // the window.
  EXPECT_NE(messages[0].second.indexOf("Are you sure to exit?"), -1);
}

}  // namespace
