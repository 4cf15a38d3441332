#pragma once

// The runner of the user's MongoDB shell (the program named by the setting
// MongoDBshellExe). Some work is not done through the program's own MongoDB
// client but by the shell: the collection catalog of newer servers, the
// server version and queries written in the shell's language.
//
// A run writes the script to "run<N>.js" in the data folder's "data"
// sub-folder, starts the shell with its arguments handed over one by one (no
// command interpreter is involved, and no credential is among them, so none
// shows in the process list), feeds it the script on its standard input and
// writes its standard output to "out<N>.json" beside it. Both files are
// created anew, readable by the user alone, and removed after the run: the
// login at the top of the script is the only place the password is written
// to. While the shell runs, the user interface keeps
// processing its events (the shell has no time-out of its own); another run
// started meanwhile takes the next free file numbers. A run for an open
// client whose connection waits through a waiter (a window's) waits the same
// way: the shell runs off the user-interface thread while the window shows
// its progress, and Cancel stops the shell.
//
// Main thread only.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TMongo;

// How a run waits for the shell, as a client's connection waits for its
// server (TDefaultMongoProvider::TWaiter): runs `run` and answers true once
// it ended, false when the user cancelled the wait; `stop` (callable from
// any thread) makes the run stop the shell and end at once. Empty: the run
// waits where it is made.
using TMongoShellWaiter = std::function<bool(const std::function<void()>& run, const std::function<void()>& stop)>;

// What a run the user stopped says: "Cancelled while waiting for the
// server's answer. The MongoDB shell was stopped." When `notDone` is given it
// ends the text instead of the full stop, after a colon: what the caller
// therefore did not do.
std::string mongoShellStoppedText(const std::string& notDone = {});
// Whether a run's error text is that of a run the user stopped.
bool isMongoShellStopped(const std::string& errorText);

// The shell's program and arguments for a connection description: the
// description's "host", ":", "port", "/" and "database" as one argument
// (each trimmed), then "--quiet". Credentials never go on the command line
// (any user of the machine can read it in the process list); they make the
// login, the script's first line.
//
// Credentials are used when "user" and "password" are both not empty after
// trimming; a "mechanism" when it is not empty; an "authdb" when it and a
// mechanism are given (all trimmed). The login then is
//   var __rudoAuth = db.getSiblingDB("<db>").auth({user: "<user>",
//   pwd: "<password>"[, mechanism: "<mechanism>"]}); if (!__rudoAuth) {
//   print("Error: Authentication failed."); quit(1); }
// on one line, each value a JSON string (every character that could end the
// string or the line escaped). <db> is the authdb, or else the description's
// "database" (where the shell itself authenticates when it is given no
// authentication database), or else "admin". A login that fails ends the
// shell with exit code 1 before anything else runs. A `var` statement prints
// nothing, so the output is the same as without a login.
//
// Nothing, with the error text, when the description is no JSON object
// ("Unable to parse connection string.") or its host would read as an option
// of the shell.
struct TMongoShellCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string login;  // the script's first line; empty without credentials
};
std::optional<TMongoShellCommand> buildMongoShellCommand(const std::string& description,
                                                         std::string& errorText);

// The script lines after the login: "use " and the database (only when it is not blank; the
// line carries it untrimmed), "DBQuery.shellBatchSize = " and the setting
// maxfetchSize, "db.getMongo().setReadPref('<mode>')" when the read
// preference is one of the shell's modes other than "primary", then the
// caller's script text.
std::vector<std::string> buildMongoShellScript(const std::string& database, const std::string& readPreference,
                                               const std::string& script);

// Lines separated by CR LF, LF or CR; a final line break ends the last line.
std::vector<std::string> splitShellOutputLines(std::string_view text);

// A JavaScript string literal of UTF-8 text (quotes, backslashes, control
// characters and everything beyond ASCII escaped), so the text can neither
// end the string nor the script line.
std::string mongoShellString(const std::string& text);

