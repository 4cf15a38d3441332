#pragma once

// The connection list: the user's database connections as a flat list of
// rows, each with five text columns. Only the last column ("Connection JSON",
// the connection description) carries information; "Host", "Port" and
// "Database Type" are derived from it whenever a row is written, and
// "Configure" is always empty (the view shows a button there). Rows keep the
// order in which they were created.
//
// The list is stored, encrypted with the program's codec, in the data folder's
// "templates/connlist.dat". The content before encryption is UTF-8 JSON:
//
//   {"columns": ["Host", "Port", "Database Type", "Configure", "Connection JSON"],
//    "rows": [["db1", "27017", "MongoDB", "", "{\"dbtype\":\"MongoDB\",...}"], ...]}
//
// "columns" names the row members; every row is a list of exactly five texts
// in that order. Reading refuses anything else as a damaged file.

#include <QAbstractTableModel>
#include <array>
#include <string>
#include <vector>

class TCodec;

// Columns of a connection list row.
enum TConnListColumn : int {
  colHost = 0,
  colPort = 1,
  colDBType = 2,
  colConfigure = 3,
  colConnectionJSON = 4,
};
inline constexpr int connListColumnCount = 5;

using TConnListRow = std::array<std::string, connListColumnCount>;

// The column captions: "Host", "Port", "Database Type", "Configure",
// "Connection JSON".
const std::array<const char*, connListColumnCount>& connListCaptions();

// The row of a connection description. "Host": for Oracle the description's
// "user", "@" and "database"; for MongoDB "host", "@", "database", "/" and
// "user", each trimmed; for the other kinds "host", trimmed. "Port": empty for
// Oracle, otherwise the description's "port". "Database Type": "dbtype",
// trimmed. "Connection JSON": the description text, trimmed. A text that is no
// JSON object gives empty derived columns.
TConnListRow connListRow(const std::string& jsonConnection);

// The rows as a list model, used both by the connection list window (its
// list tlDBList) and by the main window's hidden list tlConnList. The model
// is read only for views; rows change through the members below.
class TConnListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TConnListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const std::vector<TConnListRow>& rows() const { return rows_; }
  // The "Connection JSON" of a row (empty for a row that does not exist).
  std::string connection(int row) const;

  // Appends the row of a description; returns its index.
  int appendConnection(const std::string& jsonConnection);
  // Rewrites every column of a row from a new description.
  void setConnection(int row, const std::string& jsonConnection);
  // Deletes a row; nothing happens for a row that does not exist.
  void removeConnection(int row);
  // Replaces every row as stored (the columns are taken as they are).
  void setRows(std::vector<TConnListRow> rows);
  void clear() { setRows({}); }

  // True when the list was to be read from its file and that failed: the
  // list is then empty while the file may still hold connections.
  bool loadFailed() const { return loadFailed_; }
  void setLoadFailed(bool failed) { loadFailed_ = failed; }

 private:
  std::vector<TConnListRow> rows_;
  bool loadFailed_ = false;
};

// The list file's path: the data folder followed by "templates/connlist.dat".
std::string connListPath();

// The content before encryption, and back. Reading throws std::runtime_error
// for content that is not a connection list.
std::string connListToText(const std::vector<TConnListRow>& rows);
std::vector<TConnListRow> connListFromText(const std::string& text);

// Empties the list and reads the file into it. A missing file leaves the list
// empty and is no error. A file that cannot be read, decrypted (damaged, or
// written under another codec password) or understood leaves the list empty,
// marks it loadFailed and returns the reason; the file is not touched.
// Only a regular file is read (readRegularFile): a named pipe, a folder or a
// device under the name is such a file, refused at once with the reason.
// Returns an empty text on success.
std::string readConnListFile(TConnListModel& list, const std::string& path, const TCodec& codec);

// Writes the list to the file: the new content goes to a temporary file in
// the same folder that then replaces the file, so a failure (or a crash)
// leaves the previous file as it was. A list whose file failed to load is
// handled with care: while it is empty nothing is written (the unreadable file
// stays); once it holds rows, the unreadable file is first kept aside as
// "<path>.unreadable" (or "<path>.unreadable.2", ...) and then the list is
// written. Returns an empty text on success, else the reason.
std::string writeConnListFile(TConnListModel& list, const std::string& path, const TCodec& codec);

// The first row whose "Connection JSON" equals connStr as a whole text
// without regard to letter case; -1 when no row matches.
int connListFind(const TConnListModel& list, const std::string& connStr);
