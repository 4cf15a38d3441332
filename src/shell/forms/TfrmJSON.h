#pragma once

// The JSON value editor ("Edit JSON"): the modal dialog in which a JSON value
// held in one grid cell, an object or a list, is edited as a grid of its own
// (shell/core/JsonGrid.h holds the conversions). On OK it rebuilds jsonBase
// from the grid, unless the grid was not changed, in which case jsonBase
// stays exactly as it was given. From the editor the user can also view a
// row as a JSON document, copy, print and export the grid, export it as JSON
// through the calling database window, and, for a MongoDB window, save its
// rows as a new collection (through IJsonEditorParent).

#include <QDialog>
#include <QPointer>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/core/JsonGrid.h"

class GridModel;
class GridRow;
class GridView;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TValuePanel;

class TfrmJSON : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmJSON(QWidget* owner);
  ~TfrmJSON() override;

  // The value edited: set by the caller before loadJson; replaced on OK when
  // the grid was changed. The caller takes it.
  nlohmann::ordered_json jsonBase;
  // The calling database window and its class name ("TfrmMongoDBView",
  // "TfrmCassView", "TfrmHBaseView", "TfrmCouchDBView", "TfrmCouchBaseView");
  // absent and empty when the caller sets none.
  QPointer<QWidget> frmParent;
  std::string frmParentClass;

  GridModel* tlJson;
  GridView* tlJsonView;
  TValuePanel* panelBlob;
  QWidget* tbGrid;  // the grid's command bar
  QToolButton* bAddDocument;
  QToolButton* bDeleteDocument;
  QToolButton* bClearCell;
  QToolButton* bAddAttribute;
  QToolButton* bAddAsJson;
  QToolButton* bViewAsJson;
  QToolButton* bExport;
  QMenu* pmExport;
  QAction* miExportJson;
  QAction* miAsNewCollection;
  QDialog* popAddAttribute;  // "Add Document Attribute"
  QLineEdit* eAttributeName;
  QDialog* popSaveAsNewColl;  // "Save Grid Data As New Collection"
  QLineEdit* eSaveAsColl;

  // Fills the grid from an object or a list; given jsonBase itself, every
  // row and column is removed first and the grid counts as unchanged.
  void loadJson(const nlohmann::ordered_json& value);
  // The same for jsonBase with the rows and columns made elsewhere (on a
  // thread of its own, handed over to this one): `made` is a grid filled by
  // loadJsonGrid from jsonBase, `given` what it kept of its cells. The rows
  // are taken over as they are, nothing copied; `made` is left without them.
  void takeJsonGrid(GridModel& made, const TJsonGridShape& shape, TJsonGridGiven&& given);
  // Whether the grid changed since jsonBase was loaded.
  bool modified() const { return FModified; }
  const TJsonGridShape& shape() const { return FShape; }
  // Whether numbers the model cannot hold exactly are read and given back by
  // their text (jsonGridValue, and the editor's own value panel and viewer),
  // for a window whose cells hold numbers by their stored text. Off by
  // default; editPanelJson takes the panel's.
  void setNumbersByText(bool byText);
  bool numbersByText() const { return FNumbersByText; }
  // The text form of the sub-documents and lists in the grid's cells and in
  // the editor's value panel (TValuePanel::jsonForm); set before loadJson.
  void setJsonForm(const TJsonTextForm& form);

  // The grid's command bar: disabled, the grid's rows are only viewed.
  void setCommandBarEnabled(bool enabled);
  bool commandBarEnabled() const;

  // The caller's steps for editing the JSON text of a value panel ("Edit
  // JSON" of the database windows and of the editor itself): an empty text
  // is edited as "{}" without being put into the panel (Cancel, or OK
  // without a change, leaves the panel empty and a cleared value cleared);
  // a text that is no JSON object or list gives "Invalid JSON document."
  // and nothing more; otherwise a new editor (owned by the panel) edits it
  // and, after OK, its readable text replaces the panel's text when the
  // value differs from the one given (a text laid out otherwise alone is no
  // change), marking the panel changed. True when the text was replaced.
  // The text is read and written in the panel's jsonForm (the calling
  // window's own form, for a window whose cells show values JSON has no form
  // for: the MongoDB window's NAN, INF and -INF); unset, the text is JSON,
  // read with every number the model cannot hold exactly kept as its text,
  // and written as readableJsonText writes it. The editor keeps that form
  // for the sub-documents and lists in its cells and its own value panel.
  static bool editPanelJson(TValuePanel& panel, QWidget* frmParent, const std::string& frmParentClass,
                            bool rowAutoHeight, bool colAutoWidth);

 public slots:
  void bOKClick();
  void bCancelClick();
  void bAddDocumentClick();
  void bDeleteDocumentClick();
  void bClearCellClick();
  void bAddAttributeClick();
  // The attribute pop-up's buttons: 0 "Cancel", 1 "Create".
  void popAddAttributeButtonClick(int index);
  // "View as JSON Document" (add = false) and "Add as JSON document".
  void viewAsJsonDocument(bool add);
  void bFirstClick();
  void bPrevPageClick();
  void bNextPageClick();
  void bLastClick();
  void copySelectedClick();
  void copyAllClick();
  void printClick();
  void printPreviewClick();
  void exportTextClick();
  void exportExcelClick();
  void exportHtmlClick();
  void exportXmlClick();
  void exportPdfClick();
  // "JSON": the calling window's JSON export on this editor's grid.
  void exportJsonClick();
  // "As New Collection": the new-collection pop-up.
  void asNewCollectionClick();
  // The new-collection pop-up's buttons: 0 "Cancel", 1 "Save".
  void popSaveAsNewCollButtonClick(int index);

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void focusRow(GridRow* row, int column = -1);
  void commitPendingEdit();
  // The rows as typed: a value whose cell editor is still open is taken into
  // the grid first. Every command that reads the rows reads them from here.
  GridModel& typedGrid();
  bool hasRows() const;
  class IJsonEditorParent* parentWindow() const;

  TJsonGridShape FShape;
  // The values the grid's cells were filled with (see TJsonGridGiven).
  TJsonGridGiven FGiven;
  bool FModified = false;
  bool FLoading = false;
  bool FNumbersByText = false;
  TJsonTextForm FJsonForm;
  // The value edited is a large one (TValuePanel::isLargeValue of its
  // text): its grid is made and read back off the user-interface thread.
  bool FLargeValue = false;
};

// The editor under its other name.
using TfrmEditJSON = TfrmJSON;
