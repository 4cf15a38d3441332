#pragma once

class QWidget;

// Every push or tool button of the form (at any depth) that shows a picture
// loses its caption, so that tool buttons show only their picture; their
// tool tips stay. Buttons without a picture keep their captions. Windows and
// dialogs call it once when they are created.
void clearButtonCaptions(QWidget* form);
