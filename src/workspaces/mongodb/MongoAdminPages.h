#pragma once

// The MongoDB window's administration: the database and collection commands
// of its header (with their pop-ups), and the "Create Collection",
// "Collection Indexes" and "GridFS" tool pages. Each is a child object of
// the window, wired to the window's buttons and Action menu entries; the
// work itself is done by the routines of workspaces/mongodb/core.

#include <QString>
#include <QStringList>
#include <QStyle>
#include <functional>
#include <string>

class QAction;
class QDialog;
class QLayout;
class QToolButton;
class QWidget;
class TfrmMongoDBView;

// Builds the commands and pages into the window (called once, while the
// window is built).
void installMongoAdminPages(TfrmMongoDBView& window);

namespace mongo_admin_detail {

// The database and collection of the window's selectors: the selected
// entry's text, empty when none is selected.
std::string selectedDatabase(const TfrmMongoDBView& window);
std::string selectedCollection(const TfrmMongoDBView& window);
// The Action menu command of that caption, or null.
QAction* windowAction(const TfrmMongoDBView& window, const char* caption);
// Puts content into a tool page below its bar with the "Close page" button.
void fillToolPage(QWidget* page, QWidget* content);
// An icon button of a page's tool bar, with its hint.
QToolButton* pageTool(QWidget* parent, QLayout* layout, QStyle::StandardPixmap icon, const char* name,
                      const QString& hint);
// A modeless panel with a header (its title), the content and buttons at the
// bottom right (clicked gets the button's index); it stays open while the
// dialogs of its commands are shown. Its last button is its action (Enter).
QDialog* popupPanel(QWidget* owner, const char* name, const QString& header, QLayout* content,
                    const QStringList& buttons, const std::function<void(int)>& clicked);
// True when the window's database and collection selectors are not blank;
// otherwise shows "MongoDB database name is not specified." or "Collection
// name is not specified.".
bool databaseAndCollectionNamed(TfrmMongoDBView& window);

}  // namespace mongo_admin_detail
