/*
 * Holds what the MongoDB window's administration pages share, and creates those pages. The helpers
 * read the window's selectors, find its menu commands, and build tool pages, tool buttons and
 * pop-up panels. installMongoAdminPages constructs the six command and page objects, each of which
 * gets the window and does its own wiring.
 */
#include "workspaces/mongodb/MongoAdminPages.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "access/bson/DocumentConversions.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"

#include "workspaces/mongodb/TMongoCollectionDesigner.h"
#include "workspaces/mongodb/TMongoCopyPage.h"
#include "workspaces/mongodb/TMongoDatabaseCommands.h"
#include "workspaces/mongodb/TMongoGridFSPage.h"
#include "workspaces/mongodb/TMongoIndexPage.h"
#include "workspaces/mongodb/TMongoJsonCommands.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

namespace mongo_admin_detail {

// The index decides, not the text: at -1 the result is empty even if the box shows some text.
// databaseAndCollectionNamed goes by the text instead, so the two can disagree.
std::string selectedDatabase(const TfrmMongoDBView& window) {
  return window.cbMongoDB->currentIndex() < 0 ? std::string() : window.cbMongoDB->currentText().toStdString();
}

std::string selectedCollection(const TfrmMongoDBView& window) {
  return window.cbMongoCollection->currentIndex() < 0 ? std::string()
                                                      : window.cbMongoCollection->currentText().toStdString();
}

// The caption must match exactly, letter case included, and the first match wins.
QAction* windowAction(const TfrmMongoDBView& window, const char* caption) {
  for (QAction* a : window.actionCommands)
    if (a->text() == caption) return a;
  return nullptr;
}

// A scroll area that scrolls across only: as tall as its content needs.
class TAcrossScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // Adds the height of the horizontal scroll bar to the content's minimum, so the bar does not
  // take room from the content when it appears: content of 300 and a bar of 15 ask for at least
  // 315.
  QSize minimumSizeHint() const override {
    QSize hint = QScrollArea::minimumSizeHint();
    if (const QWidget* content = widget()) {
      const int across = horizontalScrollBar()->sizeHint().height();
      hint.setHeight(std::max(hint.height(), content->minimumSizeHint().height() + across));
    }
    return hint;
  }
};

void fillToolPage(QWidget* page, QWidget* content) {
  // The page's layout must be a QVBoxLayout, since the cast's result is used unchecked. Meant for
  // one call per page: the item taken out below is assumed to be the stretch, and deleting an item
  // does not delete a widget it holds.
  auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
  // The page holds its bar and a stretch; the content takes the stretch's place.
  if (layout->count() > 1) delete layout->takeAt(layout->count() - 1);
  // The content scrolls across where the window is narrower than it (a page
  // never widens the window); it keeps its height, for which the window's
  // body scrolls.
  auto* scroll = new TAcrossScrollArea(page);
  scroll->setObjectName("toolPageScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content grow with the page; below the content's minimum width the scroll bar takes
  // over.
  scroll->setWidgetResizable(true);
  // The scroll area becomes the owner of the content.
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
}

QToolButton* pageTool(QWidget* parent, QLayout* layout, QStyle::StandardPixmap icon, const char* name,
                      const QString& hint) {
  QToolButton* b = forms_detail::toolButton(parent, icon, QString(), hint);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}

// The panel is returned hidden, and the caller shows it. Its buttons only report their index, so a
// panel that should close on a click must be closed by the callback, which must not be empty.
QDialog* popupPanel(QWidget* owner, const char* name, const QString& header, QLayout* content,
                    const QStringList& buttons, const std::function<void(int)>& clicked) {
  auto* p = new QDialog(owner, Qt::Tool);
  p->setObjectName(name);
  p->setWindowTitle(header);
  auto* v = new QVBoxLayout(p);
  v->addLayout(content, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (int i = 0; i < buttons.size(); ++i) {
    auto* b = new QPushButton(buttons[i], p);
    row->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, p, [clicked, i] { clicked(i); });
  }
  v->addLayout(row);
  // The last button is the panel's action (the first is "Cancel" where
  // there are several): Enter presses it.
  const QList<QPushButton*> all = p->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
  // The content's own push buttons can be in this list too, since addLayout makes their widgets
  // children of the panel. They come before the row's buttons, so last() is the row's last one as
  // long as buttons is not empty.
  if (!all.isEmpty()) forms_detail::setPopupAction(p, all.last());
  return p;
}

// Names of blanks only count as missing. The database is checked first, so one message is shown
// even when both are missing.
bool databaseAndCollectionNamed(TfrmMongoDBView& window) {
  if (detail::trimText(window.cbMongoDB->currentText().toStdString()).empty()) {
    messageError("MongoDB database name is not specified.", &window);
    return false;
  }
  if (detail::trimText(window.cbMongoCollection->currentText().toStdString()).empty()) {
    messageError("Collection name is not specified.", &window);
    return false;
  }
  return true;
}

}  // namespace mongo_admin_detail

void installMongoAdminPages(TfrmMongoDBView& window) {
  new TMongoDatabaseCommands(window);
  new TMongoCollectionDesigner(window);
  new TMongoIndexPage(window);
  new TMongoGridFSPage(window);
  new TMongoJsonCommands(window);
  new TMongoCopyPage(window);
}
