/*
 * Holds the program's process-wide setting values and moves them to and from a QSettings store. A
 * table of entries ties each stored name to a getter and a setter on its global, and loading and
 * saving both go through that table. Defaults have to be set before loading, because loading keeps
 * the current value of a global wherever the store has none or an unreadable one. Load, save and
 * the shell refusal each open a store of their own, which can be null, and sync it before they
 * return.
 */
#include "shell/core/Settings.h"

#include <sys/stat.h>

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <charconv>
#include <functional>
#include <limits>
#include <vector>

#include "shell/core/DataFolder.h"
#include "shell/core/PrivateFile.h"

// These initial values hold until setDefaultSettings runs. The numbers and flags repeat its
// defaults, while the version texts, log paths, codec password and page addresses stay empty until
// then.
std::string SoftwareVersion;
std::string warnVersion;
std::string MongoDBshellExe;
std::optional<std::string> MongoDBshellRefused;
bool rowAutoHeight = false;
bool colAutoWidth = true;
bool ignoreNulls = true;
int fetchSize = 100;
int fetchLimit = 100;
std::atomic<int> httpTimeout{5};
int loadDegree = 1;
int loadNum = 0;
int discardNum = 0;
int skipNum = 0;
std::string logFile;
std::string discFile;
bool showConnWindow = false;
bool bit64Warn = true;
std::atomic<int> bufLen{1000000};
int sqlMemoHeight = 150;
int maxfetchSize = 100000;
std::string showJsonIcon = "N";
bool headerExpanded = true;
std::string codecPassword;
std::atomic<int> loadWaitUnitMs{1000};
std::atomic<int> loadReadTimeoutMs{30000};
std::string updateCheckURL;
std::string newVersionURL;
std::string techSupportURL;
std::string prodInfoURL;

