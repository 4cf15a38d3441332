#include "projects/core/OracleQuery.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONObject.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/JsonWriter.h"
#include "platform/grid/GridRows.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "shell/core/CellTyping.h"
#include "shell/core/DataFolder.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridExport.h"
#include "shell/core/GridHelpers.h"
#include "shell/core/JSONText.h"
#include "shell/core/JsonTree.h"

namespace {

using detail::trimText;

constexpr const char* kInitialQuery = "select * from";

// The query's fetch size for a row limit: the limit, at least 1 and at most
// a block the client can hold (the block size does not change what is read).
int fetchRowsOf(std::int64_t rowLimit) {
  if (rowLimit <= 0) return 25;
  return static_cast<int>(std::min<std::int64_t>(rowLimit, 100000));
}

void openForward(TOraQuery& q, const std::string& sql, std::int64_t rowLimit) {
  q.setSQL(sql);
  q.FetchRows = fetchRowsOf(rowLimit);
  q.FetchAll = false;
  q.Unidirectional = true;
  q.Open();
}

std::string blobText(const TOraField& field) {
  const std::string bytes = field.AsBytes();
  return "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Restores the grid whatever the run did: the change-status column last,
// updates resumed.
class GridRunEnd {
 public:
  explicit GridRunEnd(GridModel& grid) : grid_(grid) { grid_.beginUpdate(); }
  ~GridRunEnd() {
    grid_.removeChangeStatusColumn();
    grid_.addChangeStatusColumn();
    grid_.endUpdate();
  }

 private:
  GridModel& grid_;
};

// The grid column of each field: the column captioned with its name, or a
// new read-only column. The whole name is compared, letter case included,
// and a column serves one field: fields such as "MAX(A)" and "MAX(B)", or
// "a" and "A", each keep their own column and value.
std::vector<int> fieldColumns(GridModel& grid, const TOraQuery& q) {
  std::vector<int> cols;
  for (int i = 0; i < q.FieldCount(); ++i) {
    const std::string& name = q.Fields(i).FieldName();
    int c = -1;
    for (int k = 0; k < grid.columnCount() && c < 0; ++k)
      if (grid.column(k).caption == name && std::find(cols.begin(), cols.end(), k) == cols.end()) c = k;
    if (c < 0) {
      c = grid.addColumn(name);
      grid.setColumnReadOnly(c, true);
    }
    cols.push_back(c);
  }
  return cols;
}

int percentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 100;
  return static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
}

std::string exportProgressText(std::int64_t done, std::int64_t total) {
  return "Export Progress :: " + std::to_string(done) + " of " + std::to_string(total) + " rows exported.";
}

// Writes one exported document; 0, or the system's error number.
int writeDocument(std::FILE* out, const IBSONObject& doc) {
  std::string text = TJsonWriter::ToJsonReadable(doc);
  text += "\r\n";
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
    return errno ? errno : EIO;
  return 0;
}

std::string cannotWriteText(const std::string& path, int error) {
  return "The file cannot be written: " + path + " (" + std::strerror(error ? error : EIO) + ")";
}

// Whether one of the checked names names a field: a field named exactly so
// claims that name only ("a" and "A" are two fields); otherwise letter case
// is ignored.
bool listedField(const std::vector<std::string>& columns, const std::vector<std::string>& fields,
                 const std::string& field) {
  return std::any_of(columns.begin(), columns.end(), [&](const std::string& column) {
    if (column == field) return true;
    if (!detail::sameKey(column, field)) return false;
    return std::find(fields.begin(), fields.end(), column) == fields.end();
  });
}

// Gives the grid's field columns the member names of oracleMemberNames
// (kept with a column only where its caption does not give it back).
void nameFieldColumns(GridModel& grid) {
  std::vector<int> columns;
  std::vector<std::string> captions;
  for (int c = 0; c < grid.columnCount(); ++c)
    if (grid.column(c).caption != kChangeStatusCaption) {
      columns.push_back(c);
      captions.push_back(grid.column(c).caption);
    }
  const std::vector<std::string> names = oracleMemberNames(captions);
  for (size_t i = 0; i < columns.size(); ++i) {
    grid.setColumnMemberName(columns[i], "");
    keepColumnMemberName(grid, columns[i], names[i]);
  }
}

}  // namespace

