#pragma once

// The pictures of commands and windows: the desktop's icon theme where it has
// the picture, Qt's standard icons otherwise, so none is ever blank.

#include <QIcon>
#include <QString>

class QMdiSubWindow;
class QToolBar;

// The picture of a command, by the command's object name ("actHelp",
// "bNewConn" ...); a command without a picture of its own gets a generic one.
QIcon commandIcon(const QString& commandName);

// The picture of an entry of the main image list (the tab images of the child
// windows: 5 the connection list, 37 MongoDB, 38 Cassandra, 39 HBase, 40
// CouchDB, 41 Couchbase, 91 Oracle; the grid commands' 11 copy all, 16
// Excel, 17 HTML, 18 text, 19 XML, 54 JSON, 57 PDF, 55 print, 56 preview, 66
// copy selected; 42 a binary cell, 65 a JSON cell ...).
QIcon mainImageIcon(int index);

// Gives a child window its tab image (kept as its "imageIndex" property).
void setTabImage(QMdiSubWindow& sub, int index);

// Every command that is put on the tool bar without a picture gets its
// commandIcon from then on.
void giveToolBarCommandsPictures(QToolBar& toolBar);
