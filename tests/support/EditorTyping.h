#pragma once

// Typing into a text editor as a user does, for GUI tests.

#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace rudo::test {

// Types the text into the editor: Enter, Shift+Enter (which types U+2028)
// and Tab by their keys, a CR LF as a paste inserts it, and every other
// character as the input method commits it (a no-break space too). A
// completion list that opens on the way is closed.
void typeInto(QPlainTextEdit* editor, const QString& text);

// Types the text into a one-line field key by key, each character (a
// surrogate pair as one) as the key's text, as a keyboard types it.
void typeIntoLine(QLineEdit* field, const QString& text);

// Empties the editor and types the query into it (typeInto). With a line
// `before`, that line is typed first and the query after it is left
// selected, as a user selects one statement among others.
void typeQuery(QPlainTextEdit* editor, const QString& query, const QString& before = {});

}  // namespace rudo::test
