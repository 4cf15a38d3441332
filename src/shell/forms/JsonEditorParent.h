#pragma once

// What a database window offers the JSON value editor it opened (the editor's
// frmParent): the window's own JSON export and, for the MongoDB window, its
// "Save Grid Data As New Collection", each run on the editor's grid instead
// of the window's own. The database windows implement it; the editor calls
// it for the window classes that have these commands (see TfrmJSON).

#include <string>

class TfrmJSON;

class IJsonEditorParent {
 public:
  virtual ~IJsonEditorParent() = default;

  // The window's grid export "JSON" with the editor as sender: every visible
  // row of the editor's grid (tlJson) becomes one document of the file, the
  // way the window's own export writes its rows.
  virtual void JSON1Click(TfrmJSON& sender) = 0;

  // "Save Grid Data As New Collection" with the editor as sender, for the
  // button of the editor's pop-up that was pressed (1 is "Save"): the name
  // the user gave takes the place of the window's own name edit, and the
  // editor's rows are saved as documents of that new collection. Returns
  // true when the window's checks passed (the editor then closes its
  // pop-up); windows without the command keep this default.
  virtual bool popSaveAsNewCollButtonClick(TfrmJSON& sender, const std::string& collectionName, int buttonIndex) {
    return false;
  }
};