namespace {

const char* const kReadError =
    "Unable to create or read the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\";
const char* const kWriteError =
    "Unable to write to the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\";

// How one setting goes to and from the store.
struct Entry {
  // Serves both as the key in the store and as the name that entry() searches for.
  const char* name;
  std::function<QVariant()> get;
  std::function<bool(const QVariant&)> set;  // false: the stored value does not read as the setting's type
};

QString storedText(const QVariant& v) {
  // A hand-edited INI value with an unquoted comma reads as a list.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(',');
  return v.toString();
}

// Reads an integer only when the whole trimmed text is one: "12abc" stops the parse before the end
// of the text and is refused, and so is "+5", as from_chars takes no plus sign. On failure `out`
// is untouched, which is what lets callers keep the current value.
bool readInt(const QVariant& v, int& out) {
  const std::string s = storedText(v).trimmed().toStdString();
  // Wider than int, so that 3000000000 still parses and is then refused by the range test. A
  // number too long even for this type is reported through `ec`.
  long long n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return false;
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(n);
  return true;
}

// The lambdas capture the variable by reference, so the entry reads and writes the live setting,
// and the variable must outlive the table. A text setting accepts whatever is stored, an empty
// text included.
Entry text(const char* name, std::string& value) {
  return {name, [&value] { return QVariant(QString::fromStdString(value)); },
          [&value](const QVariant& v) {
            value = storedText(v).toStdString();
            return true;
          }};
}

Entry integer(const char* name, int& value) {
  return {name, [&value] { return QVariant(value); },
          [&value](const QVariant& v) { return readInt(v, value); }};
}

Entry integer(const char* name, std::atomic<int>& value) {
  return {name, [&value] { return QVariant(value.load()); },
          [&value](const QVariant& v) {
            // Parsed into a local first, so that a thread reading the atomic sees either the old
            // value or the complete new one, and a refused text changes nothing.
            int n = 0;
            if (!readInt(v, n)) return false;
            value = n;
            return true;
          }};
}

// Booleans are stored as the integers 1 and 0; "true" and "false" are read too.
Entry boolean(const char* name, bool& value) {
  return {name, [&value] { return QVariant(value ? 1 : 0); },
          [&value](const QVariant& v) {
            const QString s = storedText(v).trimmed().toLower();
            int n = 0;
            // The number is tried first and any nonzero one counts as true: a stored 2 gives true
            // and goes back as 1 at the next save. A word such as "yes" is neither form, so the
            // current value stays.
            if (readInt(v, n)) {
              value = n != 0;
            } else if (s == "true" || s == "false") {
              value = s == "true";
            } else {
              return false;
            }
            return true;
          }};
}

const std::vector<Entry>& entries() {
  // Built once, on the first call. It holds references to the settings and not copies, so it stays
  // right when they change.
  static const std::vector<Entry> all = {
      text("SoftwareVersion", SoftwareVersion),
      text("warnVersion", warnVersion),
      text("MongoDBshellExe", MongoDBshellExe),
      boolean("rowAutoHeight", rowAutoHeight),
      boolean("colAutoWidth", colAutoWidth),
      boolean("ignoreNulls", ignoreNulls),
      integer("fetchSize", fetchSize),
      integer("fetchLimit", fetchLimit),
      integer("httpTimeout", httpTimeout),
      integer("loadDegree", loadDegree),
      integer("loadNum", loadNum),
      integer("discardNum", discardNum),
      integer("skipNum", skipNum),
      text("logFile", logFile),
      text("discFile", discFile),
      boolean("showConnWindow", showConnWindow),
      boolean("bit64Warn", bit64Warn),
      integer("bufLen", bufLen),
      integer("sqlMemoHeight", sqlMemoHeight),
      integer("maxfetchSize", maxfetchSize),
      text("showJsonIcon", showJsonIcon),
  };
  return all;
}

// Finds the entry of a name by a linear search. A name without an entry is a programming error and
// throws, instead of being left out of the store without notice.
const Entry& entry(const std::string& name) {
  for (const Entry& e : entries())
    if (name == e.name) return e;
  throw std::logic_error("unknown setting " + name);
}

// The names that saveSettings writes. Each must have an entry in entries(), or the save throws
// halfway; a setting added only to entries() would be loaded, but later changes to it would not be
// saved.
const char* const kSaveOrder[] = {
    "SoftwareVersion", "warnVersion", "MongoDBshellExe", "rowAutoHeight", "colAutoWidth", "ignoreNulls",
    "fetchSize",       "fetchLimit",  "maxfetchSize",    "showJsonIcon",  "httpTimeout",  "loadDegree",
    "loadNum",         "discardNum",  "skipNum",         "logFile",       "discFile",     "showConnWindow",
    "bit64Warn",       "bufLen",      "sqlMemoHeight"};

// Settings read from the store only when set there (see Settings.h).
struct OptionalText {
  const char* name;
  std::string* value;
};

// Kept apart from entries() because loadSettings writes a missing entry into the store. These are
// only looked up, so their defaults never get there.
const OptionalText kOptionalTexts[] = {{"codecPassword", &codecPassword},
                                       {"updateCheckURL", &updateCheckURL},
                                       {"newVersionURL", &newVersionURL},
                                       {"techSupportURL", &techSupportURL},
                                       {"prodInfoURL", &prodInfoURL}};

// Integer settings read from the store only when set there (see Settings.h).
struct OptionalInteger {
  const char* name;
  std::atomic<int>* value;
};

const OptionalInteger kOptionalIntegers[] = {{"loadWaitUnitMs", &loadWaitUnitMs},
                                             {"loadReadTimeoutMs", &loadReadTimeoutMs}};

const char* const kShellRefusal = "MongoDBshellRefused";

// Meant to be asked after sync(), since that is when pending writes reach the file and a failure
// shows in status().
bool storeUsable(QSettings& s) { return s.status() == QSettings::NoError && s.isWritable(); }

}  // namespace

std::string makeCodecPassword() {
  std::string p;
  for (const char c : {'k', 'e', 'l', 'v', 'a', 'm', 'o', 'r', 'd', 'u', 's', 'n', 'i', 'p'}) p += c;
  return p;
}

void setDefaultSettings() {
  SoftwareVersion = programVersion;
  warnVersion = programVersion;
  MongoDBshellExe.clear();
  MongoDBshellRefused.reset();
  rowAutoHeight = false;
  colAutoWidth = true;
  ignoreNulls = true;
  fetchSize = 100;
  fetchLimit = 100;
  maxfetchSize = 100000;
  httpTimeout = 5;
  loadDegree = 1;
  loadNum = 0;
  discardNum = 0;
  skipNum = 0;
  // The log paths depend on the data folder, so they are computed here and not in the initializers
  // above.
  const std::string folder = getDataFolder();
  logFile = folder + "logs/log.txt";
  discFile = folder + "logs/discard.txt";
  showConnWindow = false;
  bit64Warn = true;
  bufLen = 1000000;
  sqlMemoHeight = 150;
  showJsonIcon = std::string("N");
  headerExpanded = true;
  codecPassword = makeCodecPassword();
  loadWaitUnitMs = 1000;
  loadReadTimeoutMs = 30000;
  updateCheckURL = "https://www.fennadrosoftware.com/download.html";
  newVersionURL = "https://www.fennadrosoftware.com/download.html";
  techSupportURL = "https://www.fennadrosoftware.com/support.html";
  prodInfoURL = "https://www.fennadrosoftware.com/rudoriveradivevaz.html";
}

