#pragma once

#include <QUrl>
#include <functional>

// Opening a web page or a file with the desktop's default program (the
// shell's "open" verb): web pages in the default browser, files with the
// program registered for their type. Nothing is reported when it fails; the
// result only tells whether a program could be started.
bool shellOpen(const QUrl& target);

// Receives every shellOpen instead of the desktop and gives the result;
// tests install one so that no browser starts. Returns the opener it
// replaces; an empty one restores the desktop.
using TShellOpener = std::function<bool(const QUrl&)>;
TShellOpener setShellOpener(TShellOpener opener);