std::string oracleQueryText(const std::string& editorText, const std::string& selectedText) {
  const std::string selected = trimText(selectedText);
  return selected.empty() ? trimText(editorText) : selected;
}

std::string countQuerySql(const std::string& queryText) {
  return "select count(*) from ( \r\n" + queryText + "\r\n )";
}

std::int64_t countQueryRows(TOraSession& session, const std::string& queryText) {
  TOraQuery q(&session);
  q.setSQL(countQuerySql(queryText));
  q.Open();
  return static_cast<std::int64_t>(std::trunc(q.Fields(0).AsFloat()));
}

Variant oracleNumberValue(const TOraField& field) {
  if (isOraIntegerType(field.DataType()) || std::holds_alternative<std::int64_t>(field.Value()))
    return Variant(static_cast<long long>(field.AsInteger()));
  return Variant(field.AsFloat());
}

Variant oracleCellValue(const TOraField& field) {
  if (field.IsNull()) return Variant::Null();
  const TFieldType t = field.DataType();
  if (isOraNumberType(t)) return oracleNumberValue(field);
  switch (t) {
    case TFieldType::ftBoolean:
      return Variant(field.AsBoolean() ? "True" : "False");
    case TFieldType::ftOraBlob:
      return Variant(blobText(field));
    case TFieldType::ftDateTime:
    case TFieldType::ftOraTimeStamp:
      return Variant(field.AsString());
    case TFieldType::ftVarBytes: {
      const std::string b = field.AsBytes();
      return Variant(bytesToHex(std::vector<uint8_t>(b.begin(), b.end())));
    }
    default:
      return unescapeValue(Variant(field.AsString()));
  }
}

std::optional<Variant> oracleExportValue(const TOraField& field) {
  const TFieldType t = field.DataType();
  if (field.IsNull() || t == TFieldType::ftUnknown) return std::nullopt;
  // Whole numbers as read, every digit kept (as the grid and the load take
  // them): a double would round a key beyond 2^53.
  if (isOraNumberType(t)) return oracleNumberValue(field);
  switch (t) {
    case TFieldType::ftBoolean:
      return Variant(field.AsBoolean());
    case TFieldType::ftOraBlob:
      return Variant(blobText(field));
    case TFieldType::ftDateTime:
      return Variant::fromDateTime(field.AsDateTime());
    case TFieldType::ftOraTimeStamp:
      return Variant(field.AsString());
    case TFieldType::ftVarBytes: {
      // RAW as the grid shows it: its bytes are no text, and read as text
      // every byte outside UTF-8 (or at the ends, trimmed) would be lost.
      const std::string b = field.AsBytes();
      return Variant(bytesToHex(std::vector<uint8_t>(b.begin(), b.end())));
    }
    default:
      return unescapeValue(Variant(field.AsString()));
  }
}

std::int64_t oracleRowsToRead(std::int64_t total, std::int64_t rowLimit, GridPageMode mode, std::int64_t rowsInGrid) {
  if (rowLimit != 0 && mode != GridPageMode::All) return total > rowLimit ? rowLimit : total - rowsInGrid;
  return total - rowsInGrid;
}

std::string oracleQueryStatus(std::int64_t rows, std::int64_t total) {
  return "Query Status :: " + std::to_string(rows) + " of total " + std::to_string(total) + " rows loaded. ";
}

std::vector<std::string> oracleMemberNames(const std::vector<std::string>& columnNames) {
  std::vector<std::string> cut;
  for (const std::string& name : columnNames) cut.push_back(memberNameOfCaption(name));
  std::vector<std::string> names(columnNames.size());
  std::vector<bool> named(columnNames.size(), false);
  std::set<std::string> taken;
  for (size_t i = 0; i < cut.size(); ++i)
    if (!cut[i].empty() && std::count(cut.begin(), cut.end(), cut[i]) == 1) {
      names[i] = cut[i];
      named[i] = true;
      taken.insert(cut[i]);
    }
  for (size_t i = 0; i < cut.size(); ++i) {
    if (named[i]) continue;
    std::string name = columnNames[i];
    for (int n = 2; taken.count(name) != 0; ++n) name = columnNames[i] + "_" + std::to_string(n);
    names[i] = name;
    taken.insert(name);
  }
  return names;
}

