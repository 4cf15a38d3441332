#pragma once

// The pictures of the user's guide: each one a window of the program, opened
// on the offscreen platform the way a user would see it first, and grabbed.
// The guide's pages name a picture by its file name ("main.png"); the build
// takes every picture afresh, so the guide shows the windows as they are.

#include <QImage>
#include <QString>
#include <functional>
#include <vector>

class TfrmMain;

struct TGuidePicture {
  QString name;                            // the file name the pages use
  std::function<QImage(TfrmMain&)> take;   // opens the window, grabs it, closes it
};

// Every picture the guide may show.
const std::vector<TGuidePicture>& guidePictures();

// The picture of that name, or null.
const TGuidePicture* findGuidePicture(const QString& name);

// Opens the window of the picture under a fresh main window and grabs it; a
// null image when the window does not open.
QImage takeGuidePicture(const TGuidePicture& picture);
