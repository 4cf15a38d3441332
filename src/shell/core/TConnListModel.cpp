/*
 * Keeps the connection list as a Qt table model and moves it to and from an encrypted file. Each
 * description is expanded into a five-column row when it is added or changed, whereas rows read
 * from the file are taken as stored. Reading decrypts and parses everything before the model gets
 * any row; writing goes the other way and ends in a file replacement. The model's loadFailed flag
 * links the two: a failed read sets it, and the next write consults it before replacing the file.
 */
#include "shell/core/TConnListModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "access/bson/DocumentConversions.h"
#include "platform/crypto/TCodec.h"
#include "shell/core/ConnectionDescription.h"
#include "shell/core/DataFolder.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/PrivateFile.h"

namespace {

using Json = nlohmann::ordered_json;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Keeps an unreadable list file under a name of its own beside it.
std::string keepAside(const std::string& path) {
  if (std::string error = keepFileAside(path); !error.empty())
    return "cannot keep the unreadable list file aside: " + error;
  return {};
}

}  // namespace

const std::array<const char*, connListColumnCount>& connListCaptions() {
  static const std::array<const char*, connListColumnCount> captions = {"Host", "Port", "Database Type",
                                                                        "Configure", "Connection JSON"};
  return captions;
}

TConnListRow connListRow(const std::string& jsonConnection) {
  TConnListRow row;
  // Set before parsing, so that a text that cannot be parsed still keeps its description in the
  // row.
  row[colConnectionJSON] = detail::trimText(jsonConnection);
  const std::optional<ConnectionSettings> settings = parseConnectionDescription(jsonConnection);
  if (!settings) return row;
  const std::string& dbtype = settings->dbtype;
  row[colDBType] = dbtype;
  // Oracle rows leave the port empty and show, for example, "ann@orcl". A MongoDB row with host
  // db1, database shop and user ann shows "db1@shop/ann".
  if (dbtype == "Oracle") {
    row[colHost] = settings->value("user") + "@" + settings->value("database");
  } else {
    if (dbtype == "MongoDB") {
      row[colHost] = detail::trimText(settings->value("host")) + "@" + detail::trimText(settings->value("database")) + "/" +
                     detail::trimText(settings->value("user"));
    } else {
      row[colHost] = detail::trimText(settings->value("host"));
    }
    row[colPort] = settings->value("port");
  }
  return row;
}

TConnListModel::TConnListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TConnListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: only the invisible root has rows, so a valid parent, which is a cell,
  // reports none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TConnListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : connListColumnCount;
}

QVariant TConnListModel::data(const QModelIndex& index, int role) const {
  // Also refuses an index of another model or one outside the current rows, which keeps the
  // unchecked array access below within bounds.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return qs(rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())]);
}

QVariant TConnListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= connListColumnCount)
    return {};
  return QString(connListCaptions()[static_cast<size_t>(section)]);
}

Qt::ItemFlags TConnListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

std::string TConnListModel::connection(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return rows_[static_cast<size_t>(row)][colConnectionJSON];
}

int TConnListModel::appendConnection(const std::string& jsonConnection) {
  const int row = rowCount();
  // Views must hear of the insertion before the vector changes. First and last are both the old
  // row count, which means one row added at the end.
  beginInsertRows({}, row, row);
  rows_.push_back(connListRow(jsonConnection));
  endInsertRows();
  return row;
}

void TConnListModel::setConnection(int row, const std::string& jsonConnection) {
  if (row < 0 || row >= rowCount()) return;
  rows_[static_cast<size_t>(row)] = connListRow(jsonConnection);
  // The signal spans all columns, because the host, port and type are derived anew along with the
  // description.
  emit dataChanged(index(row, 0), index(row, connListColumnCount - 1));
}

