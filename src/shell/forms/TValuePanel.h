#pragma once

// The value panel: the pop-up in which a value cell of a document grid is
// shown and edited as a picture ("Image"), as text ("Data value") or as
// binary data ("Binary Data", with the "Binary Data Type" list and "Open"),
// with the buttons "Load", "Clear" and "Save"; the JSON value editor's kind
// also has "Edit JSON" and "Format JSON". What the panel shows for a value
// and what it writes back are decided by the routines of
// shell/core/ValuePanelData.h.
//
// The panel serves one cell at a time: popupInit opens it on a cell (the
// column's pop-up initialisation), popupClose writes the result back (the
// pop-up close). It writes back only when its content changed since it
// opened: typing, "Clear", "Format JSON", a changed result of "Edit JSON";
// a load writes back at once. popup() shows it below a cell until the user
// closes it (Escape or the close button).

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "shell/core/CellTyping.h"
#include "shell/core/ValuePanelData.h"

class GridModel;
class GridRow;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

enum class TValuePanelKind {
  Viewer,  // the JSON document viewer's tree
  Editor   // the JSON value editor and the database windows' grids
};

class TValuePanel : public QDialog {
  Q_OBJECT

 public:
  TValuePanel(TValuePanelKind kind, QWidget* owner);
  ~TValuePanel() override;

  TValuePanelKind kind() const { return FKind; }

  QTabWidget* pcBlob;
  QWidget* tsImage;
  QWidget* tsDataValue;
  QWidget* tsBinaryData;
  QLabel* imgBlob;
  QPlainTextEdit* memoBlob;
  QComboBox* cbBinaryType;  // "Binary Data Type"
  QPushButton* bOpenBinary;  // "Open"
  QPushButton* bLoadBlob;
  QPushButton* bClearBlob;
  QPushButton* bSaveBlob;
  QPushButton* bEditJson;    // editor kind only
  QPushButton* bFormatJson;  // editor kind only
  QToolButton* bClosePanel;

  // The panel's size, kept while its window lives: the design size at first,
  // then the size it had when it last closed.
  int panelBlobWidth;
  int panelBlobHeight;

  // The changed flag.
  bool changed() const { return FChanged; }
  void setChanged(bool changed) { FChanged = changed; }

  TValuePage activePage() const;
  bool pageShown(TValuePage page) const;
  const TPicture& picture() const { return FPicture; }
  // The "Data value" text.
  QString text() const;
  // Replaces the text; with markChanged also sets the changed flag (the
  // result of "Edit JSON").
  void replaceText(const QString& text, bool markChanged = true);
  // The same with a document made for the text off the user-interface
  // thread (TTextPageLook of memoBlob).
  void replaceText(std::unique_ptr<class QTextDocument> page, bool markChanged = true);

  // Whether a text of this many bytes is a large value: what a step does to
  // it that touches no widget (reading it, making a text) runs off the
  // user-interface thread through runLargeStep.
  static bool isLargeValue(size_t bytes);
  // Runs such work as the panel's other steps on a large value do: the
  // window keeps repainting, and after a moment progress shows `status`
  // with Cancel. The work owns what it touches (after a Cancel it ends on
  // its own). False when cancelled.
  bool runLargeStep(const QString& status, const std::function<void()>& work);

  // Opening on a cell of a grid (nullptr row or a negative column: nothing is
  // shown) and closing, which writes back as described above. A large value
  // is read off the user-interface thread, with progress and Cancel after a
  // moment; false when cancelled (the panel then serves no cell, and the
  // caller does not show it).
  bool popupInit(GridModel* grid, GridRow* row, int column);
  void popupClose();
  // Shows the panel with its top left corner at a screen position, between
  // popupInit and popupClose, until the user closes it.
  void popup(GridModel* grid, GridRow* row, int column, const QPoint& topLeft);

  GridModel* grid() const { return FGrid; }
  GridRow* row() const { return FRow; }
  int column() const { return FColumn; }

  // "Edit JSON": set by the window that owns the panel.
  std::function<void(TValuePanel&)> onEditJson;
  // Whether the cell the panel opens on may be changed at all (set by a
  // window whose edit panel can be disabled): when it says no, the text is
  // read-only and the buttons are disabled.
  std::function<bool()> editAllowed;
  // The database windows keep bytes that read as no text read-only also in
  // the editor kind (the JSON value editor lets them be typed over).
  bool binaryReadOnly = false;
  // Whether the cell is stored as its text (an HBase cell, a Cassandra
  // text): "Edit JSON" then writes the changed parts into the text as it
  // stands (rewriteJsonText), every other member and element keeping its
  // text byte for byte, rather than the whole value laid out anew.
  bool keepsStoredText = false;
  // Whether the JSON value editor of "Edit JSON" reads the numbers typed in
  // its cells with those the model cannot hold exactly kept as their texts,
  // for a window whose cells hold numbers by their stored text. "Format
  // JSON" and "Edit JSON" read the panel's text that way always: a number
  // the user did not change keeps its digits.
  bool numbersByText = false;
  // The text form of a sub-document or list in the window that owns the
  // panel (set by a window whose values JSON has no form for): "Format
  // JSON" reads the text and lays it out in it, and "Edit JSON" reads it,
  // gives it to the JSON value editor, whose own panel and cells keep it,
  // and writes the edited value back in it.
  TJsonTextForm jsonForm;

 signals:
  // A value was written into the cell.
  void valueWritten(GridRow* row, int column);

 public slots:
  void bLoadBlobClick();
  void bClearBlobClick();
  void bSaveBlobClick();
  void bOpenBinaryClick();
  void bFormatJsonClick();
  void bEditJsonClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // With `page`, a document made for the state's text, shown in its place.
  void applyState(const TValuePanelState& state, std::unique_ptr<class QTextDocument> page = nullptr);
  void setPageShown(TValuePage page, bool shown);
  void setActivePage(TValuePage page);
  void showPicture();
  // Writes the value the panel shows (or `made`, one made from what it
  // shows) into the cell.
  void writeBack(const std::optional<Variant>& made = std::nullopt);
  // The value of the cell the panel serves (Null without one).
  Variant cellValue() const;

  TValuePanelKind FKind;
  QPointer<GridModel> FGrid;
  GridRow* FRow = nullptr;
  int FColumn = -1;
  TPicture FPicture;
  bool FChanged = false;
  bool FFilling = false;  // the panel itself is changing the text
  // The text the panel was filled with, and the widget's text right after.
  std::string FStoredText, FFilledText, FShownText;
  // The text is the value's bytes read in this encoding: it is written back
  // in it.
  std::optional<TBytesEncoding> FBytesEncoding;
  class QTextDocument* FLargeText = nullptr;  // the text's document made for a loaded file, owned here
};
