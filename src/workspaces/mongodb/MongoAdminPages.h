#pragma once

// The MongoDB window's administration: the database and collection commands
// of its header (with their pop-ups), and the "Create Collection",
// "Collection Indexes" and "GridFS" tool pages. Each is a child object of
// the window, wired to the window's buttons and Action menu entries; the
// work itself is done by the routines of workspaces/mongodb/core.

#include <string>

class QAction;
class QLayout;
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

}  // namespace mongo_admin_detail