std::string runOracleQuery(TOraSession& session, const std::string& queryText, GridModel& grid, GridPageMode mode,
                           std::int64_t rowLimit, IOraProgress* progress, std::string* rowsQuery) {
  if (rowsQuery && mode != GridPageMode::Refresh && grid.topRowCount() > 0 && *rowsQuery != queryText)
    throw std::runtime_error(kOraOtherQueryPage);
  TOraQuery q(&session);
  q.setSQL(queryText);
  q.FetchRows = fetchRowsOf(rowLimit);
  q.FetchAll = false;
  q.Unidirectional = true;
  GridRunEnd end(grid);
  // The query and its count run before the grid changes, so that a failing
  // statement leaves the grid as it was, also in mode refresh.
  const auto unknownOutcome = [] {
    return EOraCancelled(std::string(kOraCancelledText) +
                         " Whether the server carried out the statement is unknown; the grid is as it was.");
  };
  try {
    q.Open();
  } catch (const EOraCancelled&) {
    throw unknownOutcome();
  } catch (const EOraNoRows&) {
    // Not run by the open: a statement that changes data is carried out
    // here, once, and told as done (the grid keeps the rows it shows).
    try {
      q.ExecSQL();
    } catch (const EOraCancelled&) {
      throw unknownOutcome();
    } catch (const EOraError& e) {
      // A connection that ended before the answer came: the statement may
      // have been carried out (and committed).
      if (oraConnectionLoss(e) != TOraConnectionLoss::AnswerLost) throw;
      throw EOraError(std::string(e.what()) + "\r\n" + kOraStatementOutcomeUnknown, e.ErrorCode());
    }
    return kOraStatementDone;
  }
  std::int64_t total = 0;
  try {
    if (!q.IsEmpty()) total = countQueryRows(session, queryText);
  } catch (const EOraCancelled&) {
    throw EOraCancelled(std::string(kOraCancelledText) + " The rows were not counted; the grid is as it was.");
  }
  if (mode == GridPageMode::Refresh) {
    grid.clearRows();
    grid.clearColumns();
    if (rowsQuery) *rowsQuery = queryText;
  }
  if (q.IsEmpty()) return "";

  std::vector<int> cols = fieldColumns(grid, q);
  nameFieldColumns(grid);
  const std::int64_t inGrid = grid.topRowCount();

  const std::int64_t toRead = oracleRowsToRead(total, rowLimit, mode, inGrid);
  std::int64_t read = 0;
  // A wait cancelled while rows are read keeps the rows read so far.
  const auto cancelledAfter = [&] {
    std::string text = std::string(kOraCancelledText) + " ";
    text += std::to_string(read);
    text += " of ";
    text += std::to_string(toRead);
    text += " rows were loaded; the others were not read.";
    return EOraCancelled(text);
  };
  try {
    for (std::int64_t i = 0; i < inGrid && mode != GridPageMode::Refresh && !q.Eof(); ++i) q.Next();
  } catch (const EOraCancelled&) {
    throw cancelledAfter();
  }
  while (!q.Eof() && read < toRead) {
    GridRow* row = grid.addRow();
    for (int i = 0; i < q.FieldCount(); ++i) grid.setValue(row, cols[static_cast<size_t>(i)], oracleCellValue(q.Fields(i)));
    ++read;
    if (progress && !progress->rowDone(read, percentOf(read, toRead),
                                       "Load Progress :: " + std::to_string(read) + " of " +
                                           std::to_string(toRead) + " rows loaded."))
      break;
    try {
      q.Next();
    } catch (const EOraCancelled&) {
      throw cancelledAfter();
    }
  }
  return oracleQueryStatus(grid.topRowCount(), total);
}