std::string loadSettings() {
  auto s = openSettingsStore();
  if (!s) return kReadError;
  // A store already in error is not read, so the settings keep their values, and the final check
  // then returns the error.
  if (s->status() == QSettings::NoError) {
    for (const Entry& e : entries()) {
      if (!s->contains(e.name)) {
        // On a first run this fills the store with the defaults, for example fetchSize 100, which
        // the user can then edit there.
        s->setValue(e.name, e.get());
      } else {
        // The result is not needed: a setter that refuses the stored value has left the setting as
        // it was.
        e.set(s->value(e.name));
      }
    }
    for (const OptionalInteger& o : kOptionalIntegers) {
      bool ok = false;
      // A missing value reads as an empty text, for which `ok` is false, so absence needs no test
      // of its own. A stored 0 or -5 parses but fails the positive test, and the current wait
      // stays.
      const int v = storedText(s->value(o.name)).trimmed().toInt(&ok);
      if (ok && v > 0) *o.value = v;
    }
    for (const OptionalText& o : kOptionalTexts) {
      const QString v = storedText(s->value(o.name));
      if (!v.isEmpty()) *o.value = v.toStdString();
    }
    // Reset first, so that a store without the key means no refusal, whatever was held before the
    // load.
    MongoDBshellRefused.reset();
    if (s->contains(kShellRefusal)) MongoDBshellRefused = storedText(s->value(kShellRefusal)).toStdString();
    s->sync();
  }
  return storeUsable(*s) ? std::string() : kReadError;
}

namespace {

void writeShellRefusal(QSettings& s) {
  // Only while it holds: a path set since ends it.
  if (MongoDBshellRefused && *MongoDBshellRefused == MongoDBshellExe) {
    s.setValue(kShellRefusal, QString::fromStdString(*MongoDBshellRefused));
  } else {
    s.remove(kShellRefusal);
  }
}

}  // namespace

std::string saveSettings() {
  auto s = openSettingsStore();
  if (!s) return kWriteError;
  // Values go through the same getters as in loadSettings, so both write one format, such as 1 and
  // 0 for flags.
  for (const char* name : kSaveOrder) s->setValue(name, entry(name).get());
  writeShellRefusal(*s);
  s->sync();
  return storeUsable(*s) ? std::string() : kWriteError;
}

void storeMongoShellRefusal() {
  auto s = openSettingsStore();
  // A store that cannot be opened is passed over without a message, as this function has no result
  // to report it with.
  if (!s) return;
  writeShellRefusal(*s);
  s->sync();
}

namespace {

// True when one of the files the store reads is a named pipe: the store
// opens its files with a plain open, which waits for a writer of the pipe,
// for ever when there is none. The user's store reads the organisation's
// file too; a write first takes the lock file beside the store's own file,
// reading one left there.
bool storeFileIsAPipe(const QString& explicitFile) {
  QStringList files{explicitFile, explicitFile + ".lock"};
  if (explicitFile.isEmpty()) {
    // Without an explicit file these paths are put together by hand, because asking a QSettings
    // for its file name would first need the store object. They must match the organisation and
    // application names used in openSettingsStore.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString own = folder + "/FennadroSoftware/RudoriverAdivevaz.conf";
    files = {own, own + ".lock", folder + "/FennadroSoftware.conf"};
  }
  for (const QString& file : files) {
    struct stat st {};
    // stat follows symbolic links, so a link to a pipe counts as one. A missing file makes stat
    // fail and is passed over.
    if (::stat(QFile::encodeName(file).constData(), &st) == 0 && S_ISFIFO(st.st_mode)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<QSettings> openSettingsStore() {
  // An unset variable and an empty one both give an empty text here, and both select the user's
  // own store.
  const QString file = qEnvironmentVariable("RUDO_SETTINGS_FILE");
  // Tested before the QSettings is constructed, since from then on it may open its files and wait.
  if (storeFileIsAPipe(file)) return nullptr;
  auto store = !file.isEmpty() ? std::make_unique<QSettings>(file, QSettings::IniFormat)
                               : std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                             "FennadroSoftware", "RudoriverAdivevaz");
  // The store names the codec's key: it is the user's alone. Its writes keep
  // the mode of the file they replace.
  keepFilePrivate(QFile::encodeName(store->fileName()).toStdString());
  return store;
}
