#pragma once

#include <functional>
#include <string>

// How the view helpers show an error line when their caller asks for
// dialogs. The window layer installs the handler (an error dialog with an OK
// button) from the main thread; the helpers call it only on that thread, so
// a load worker never shows a dialog, whatever flag it passes.
using TCouchErrorDialog = std::function<void(const std::string& text)>;

// Installs the handler for the calling thread (an empty one removes it).
void setCouchErrorDialog(TCouchErrorDialog handler);

// Shows the text through the handler when one is installed and the caller
// runs on the thread that installed it; otherwise does nothing.
void showCouchErrorDialog(const std::string& text);

// While one lives, showCouchErrorDialog shows nothing on the thread that made
// it (a caller that asked for no dialogs). Nests.
class TCouchErrorDialogMute {
 public:
  TCouchErrorDialogMute();
  ~TCouchErrorDialogMute();
  TCouchErrorDialogMute(const TCouchErrorDialogMute&) = delete;
  TCouchErrorDialogMute& operator=(const TCouchErrorDialogMute&) = delete;
};