std::string exportGridRowsToJson(const GridModel& grid, const std::string& path, IOraProgress* progress,
                                 bool* cancelled) {
  if (cancelled) *cancelled = false;
  // Written beside the file and named once whole: a failed or cancelled
  // export leaves the file under the name as it was.
  TWholeFileWriter whole(path);
  std::FILE* out = whole.open();
  if (!out) return "The file cannot be written: " + path + " (" + whole.openFailure(errno) + ")";
  const std::vector<GridRow*> rows = shownGridRows(grid);
  const std::vector<int> cols = grid.visibleColumns();
  const std::int64_t count = static_cast<std::int64_t>(rows.size());
  for (std::int64_t i = 0; i < count; ++i) {
    const GridRow* row = rows[static_cast<size_t>(i)];
    IBSONObject doc = TBSONObject::Create();
    for (int c : cols) {
      const Variant& cell = row->value(c);
      if (cell.isNull() || cell.isEmpty() || cellTextOf(cell).empty()) continue;
      const std::string name = memberNameOfColumn(grid, c);
      std::optional<nlohmann::ordered_json> parsed;
      if (isJSONText(cell, parsed, false) && (parsed = parseJsonContainer(cell.text()))) {
        if (parsed->empty()) continue;
        // Exact names: columns such as "a" and "A" are members of their own.
        if (parsed->is_object())
          doc->PutExact(name, Variant(jsonToBson(*parsed, true)));
        else
          doc->PutExact(name, Variant(jsonListToBson(*parsed, true)));
      } else {
        putExactBsonValue(doc, name, cell, true);
      }
    }
    const IBSONObject exported = bsonForExport(doc, true);
    if (exported->Count() > 0)
      if (const int error = writeDocument(out, exported)) return cannotWriteText(path, error);
    if (progress) {
      progress->showProgress(percentOf(i + 1, count), exportProgressText(i + 1, count));
      // A cancelled export leaves the file as it was.
      if (progress->cancelled()) {
        if (cancelled) *cancelled = true;
        return "";
      }
    }
  }
  if (const int error = whole.commit()) return cannotWriteText(path, error);
  return "";
}

nlohmann::ordered_json oracleRowDocument(const GridModel& grid, const GridRow* row) {
  return jsonDocumentOfRow(grid, row, false);
}

std::vector<std::string> oracleResultFieldNames(TOraSession& session, const std::string& queryText) {
  TOraQuery q(&session);
  openForward(q, queryText, 1);
  std::vector<std::string> names;
  for (int i = 0; i < q.FieldCount(); ++i) names.push_back(q.Fields(i).FieldName());
  return names;
}

TOraExportOutcome exportResultSetToJson(TOraSession& session, const std::string& queryText,
                                        const TOraResultExport& options, IOraProgress* progress) {
  TOraQuery q(&session);
  try {
    openForward(q, queryText, options.fetchRows);
  } catch (const EOraCancelled&) {
    throw EOraCancelled(std::string(kOraCancelledText) +
                        " Whether the server carried out the statement is unknown; nothing was written.");
  }
  if (q.IsEmpty()) return TOraExportOutcome::NoRows;

  // Written beside the file and named once the export ends: a failed write
  // leaves the file under the name as it was.
  TWholeFileWriter whole(options.path);
  std::FILE* out = whole.open();
  if (!out)
    throw std::runtime_error(exportFailedText(
        "The file cannot be written: " + options.path + " (" + whole.openFailure(errno) + ")", options.path));
  std::int64_t done = 0;
  // A wait cancelled during the export leaves the file as it was.
  const auto cancelledAfter = [&] {
    std::string text = std::string(kOraCancelledText) + " The export stopped after ";
    text += std::to_string(done);
    text += " rows. ";
    return EOraCancelled(text);
  };
  bool cancelled = false;
  std::int64_t total = options.exportRows;
  int writeError = 0;
  try {
    try {
      if (total <= 0) total = countQueryRows(session, queryText);
    } catch (const EOraCancelled&) {
      throw cancelledAfter();
    }
    std::vector<std::string> fields;
    for (int i = 0; i < q.FieldCount(); ++i) fields.push_back(q.Fields(i).FieldName());
    const std::vector<std::string> members = oracleMemberNames(fields);
    std::vector<bool> listed;
    for (const std::string& field : fields) listed.push_back(listedField(options.columns, fields, field));
    while (!q.Eof()) {
      IBSONObject doc = TBSONObject::Create();
      for (int i = 0; i < q.FieldCount(); ++i) {
        if (!listed[static_cast<size_t>(i)]) continue;
        if (auto v = oracleExportValue(q.Fields(i))) putExactBsonValue(doc, members[static_cast<size_t>(i)], *v, true);
      }
      IBSONObject exported = bsonForExport(doc, true);
      if (exported->Count() > 0 && (writeError = writeDocument(out, exported)) != 0) break;
      ++done;
      if (progress) {
        progress->showProgress(percentOf(done, total), exportProgressText(done, total));
        if ((cancelled = progress->cancelled())) break;
      }
      if (options.exportRows > 0 && done >= options.exportRows) break;
      try {
        q.Next();
      } catch (const EOraCancelled&) {
        throw cancelledAfter();
      }
    }
  } catch (const EOraCancelled& e) {
    // Only a complete export replaces the file: what was read before the
    // server failed or the wait was cancelled is not written.
    whole.discard();
    throw EOraCancelled(std::string(e.what()) + exportFileKeptText(options.path), e.ErrorCode());
  } catch (const EOraError& e) {
    whole.discard();
    throw EOraError(exportFailedText(e.what(), options.path), e.ErrorCode());
  } catch (const std::exception& e) {
    whole.discard();
    throw std::runtime_error(exportFailedText(e.what(), options.path));
  }
  if (writeError) {
    whole.discard();
    throw std::runtime_error(exportFailedText(cannotWriteText(options.path, writeError), options.path));
  }
  if (cancelled) return TOraExportOutcome::Cancelled;
  if (const int error = whole.commit())
    throw std::runtime_error(exportFailedText(cannotWriteText(options.path, error), options.path));
  return TOraExportOutcome::Written;
}

