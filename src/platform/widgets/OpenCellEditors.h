#pragma once

class QWidget;

// Takes the text of every cell editor still open in the item views under
// root (root itself included), as leaving the cell would: the view's
// delegate stores it into the model and the editor closes. (The windows
// show no widgets in cells for good: every editor at a view's current cell
// is an edit in progress.)
// Called before anything that reads the models or asks about their changes
// (close, quit, save, Refresh, post), since those do not move the focus.
void commitOpenCellEditors(QWidget* root);