// Runs script text through the shell as runMongoShellScript does (arguments,
// login line, private run files removed in every case) and gives its whole
// output, whatever its exit code; nothing, with the reason in `errorText`,
// when the description does not parse, the shell cannot be started, ends by
// a signal or leaves no output. `stop`, when given, is watched while the
// shell runs: once it is set the shell is stopped and nothing is given (the
// run may be on a worker thread then: it leaves the cursor alone).
std::optional<std::string> runMongoShellText(const std::string& description, const std::string& script,
                                             std::string& errorText, const std::atomic<bool>* stop = nullptr);

// Runs the script through the shell and returns its output lines, or nothing
// with the reason in `errorText` (emptied on success). `readPreference` is
// the client's read preference; `description` the connection description;
// `database` the database for the "use " line (may be empty).
//
// When the output contains "switched to", everything up to it and the
// character after it is dropped, so the lines start with "db" and the
// database name. Output the shell writes when it fails to connect or to log
// in comes back in the error text: a shell that cannot be started, ends by a
// signal or with an exit code other than 0 is a failure. With a `waiter`
// the shell is waited for through it; a Cancel gives nothing, with
// mongoShellStoppedText() as the error text.
std::optional<std::vector<std::string>> runMongoShellScript(const std::string& readPreference,
                                                            const std::string& description,
                                                            const std::string& database,
                                                            std::string& errorText,
                                                            const std::string& script,
                                                            const TMongoShellWaiter& waiter = {});

// The collection names of a database, through "db.getCollectionNames()".
// First makes sure the setting names the shell (ensureMongoShellPath).
// Nothing, with the error text, when the run fails or the output holds no
// JSON list ("Unable to parse collection list. Please verify if you have
// configured shell path for mongo shell executable version 3.0 or
// later."). The `waiter` as for runMongoShellScript.
std::optional<std::vector<std::string>> getMongoShellCollections(const std::string& readPreference,
                                                                 const std::string& description,
                                                                 const std::string& database,
                                                                 std::string& errorText,
                                                                 const TMongoShellWaiter& waiter = {});

// Whether the server is of version 3.0 or later: runs "db.version()"; false
// when the run fails, else true unless the last output line, trimmed, starts
// with "2." (a run the user stopped says so in the error text: it tells
// nothing of the version). The `waiter` as for runMongoShellScript.
bool isMongoCompatible30(const std::string& readPreference, const std::string& description,
                         const std::string& database, std::string& errorText,
                         const TMongoShellWaiter& waiter = {});

// The same with the open MongoDB client, whose read preference is used; the
// shell is waited for as the client's connection waits (its waiter).
std::optional<std::vector<std::string>> runMongoShellScript(const TMongo& client,
                                                            const std::string& description,
                                                            const std::string& database,
                                                            std::string& errorText,
                                                            const std::string& script);
std::optional<std::vector<std::string>> getMongoShellCollections(const TMongo& client,
                                                                 const std::string& description,
                                                                 const std::string& database,
                                                                 std::string& errorText);
bool isMongoCompatible30(const TMongo& client, const std::string& description, const std::string& database,
                         std::string& errorText);

// Asks the user for the shell's program file: answers the chosen path, or
// nothing when the user cancels. Installed by the main window; the core
// itself never shows a window.
using TMongoShellPathPrompt = std::function<std::optional<std::string>()>;
// Installs the prompt (an empty one removes it) and returns the one it
// replaces; a refusal given to the one before is forgotten.
TMongoShellPathPrompt setMongoShellPathPrompt(TMongoShellPathPrompt prompt);

// True when MongoDBshellExe names an existing file. Otherwise asks through
// the installed prompt; a chosen file becomes MongoDBshellExe (stored with
// the next settings save). Without a choice (cancelled, or no prompt
// installed) the answer is false and the error text says "You must specify
// MongoDB shell executable file mongo": the command under way is
// abandoned and everything else goes on.
//
// A cancelled prompt is remembered in the settings (MongoDBshellRefused,
// stored at once): while MongoDBshellExe keeps the value it had then (until
// the user sets the path in the program options) and the same prompt is
// installed, the user is not asked again, also after a new start, and the
// answer is false with the same error text.
bool ensureMongoShellPath(std::string& errorText);
// Whether such a refusal holds now.
bool mongoShellPathRefused();