void TConnListModel::removeConnection(int row) {
  if (row < 0 || row >= rowCount()) return;
  // Announced before the erase, so that views and persistent indexes can adjust while the row
  // still exists.
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void TConnListModel::setRows(std::vector<TConnListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

std::string connListPath() { return getDataFolder() + "templates/connlist.dat"; }

std::string connListToText(const std::vector<TConnListRow>& rows) {
  Json columns = Json::array();
  for (const char* c : connListCaptions()) columns.push_back(c);
  Json list = Json::array();
  for (const TConnListRow& r : rows) list.push_back(Json(r));
  Json doc = Json::object();
  // The ordered JSON type keeps insertion order, so "columns" comes before "rows" in the text.
  doc["columns"] = std::move(columns);
  doc["rows"] = std::move(list);
  // Written on one line. Bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw and the list could not be saved.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<TConnListRow> connListFromText(const std::string& text) {
  // Parsing without exceptions gives a discarded value for broken text. That value is no object,
  // so it ends in the same error as JSON of the wrong shape.
  const Json doc = Json::parse(text, nullptr, false);
  auto rowsIt = doc.is_object() ? doc.find("rows") : doc.end();
  if (!doc.is_object() || rowsIt == doc.end() || !rowsIt->is_array())
    throw std::runtime_error("The file holds no connection list.");
  std::vector<TConnListRow> rows;
  for (const Json& r : *rowsIt) {
    // One bad row refuses the whole list. Skipping it would let the next save write the file
    // without that connection.
    if (!r.is_array() || r.size() != connListColumnCount)
      throw std::runtime_error("The connection list holds a damaged row.");
    TConnListRow row;
    for (size_t c = 0; c < row.size(); ++c) {
      if (!r[c].is_string()) throw std::runtime_error("The connection list holds a damaged row.");
      row[c] = r[c].get<std::string>();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string readConnListFile(TConnListModel& list, const std::string& path, const TCodec& codec) {
  // Both the rows and the flag are reset before the existence test, so a missing file gives an
  // empty list in the normal state.
  list.clear();
  list.setLoadFailed(false);
  if (!QFile::exists(qs(path))) return {};
  // What the name holds when it is opened is read, and only a regular file:
  // a named pipe put there would keep the window waiting for a writer, for
  // ever when there is none.
  std::string sealed;
  std::string error = readRegularFile(path, sealed);
  if (error.empty()) {
    try {
      // The rows are set only after decryption and parsing have succeeded, so an exception from
      // either cannot leave a half-filled list.
      list.setRows(connListFromText(codec.decrypt(sealed)));
      return {};
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  list.clear();
  list.setLoadFailed(true);
  // An empty text means success to the caller, so an exception without a message still has to
  // return some words.
  return error.empty() ? std::string("unknown error") : error;
}

std::string writeConnListFile(TConnListModel& list, const std::string& path, const TCodec& codec) {
  if (list.loadFailed()) {
    // Returns success although nothing is written: an empty list after a failed read says nothing
    // about what the file holds.
    if (list.rowCount() == 0) return {};
    // If the unreadable file has gone in the meantime there is nothing to keep, and the list is
    // written normally.
    if (QFileInfo::exists(qs(path))) {
      const std::string error = keepAside(path);
      if (!error.empty()) return error;
    }
  }
  std::string sealed;
  try {
    // Encrypted completely in memory before the save, so an exception here writes no partial
    // content.
    sealed = codec.encrypt(connListToText(list.rows()));
  } catch (const std::exception& e) {
    return e.what();
  }
  QDir().mkpath(QFileInfo(qs(path)).absolutePath());
  if (std::string error = savePrivateFile(path, sealed); !error.empty()) return error;
  // Cleared only after a successful write. If the save fails, the flag stays and the next attempt
  // takes the same precautions.
  list.setLoadFailed(false);
  return {};
}

// Compares the description texts, not their meaning: the same settings with members in another
// order do not match. The rows made by connListRow hold trimmed text and connStr is not trimmed
// here, so surrounding blanks in it prevent a match.
int connListFind(const TConnListModel& list, const std::string& connStr) {
  const QString wanted = qs(connStr);
  const auto& rows = list.rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (qs(rows[i][colConnectionJSON]).compare(wanted, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}
