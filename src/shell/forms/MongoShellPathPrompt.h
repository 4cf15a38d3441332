#pragma once

#include <optional>
#include <string>

class QString;
class QWidget;

// Asks the user for the MongoDB shell's program file: the information
// message "Please specify MongoDB shell executable file mongo", then the
// open dialog "Find MongoDB Shell Executable". Answers the chosen file, or
// nothing when the dialog is cancelled. In batch mode no dialog is shown (the
// message goes to standard error) and the answer is nothing.
std::optional<std::string> askMongoShellPath(QWidget* parent = nullptr);

// The open dialog "Find MongoDB Shell Executable" alone, starting at
// `current`: the chosen file, or nothing when it is cancelled.
std::optional<std::string> chooseMongoShellFile(QWidget* parent, const QString& current);

// Makes askMongoShellPath, with `parent` as the dialogs' owner, the prompt of
// the MongoDB shell runner.
void installMongoShellPathPrompt(QWidget* parent);
