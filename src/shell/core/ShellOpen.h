#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// Opening a web page or a file with the desktop's default program (the
// shell's "open" verb): web pages in the default browser, files with the
// program registered for their type. Nothing is reported when it fails; the
// result only tells whether a program could be started.
bool shellOpen(const QUrl& target);

// Opens a local file with the desktop's program for its type; false when no
// program could be started, and then `why` holds the message that says so
// (a missing file or one that is no regular file is not handed over at all).
bool shellOpenFile(const QString& path, QString& why);

// Receives every shellOpen instead of the desktop and gives the result;
// tests install one so that no browser starts. Returns the opener it
// replaces; an empty one restores the desktop.
using TShellOpener = std::function<bool(const QUrl&)>;
TShellOpener setShellOpener(TShellOpener opener);
