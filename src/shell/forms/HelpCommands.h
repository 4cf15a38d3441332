#pragma once

#include <QString>

class QWidget;
class TfrmMain;

// The main window's small services: the start-up warning for a machine
// without the Oracle client, the update check, and the "Help" menu's
// commands that open the help file and the maker's web pages.

// Adds "Help" (F1), "Technical Support", "Product Information", a separator
// and "About" to the "Help" menu, and a separator, "Technical Support" and "Help" to the end of
// the main tool bar; sets frmMain.actHelp, actTechSupport, actProdInfo and actAbout.
void installHelpCommands(TfrmMain& frmMain);

// The Oracle client warning: while it is due (oracleClientWarningDue) a
// warning with Yes and No; No turns it off for later starts.
void showOracleClientWarning(QWidget* parent = nullptr);

// Looks for a newer version on the maker's download page (updateCheckURL).
// Only when one is found is anything shown: warnVersion becomes that version
// and a question offers the maker's download page (newVersionURL), opened in
// the browser on Yes. Every failure passes without a word. The page is
// waited for off the user-interface thread, with progress and Cancel (a
// Cancel ends the check as a failure does).
void checkForUpdate();

// The help file: "Help/help_couchbase.pdf" in the given program folder.
QString helpFilePath(const QString& programFolder);

// Opens the help file of the program folder with the desktop, or shows the
// error "Unable to find help file " and its path when it is missing; when
// the desktop starts no program for it, an error names the file and that.
// The maker's pages ("Technical Support", "Product Information") likewise
// name their address when the desktop starts no browser for them.
void openHelpFile(const QString& programFolder, QWidget* parent = nullptr);