// ---- Query templates --------------------------------------------------------

std::string oracleTemplatesPath() { return getDataFolder() + "templates/oracle.tpl"; }

std::vector<TQueryTemplate> readQueryTemplates(const std::string& path) {
  std::vector<TQueryTemplate> list;
  // Only a file is read: a device in its place would be read for ever.
  std::string bytes;
  if (!readRegularFile(path, bytes).empty()) return list;
  const auto json = parseJsonText(bytes);
  if (!json.is_array()) return list;
  for (const auto& item : json) {
    if (!item.is_array() || item.empty() || !item[0].is_string()) continue;
    TQueryTemplate t;
    t.text = item[0].get<std::string>();
    t.selected = item.size() > 1 && item[1].is_string() && item[1].get<std::string>() == "Selected";
    list.push_back(std::move(t));
  }
  return list;
}

bool keepQueryTemplate(const std::string& text) {
  const std::string t = trimText(text);
  return !t.empty() && t != kInitialQuery;
}

std::string writeQueryTemplates(const std::string& path, const std::vector<TQueryTemplate>& templates) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const TQueryTemplate& t : templates)
    if (keepQueryTemplate(t.text)) rows.push_back({t.text, t.selected ? "Selected" : ""});
  // A file that could not be read is kept beside it, not replaced.
  if (const std::string kept = keepUnreadableJsonArrayFile(path); !kept.empty())
    return "The template file cannot be written: " + path + " (the unreadable file cannot be kept aside: " + kept +
           ")";
  // The new content goes to a file of its own that replaces the old one only
  // once it is complete, so a failed write keeps the saved templates; a
  // device in the file's place (a link to /dev/full) is written to and its
  // failure told, never replaced by a file of its own.
  return writeWholeFile(path, readableJsonLayout(rows));
}

// ---- Data-source description ------------------------------------------------

std::string oracleDataSourceText(const std::string& query) {
  nlohmann::ordered_json ds = nlohmann::ordered_json::object();
  ds["query"] = trimText(query);
  return ds.dump();
}

std::optional<TOracleDataSource> parseOracleDataSource(const std::string& text) {
  const auto json = parseJsonText(text);
  if (!json.is_object()) return std::nullopt;
  TOracleDataSource ds;
  ds.hasMembers = !json.empty();
  auto it = json.find("query");
  if (it != json.end() && it->is_string()) ds.query = trimText(it->get<std::string>());
  return ds;
}
