#pragma once

// The SQL conversion command of the MongoDB window: the SQL statement selected
// in the query editor (or the editor's whole text when nothing is selected)
// is translated by convertSqlToMongo and replaced by the shell command.
//
// The command works on the editor through TQueryEditor, so that it runs the
// same on the window's text widget and on a plain editor in tests.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sql/SqlToMongo.h"

// What the command uses of a query editor. Texts are UTF-8 as the user typed
// them, lines broken by LF (a literal keeps its line breaks and every other
// character); positions and lengths count bytes of text(); lines count
// from 0.
class TQueryEditor {
 public:
  virtual ~TQueryEditor() = default;

  virtual std::string text() const = 0;
  virtual std::string selectedText() const = 0;
  virtual int selStart() const = 0;
  virtual int selLength() const = 0;
  // The lines of the selection's start and end.
  virtual int selStartLine() const = 0;
  virtual int selEndLine() const = 0;
  virtual int lineCount() const = 0;

  virtual void clear() = 0;
  virtual void setText(const std::string& text) = 0;
  virtual void deleteSelection() = 0;
  // Inserts the lines as new lines in front of line `index`; an index equal to
  // lineCount() adds them at the end.
  virtual void insertLines(int index, const std::vector<std::string>& lines) = 0;
  virtual void appendLine(const std::string& line) = 0;
  virtual void setSelection(int start, int length) = 0;
};

struct SqlConvertResult {
  int flag = 0;         // 1 when the editor now holds a command, else 0
  std::string message;  // the translator's message, empty when none
};

// How the source is translated: convertSqlToMongo, or a caller's way of
// running it (off the user-interface thread); no result when the user
// cancelled the translation.
using TSqlTranslator = std::function<std::optional<SqlToMongoResult>(const std::string& source)>;

// Runs the command on the editor. A blank source, a rejected statement or a
// cancelled translation leaves the editor as it was. With a selection, the
// command's CR LF pieces (each trimmed) become lines from the selection's
// first line on and the inserted command is selected; nothing outside the
// selection changes. Without `translate`, convertSqlToMongo.
SqlConvertResult runSqlConvert(TQueryEditor& editor, const TSqlTranslator& translate = {});
