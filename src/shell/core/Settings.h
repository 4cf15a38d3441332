#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class QSettings;

// The program's version text.
inline constexpr const char* programVersion = "2.0.72";

// Program settings: process-wide values of the program. They get their
// defaults from setDefaultSettings(), are read by loadSettings() when the main
// window is created, and written by saveSettings() (options window OK, main
// window close). They are written only on the main thread; bufLen and
// httpTimeout are also read by load workers while a load runs, so those two
// are atomic.
extern std::string SoftwareVersion;
extern std::string warnVersion;
extern std::string MongoDBshellExe;
// The MongoDBshellExe value with which the user cancelled the prompt for the
// shell's program; the user is not asked again while MongoDBshellExe keeps
// that value (until a path is set). Stored as "MongoDBshellRefused" while it
// holds, so that it outlives the program; absent otherwise.
extern std::optional<std::string> MongoDBshellRefused;
extern bool rowAutoHeight;
extern bool colAutoWidth;
extern bool ignoreNulls;
extern int fetchSize;
extern int fetchLimit;
extern std::atomic<int> httpTimeout;
extern int loadDegree;
extern int loadNum;
extern int discardNum;
extern int skipNum;
extern std::string logFile;
extern std::string discFile;
extern bool showConnWindow;
extern bool bit64Warn;
extern std::atomic<int> bufLen;
extern int sqlMemoHeight;
extern int maxfetchSize;
extern std::string showJsonIcon;  // "Y" or "N"
extern bool headerExpanded;       // not stored

// The password of the codec that protects stored files. Its default is the
// built-in password (makeCodecPassword). loadSettings reads a value
// "codecPassword" from the store when one is there (an empty value counts as
// none); the program never writes it, so the built-in password is not copied
// into the store and a password set by the user stays where the user put it.
// Files written under one password are only read back under the same one.
extern std::string codecPassword;

// The maker's web pages: the download page that the update check reads, the
// page offered when it finds a newer version, the technical-support page and
// the product-information page. Their defaults are the maker's addresses;
// loadSettings reads a value of the same name from the store when one is
// there (an empty value counts as none) and the program never writes them,
// so a later release's addresses are not hidden by stored copies.
extern std::string updateCheckURL;
extern std::string newVersionURL;
extern std::string techSupportURL;
extern std::string prodInfoURL;

// The waits of a load: the unit of the waits between a load's attempts (a
// lost target, a failed view page), 1000 ms, and how long a load's Couchbase
// data connection waits for an answer before it ends, 30000 ms. loadSettings
// reads "loadWaitUnitMs" and "loadReadTimeoutMs" from the store when they are
// there as positive integers; the program never writes them. Load workers
// read them when they are created.
extern std::atomic<int> loadWaitUnitMs;
extern std::atomic<int> loadReadTimeoutMs;

// The built-in codec password, built at run time.
std::string makeCodecPassword();

// Gives every setting its default; computes logFile and discFile from the
// data folder (which it creates when missing).
void setDefaultSettings();

// Reads the settings from the store; a value missing there is first written
// with the setting's current value. A value that does not read as its type
// (or an integer outside the signed 32-bit range) keeps the current value.
// Returns an empty text, or the error message for the user when the store
// cannot be created, read or written.
std::string loadSettings();

// Writes every stored setting. Returns an empty text or the error message.
std::string saveSettings();

// Writes MongoDBshellRefused alone (stored while it holds, removed
// otherwise), at once: a refusal is remembered even when the settings are
// not saved afterwards.
void storeMongoShellRefusal();

// The settings store. Normally the user's QSettings store of organisation
// "FennadroSoftware", application "RudoriverAdivevaz" (on Linux the file
// ~/.config/FennadroSoftware/RudoriverAdivevaz.conf). When the environment
// variable RUDO_SETTINGS_FILE names a file, that INI file is the store instead
// (tests use it for a temporary store). The settings are the top-level values;
// window placements are groups named after their key ("Main", ...).
// Null when a file of the store is a named pipe, which the store would wait
// on: the store is then neither read nor written (loadSettings and
// saveSettings say so with their errors; placements are not kept).
std::unique_ptr<QSettings> openSettingsStore();
