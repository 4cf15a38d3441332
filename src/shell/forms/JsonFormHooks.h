#pragma once

// The outside actions of the JSON windows and the value panel, replaceable
// so that tests drive them without dialogs or desktop programs: file choices
// (open and save dialogs) and the desktop's "open" of a file.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

struct TFileChoice {
  bool save = false;      // a save dialog (asks before replacing a file)
  QString title;          // "Open JSON File", "Save To File", ...
  QString filter;         // Qt filter text ("JSON Files (*.jsn);;All Files (*.*)")
  QString defaultSuffix;  // without the dot; empty for none
  QString fileName;       // proposed name; empty for none
};

class JsonFormHooks {
 public:
  // The chosen file, or an empty text when the user cancels.
  static QString chooseFile(QWidget* parent, const TFileChoice& choice);
  // Chooses a file and reads its bytes: false when the user cancels or the
  // file cannot be read (which is then reported).
  static bool chooseAndReadFile(QWidget* parent, const TFileChoice& choice, std::vector<uint8_t>& bytes);
  using FileChooser = std::function<QString(const TFileChoice&)>;
  // Replaces the dialogs; returns the previous handler (an empty one
  // restores the dialogs).
  static FileChooser setFileChooser(FileChooser chooser);

  // Opens a file with the desktop's program for its type (the shell's
  // "open" verb); false when that fails.
  static bool openFile(const QString& path);
  using FileOpener = std::function<bool(const QString& path)>;
  static FileOpener setFileOpener(FileOpener opener);
};
