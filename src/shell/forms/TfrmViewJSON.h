#pragma once

// The JSON document viewer: the modal dialog in which a user sees one
// document of a grid as JSON text or as a tree, edits it, moves to the
// previous or next document of the grid, and hands the edited document back.
// It never touches a database: the caller fills it (setup), shows it
// modally and, after OK, takes jsonObj and writes it into its grid. The tree
// and text conversions are in shell/core/JsonTree.h.

#include <QDialog>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "shell/core/TextFileForm.h"

class GridModel;
class GridRow;
class GridView;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class QWidget;
class TValuePanel;

// Asked before "Previous document" or "Next document" replaces an edited document.
inline constexpr const char* kDropDocumentEditsQuestion =
    "The JSON document has been changed and the changes will be lost. Are you sure to continue?";

class TfrmViewJSON : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmViewJSON(QWidget* owner);
  ~TfrmViewJSON() override;

  // The caller's steps: caption "View/Modify JSON Document", the grid whose
  // focused row is shown, the document and its readable text; a read-only
  // text and a disabled "Open" when the grid may not be edited. False when
  // the user cancelled the making of a large document's text (the viewer is
  // then not to be shown).
  bool setup(GridModel* grid, const nlohmann::ordered_json& document, bool readOnly);

  // How the caller builds the document of a row; "Previous document" and
  // "Next document" build theirs the same way, so a document reads alike
  // however it was reached. Unset: jsonDocumentOfRow without dates.
  using TRowDocument = std::function<nlohmann::ordered_json(const GridModel& grid, const GridRow& row)>;
  void setRowDocument(TRowDocument build) { rowDocument_ = std::move(build); }

  // The document: set by the caller; replaced by "Previous document" and
  // "Next document"; after OK the document the user confirmed (empty for a
  // read-only document); empty after Cancel.
  std::optional<nlohmann::ordered_json> jsonObj;
  // Whether the document OK hands back holds numbers the model cannot hold
  // exactly as their texts (parseJsonContainer), for a caller whose
  // documents hold numbers by their stored text; off, numbers are read as
  // the model holds them. Set before setup. Format and the tree, which only
  // give text back to the page, keep every number's digits either way.
  bool numbersByText = false;
  QPlainTextEdit* memoJSON;  // the "JSON Text" page
  GridModel* tlData = nullptr;  // the caller's grid
  QToolButton* bLoad;        // "Open": only for a changeable document

  QTabWidget* pc;
  QWidget* tsText;
  QWidget* tsTree;
  GridModel* tlJSON;   // the tree
  GridView* tlJSONView;
  QWidget* tbTree;     // the tree's command bar
  QMenu* pmNested;     // "Nested JSON Object", "Nested JSON List"
  TValuePanel* panelBlob;
  QToolButton* bSave;
  QToolButton* bPrint;
  QToolButton* bFormat;
  QToolButton* bPrev;
  QToolButton* bNext;

 public slots:
  void bOKClick();
  void bCancelClick();
  void bLoadClick();
  void bSaveClick();
  void bPrintClick();
  void bFormatClick();
  void bPrevClick();
  void bNextClick();
  void bAddAttributeClick();
  void nestedObjectClick();
  void nestedListClick();
  void bDeleteAttributeClick();
  void bDeleteAllClick();
  // Switching pages rebuilds the page shown from the other.
  void pcChange(int index);

 protected:
  void done(int result) override;

 private:
  // Rebuilds the tree from the text page. A large text's tree is made off
  // the user-interface thread, with progress and Cancel after a moment;
  // false when cancelled (the tree keeps what it held).
  bool textToTree();
  // Puts a tree made from the page's text in the place of the tree's rows.
  void showTree(GridModel& made, bool tooDeep);
  // Rebuilds the text page from an edited tree; a large one off the
  // user-interface thread, with progress and Cancel; false when cancelled
  // (the page and the tree keep what they held).
  bool treeToText();
  void moveToDocument(GridRow* target);
  // Puts the document's readable text on the text page. The page of a
  // large text is filled off the user-interface thread, with progress and
  // Cancel after a moment (waitForServer); false when cancelled (the page
  // keeps what it held). With `withTree` the tree is rebuilt too (putOnPage).
  bool showDocumentText(const nlohmann::ordered_json& document, bool withTree);
  // Puts the text `make` gives on the text page. Large (or a text found to
  // be large once made), the making and the filling of the page's document
  // run off the user-interface thread, with progress and Cancel after a
  // moment; `make` must then own all it reads and writes, and what it notes
  // for the caller is read only when the text was put or refused. Cancelled,
  // or refused (`make` gave nothing), the page keeps what it held.
  // With `withTree` the tree is rebuilt from the text put (in the same
  // wait when the text is large: Cancel leaves both as they were). With
  // `abort`, Cancel asks `make` to end (it raises) and the wait lasts until
  // it has: `make` may then read what the viewer holds.
  enum class TPageFill { put, cancelled, refused };
  TPageFill putOnPage(bool large, const std::function<std::optional<QString>()>& make, bool withTree = false,
                      const std::function<void()>& abort = {});
  // The window a wait of the viewer disables: the viewer once shown, else
  // the window that opens it.
  QWidget* waitingWindow();
  // True when the text (and the tree) hold no edit of the document shown, or
  // the user agrees to drop them (kDropDocumentEditsQuestion).
  bool mayDropEdits();
  void applyEditingRules();
  void focusTreeRow(class GridRow* row);

  // The form Save writes the page in: the opened file's (with the break of
  // each line where they were not all alike), else that of the document's
  // text (UTF-8, LF).
  TTextFileForm FPageForm;
  bool FTreeEdited = false;  // the tree changed since it was built
  QString FShownText;        // the text of the document as it was shown
  bool FBuilding = false;
  TRowDocument rowDocument_;
  class QTextDocument* FLargeText = nullptr;  // the text page's document made for a large text, owned here
};
