/*
 * Turns a project model into a JSON document and back, and keeps that document on disk as
 * encrypted text. Saving runs buildProjectDocument and then writeProjectFile; loading runs
 * readProjectFile and then fillProjectModel. The list builders leave out rows that are hidden or
 * lack a needed cell, so a project that is saved and loaded can come back with fewer rows. The
 * code keeps no state between calls: everything lives in the model and the document passed in.
 * Failed writes are raised as EProjectError, while readProjectFile reports through two texts, one
 * for a file that cannot be read and one for content that is no project.
 */
#include "projects/core/ProjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/ReadableJsonLayout.h"
#include "platform/crypto/TCodec.h"
#include "projects/core/ProjectModel.h"
#include "shell/core/CellTyping.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/PrivateFile.h"

using json = nlohmann::ordered_json;

namespace {

namespace fs = std::filesystem;

std::string trimmedCell(const GridRow* row, int column) { return detail::trimText(cellTextOf(row->value(column))); }

// A cell holding only blanks counts as blank too, so a row named with spaces is treated like one
// without a name.
bool blankCell(const GridRow* row, int column) {
  return cellEmpty(row->value(column)) || trimmedCell(row, column).empty();
}

// A number row's integer: its text as a whole number (a fraction truncated),
// or `otherwise` when the row is empty or holds no number.
std::int64_t rowInteger(const ProjectModel& p, const char* name, std::int64_t otherwise) {
  const std::string text = p.trimmed(name);
  if (text.empty()) return otherwise;
  std::int64_t whole = 0;
  // The integer parse comes first so that large whole numbers keep all their digits instead of
  // passing through a double. It counts only when it uses up the whole text.
  auto r = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return whole;
  double d = 0;
  auto f = std::from_chars(text.data(), text.data() + text.size(), d);
  // The limit lies just below 2^63, which keeps the cast to a 64-bit integer defined. "2.9" gives
  // 2, "-2.9" gives -2 and "1e3" gives 1000; "12abc" stops before the end in both parses and gives
  // `otherwise`.
  if (f.ec == std::errc() && f.ptr == text.data() + text.size() && std::isfinite(d) && std::fabs(d) < 9.2e18)
    return static_cast<std::int64_t>(std::trunc(d));
  return otherwise;
}

// The comparison is exact: "true", "1" or an empty row all save as false. takeSwitch writes the
// same spelling back.
bool rowSwitch(const ProjectModel& p, const char* name) { return p.trimmed(name) == "True"; }

// Text that does not parse is kept as a JSON string instead of being refused, so a description
// need not be JSON to be saved.
json parsedOrText(const std::string& trimmed) {
  json parsed = parseJsonText(trimmed);
  if (parsed.is_discarded()) return json(trimmed);
  return parsed;
}

// The connection rule: empty or "{}" gives {}, JSON text its value, other
// text the trimmed text. A JSON file's path is kept as its text whatever it
// looks like ("null", "1.50", "[1]", a quoted name): read back, a parsed
// value would name another file, or none.
json connectionMember(const std::optional<std::string>& row, bool jsonFile) {
  if (!row) return json::object();
  const std::string t = detail::trimText(*row);
  if (t == "{}") return json::object();
  return jsonFile ? json(t) : parsedOrText(t);
}

// The kind is stored beside the connection because it decides how the connection is written here
// and how takeSide reads it back. Both members carry the names of their grid rows.
json sideObject(const ProjectModel& p, const char* kindRow, const char* connRow) {
  json side = json::object();
  side[kindRow] = p.trimmed(kindRow);
  side[connRow] = connectionMember(p.value(connRow), p.trimmed(kindRow) == "JSON File");
  return side;
}

// A hidden node takes its whole subtree out of the saved mapping, because the recursion descends
// only through the rows returned here.
std::vector<const GridRow*> visibleChildren(const GridRow* node) {
  std::vector<const GridRow*> rows;
  for (int i = 0; i < node->childCount(); ++i)
    if (node->child(i)->isVisible()) rows.push_back(node->child(i));
  return rows;
}

// Works in turn with buildDataMapChildren: each calls the other one level deeper until a node has
// no visible children. The "children" member depends on visible rows alone, so a node whose
// children all have blank targets gets an empty array, which the load ignores.
json mapEntry(const GridRow* node, bool topLevel) {
  json entry = json::object();
  entry["target"] = trimmedCell(node, tlMapTarget);
  // An empty source is saved as null and loads as a null cell; a source of blanks is saved as the
  // empty text.
  entry["source"] = cellEmpty(node->value(tlMapSource)) ? json(nullptr) : json(trimmedCell(node, tlMapSource));
  if (!visibleChildren(node).empty()) entry["children"] = buildDataMapChildren(node);
  // An empty type is saved as "String" on a top-level row but as null on a nested one. After a
  // save and a load the top-level row therefore shows "String", while the nested one is still
  // empty.
  if (cellEmpty(node->value(tlMapType)))
    entry["targettype"] = topLevel ? json("String") : json(nullptr);
  else
    entry["targettype"] = trimmedCell(node, tlMapType);
  return entry;
}

// The value of a document member as a cell: null as an empty cell, a
// string as its text, anything else as its compact JSON text.
Variant cellOf(const json& value) {
  if (value.is_null()) return Variant::Null();
  if (value.is_string()) return Variant(value.get<std::string>());
  return Variant(compactJson(value));
}

// The pointer leads into the caller's document and holds only while that document lives unchanged.
// A missing member and a value that is no object both give a null pointer; a member whose value is
// JSON null gives a valid pointer, so callers test for that separately.
const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A missing member, or one that is not a string, leaves the row's present value in place.
void takeText(ProjectModel& p, const json& doc, const char* name) {
  if (const json* m = member(doc, name); m && m->is_string()) p.setValue(name, m->get<std::string>());
}

// `absentGivesZero` covers only a missing member: one that is null or of another type leaves the
// row as it was. A fraction is truncated as rowInteger does it, so 2.9 becomes "2", and a float
// outside the 64-bit limit is ignored.
void takeNumber(ProjectModel& p, const json& doc, const char* name, bool absentGivesZero) {
  const json* m = member(doc, name);
  if (!m) {
    if (absentGivesZero) p.setValue(name, "0");
    return;
  }
  if (m->is_number_integer() || m->is_number_unsigned()) {
    p.setValue(name, shortestNumberText(*m));
  } else if (m->is_number_float()) {
    const double d = m->get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9.2e18)
      p.setValue(name, std::to_string(static_cast<std::int64_t>(std::trunc(d))));
  }
}

// Only a real JSON boolean is taken; the string "True" or the number 1 leaves the row unchanged.
void takeSwitch(ProjectModel& p, const json& doc, const char* name) {
  if (const json* m = member(doc, name); m && m->is_boolean()) p.setValue(name, m->get<bool>() ? "True" : "False");
}

void takeSide(ProjectModel& p, const json& doc, const char* sideName, const char* kindRow, const char* connRow) {
  const json* side = member(doc, sideName);
  if (!side || !side->is_object()) return;
  const json* kind = member(*side, kindRow);
  // "dbtype" is read only when the side has no member with the row's own name; a member of that
  // name that is no string does not lead here.
  if (!kind) kind = member(*side, "dbtype");
  if (kind && kind->is_string()) p.setValue(kindRow, kind->get<std::string>());
  const json* conn = member(*side, connRow);
  if (!conn) return;
  // The kind is read from the model, so it must have been set above. When the document names no
  // kind, the one already in the model decides. For a path, a bare 12 becomes the text "12", while
  // null, an object or an array becomes empty; the {} saved for a row without a value thus loads
  // as an empty path.
  if (p.text(kindRow) == "JSON File") {
    if (conn->is_string())
      p.setValue(connRow, detail::trimText(conn->get<std::string>()));
    else if (conn->is_primitive() && !conn->is_null())
      p.setValue(connRow, compactJson(*conn));
    else
      p.setValue(connRow, "");
  } else {
    // Other kinds keep the connection as one line of JSON text. An empty object becomes "{}",
    // which connectionMember turns back into an empty object on the next save.
    p.setValue(connRow, compactJson(*conn));
  }
}

const json* nonEmptyArray(const json& entry, const char* name) {
  const json* m = member(entry, name);
  return m && m->is_array() && !m->empty() ? m : nullptr;
}

// A member the entry lacks sets its cell to null, so the node's three cells depend on the entry
// alone.
void setMapCells(GridModel& map, GridRow* node, const json& entry) {
  for (auto [column, name] : {std::pair{tlMapTarget, "target"}, {tlMapSource, "source"}, {tlMapType, "targettype"}}) {
    const json* m = member(entry, name);
    map.setValue(node, column, m ? cellOf(*m) : Variant::Null());
  }
}

// The rows of a data-source or data-target list: column 0 "name", the
// object column from its member; `more` fills further columns.
void fillListRows(GridModel& grid, const json& doc, const char* listName, const char* objectName, int objectColumn,
                  const std::function<void(GridRow*, const json&)>& more) {
  // The rows go before the document is looked at, so a document without this list leaves the grid
  // empty, unlike the single settings, which keep their values.
  grid.clearRows();
  const json* list = member(doc, listName);
  if (!list || !list->is_array()) return;
  for (const json& entry : *list) {
    // Entries that are no objects are skipped, but an object without a name still gets a row, with
    // a null name cell.
    if (!entry.is_object()) continue;
    GridRow* row = grid.addRow();
    const json* name = member(entry, "name");
    const json* object = member(entry, objectName);
    grid.setValue(row, 0, name ? cellOf(*name) : Variant::Null());
    grid.setValue(row, objectColumn, object ? cellOf(*object) : Variant::Null());
    if (more) more(row, entry);
  }
}

}  // namespace

// Invalid UTF-8 is replaced by the substitute character, where the library's default handler would
// throw. Other non-ASCII characters are written as they are, not as escapes.
std::string compactJson(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json buildDataSourceList(const ProjectModel& project, bool counting, const TRowCounter& counter) {
  json list = json::array();
  const std::string kind = project.sourceDBType();
  const GridModel& ds = project.ds();
  for (int i = 0; i < ds.topRowCount(); ++i) {
    const GridRow* row = ds.topRow(i);
    if (!row->isVisible() || blankCell(row, tlDSName) || cellEmpty(row->value(tlDSJSON))) continue;
    const std::string description = trimmedCell(row, tlDSJSON);
    // "{}" stands for a source that was never configured, so the row is left out like an empty
    // one.
    if (description == "{}") continue;
    json entry = json::object();
    entry["name"] = trimmedCell(row, tlDSName);
    // A JSON file's path stays text, as its side's connection does.
    entry["datasource"] = kind == "JSON File" ? json(description) : parsedOrText(description);
    std::int64_t count = 0;
    // A JSON file's count is its size, taken even when `counting` is false. Other kinds get a
    // number only when counting is asked for, a counter is given and the description is a JSON
    // object; otherwise the count stays 0.
    if (kind == "JSON File") {
      count = fileSizeOf(description);
    } else if (counting && counter && entry["datasource"].is_object()) {
      auto [n, error] = counter(kind, entry["datasource"]);
      // One failing source ends the whole build with an exception, so the caller never gets a
      // partly counted list.
      if (!error.empty())
        throw EProjectError("Data source " + entry["name"].get<std::string>() + " caused the following error: " +
                            error);
      count = n;
    }
    entry["count"] = count;
    list.push_back(std::move(entry));
  }
  return list;
}

// A row needs both a name and a target object to be saved; a missing password does not keep it
// out.
json buildDataTargetList(const ProjectModel& project) {
  json list = json::array();
  const GridModel& dt = project.dt();
  for (int i = 0; i < dt.topRowCount(); ++i) {
    const GridRow* row = dt.topRow(i);
    if (!row->isVisible() || blankCell(row, tlDTName) || blankCell(row, tlDTTarget)) continue;
    json entry = json::object();
    entry["name"] = trimmedCell(row, tlDTName);
    entry["datatarget"] = trimmedCell(row, tlDTTarget);
    // A bucket password is kept exactly as typed.
    const Variant& pwd = row->value(tlDTSaslPWD);
    entry["saslpwd"] = pwd.isNull() || pwd.isEmpty() ? std::string() : cellTextOf(pwd);
    list.push_back(std::move(entry));
  }
  return list;
}

// Two passes put the children without visible children first and those with them after, each group
// in grid order. Children A (with children), b, C (with children), d are saved as b, d, A, C, so
// the order can differ from the grid after a load.
json buildDataMapChildren(const GridRow* node) {
  json children = json::array();
  const std::vector<const GridRow*> rows = visibleChildren(node);
  for (bool branches : {false, true})
    for (const GridRow* child : rows) {
      // A blank target drops the child together with everything below it.
      if (visibleChildren(child).empty() == branches || blankCell(child, tlMapTarget)) continue;
      children.push_back(mapEntry(child, false));
    }
  return children;
}

// Top-level rows stay in grid order; only nested rows are split into leaves and branches.
json buildDataMapList(const ProjectModel& project) {
  json list = json::array();
  const GridModel& map = project.map();
  for (int i = 0; i < map.topRowCount(); ++i) {
    const GridRow* row = map.topRow(i);
    if (!row->isVisible() || blankCell(row, tlMapTarget)) continue;
    list.push_back(mapEntry(row, true));
  }
  return list;
}

// Gives callers outside this unit the same reading of a number row that the saved document uses.
std::int64_t projectRowInteger(const ProjectModel& project, const char* name, std::int64_t otherwise) {
  return rowInteger(project, name, otherwise);
}

// Members keep the order in which they are set here, because the JSON type is an ordered one. An
// empty or unreadable number row falls back to 100 for the fetch limit, 1 for the target degree
// and 0 for the others.
json buildProjectDocument(const ProjectModel& p) {
  json doc = json::object();
  doc["vgGeneralProjectName"] = p.trimmed("vgGeneralProjectName");
  doc["vgGeneralProjectComment"] = p.trimmed("vgGeneralProjectComment");
  doc["vgGeneralSourceFetchLimit"] = rowInteger(p, "vgGeneralSourceFetchLimit", 100);
  doc["vgGeneralBulkInsert"] = rowInteger(p, "vgGeneralBulkInsert", 0);
  doc["vgGeneralTargetDegree"] = rowInteger(p, "vgGeneralTargetDegree", 1);
  doc["vgGeneralLoadNum"] = rowInteger(p, "vgGeneralLoadNum", 0);
  doc["vgGeneralIgnoreNulls"] = rowSwitch(p, "vgGeneralIgnoreNulls");
  doc["vgGeneralNestedPLSQL"] = rowSwitch(p, "vgGeneralNestedPLSQL");
  doc["vgGeneralSkipCount"] = rowSwitch(p, "vgGeneralSkipCount");
  doc["vgGeneralDiscNum"] = rowInteger(p, "vgGeneralDiscNum", 0);
  doc["vgGeneralSkipNum"] = rowInteger(p, "vgGeneralSkipNum", 0);
  doc["vgGeneralLogFile"] = p.trimmed("vgGeneralLogFile");
  doc["vgGeneralDiscFile"] = p.trimmed("vgGeneralDiscFile");
  doc["vgGeneralCategorySourceDB"] = sideObject(p, "vgGeneralSourceDBType", "vgGeneralSourceConn");
  doc["vgGeneralCategoryTargetDB"] = sideObject(p, "vgGeneralTargetDBType", "vgGeneralTargetConn");
  // Without counting no counter is called, so saving a project does not count the rows of its
  // sources.
  doc["datasourcelist"] = buildDataSourceList(p, false);
  doc["datatargetlist"] = buildDataTargetList(p);
  doc["datamaplist"] = buildDataMapList(p);
  return doc;
}

// The closing line break lies outside the encrypted text; readProjectFile trims it before
// decrypting.
std::string projectFileContent(const json& document, const TCodec& codec) {
  return codec.EncryptString(readableJsonLayout(document)) + "\r\n";
}

void writeProjectFile(const std::string& fileName, const json& document, const TCodec& codec) {
  std::string content;
  // The content is complete before the file is touched, so a failed encryption leaves an existing
  // project file as it was.
  try {
    content = projectFileContent(document, codec);
  } catch (const std::exception& e) {
    throw EProjectError("Unable to encrypt project file " + fileName + ": " + e.what());
  }
  if (const std::string reason = savePrivateFile(fileName, content); !reason.empty())
    throw EProjectError("Unable to write project file " + fileName + ": " + reason);
}

namespace {

// The bytes of an encrypted project file: Base64 text in lines.
bool projectFileByte(unsigned char c) {
  // The parameter is unsigned because std::isalnum is undefined for the negative values a plain
  // char can hold.
  return std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

}  // namespace

// Returns the document, or nothing with the cause in one of the two texts: `readError` for a
// failure to open or read, `invalidReason` for content that is no project. Both are cleared first,
// and either pointer may be null. The checks run from cheap to costly: file type, size, bytes,
// decryption, parse.
std::optional<json> readProjectFile(const std::string& fileName, const TCodec& codec, std::string* readError,
                                    std::string* invalidReason) {
  if (readError) readError->clear();
  if (invalidReason) invalidReason->clear();
  auto failed = [readError](int error) -> std::optional<json> {
    if (readError) *readError = std::generic_category().message(error);
    return std::nullopt;
  };
  auto invalid = [invalidReason](std::string reason) -> std::optional<json> {
    if (invalidReason) *invalidReason = std::move(reason);
    return std::nullopt;
  };
  // The file is opened without waiting and only then looked at: a named
  // pipe put under the name after the user chose it (or after any earlier
  // look at it) would make a plain open wait for a writer, for ever when
  // there is none, and a device may never end. What is opened is read.
  const auto notARegularFile = [readError](bool folder) -> std::optional<json> {
    if (readError)
      *readError = folder ? "it is a folder, not a file"
                          : "it is not a regular file (a named pipe, a device or a socket)";
    return std::nullopt;
  };
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because the stat call below can overwrite errno.
    const int error = errno;
    // A socket cannot be opened at all: it is named as the others are.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return notARegularFile(S_ISDIR(st.st_mode));
    return failed(error != 0 ? error : EIO);
  }
  // Closes the descriptor on every return below, including those out of the read loop.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // The open descriptor is examined, not the name, so the file that is checked is the one that is
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return failed(errno != 0 ? errno : EIO);
  if (!S_ISREG(st.st_mode)) return notARegularFile(S_ISDIR(st.st_mode));
  // The size and the form are known before the file is read whole.
  const auto tooLarge = [&invalid](std::uintmax_t bytes) {
    return invalid("the file is too large for a project file (" + std::to_string(bytes) +
                   " bytes; a project file holds at most " + std::to_string(kMaxProjectFileSize) + " bytes).");
  };
  if (static_cast<std::uintmax_t>(st.st_size) > static_cast<std::uintmax_t>(kMaxProjectFileSize))
    return tooLarge(static_cast<std::uintmax_t>(st.st_size));
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno != 0 ? errno : EIO);
    if (got == 0) break;
    const auto n = static_cast<size_t>(got);
    // Each block is checked before it is kept, so a large file of another kind is refused at the
    // first block with a foreign byte instead of being read to its end.
    if (!std::all_of(buffer, buffer + n, [](char c) { return projectFileByte(static_cast<unsigned char>(c)); }))
      return invalid("the file is not a project file: it holds bytes that a project file never holds.");
    // The size is checked again because the file can grow after fstat; the content held in memory
    // never exceeds the limit.
    if (content.size() + n > static_cast<size_t>(kMaxProjectFileSize)) return tooLarge(content.size() + n);
    content.append(buffer, n);
  }
  std::istringstream in(content);
  std::string joined, line;
  bool first = true;
  // Line ends are made uniform before decrypting: "AB\nCD\r\n" becomes "AB\r\nCD". A file whose
  // CRLF ends were turned into LF by a transfer thus yields the same text.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!first) joined += "\r\n";
    joined += line;
    first = false;
  }
  const std::string sealed = detail::trimText(joined);
  if (sealed.empty()) return invalid("the file is empty.");
  const char* const notAProject =
      "the file does not decrypt to a project (not a project file, or one saved with another codec password).";
  std::string text;
  try {
    text = codec.DecryptString(sealed);
  } catch (const std::exception&) {
    return invalid(notAProject);
  }
  json doc = parseJsonText(detail::trimText(text));
  // Decryption that raises nothing does not prove the password right, so the text must also parse
  // to a JSON object. Both failures give the same message.
  if (doc.is_discarded() || !doc.is_object()) return invalid(notAProject);
  return doc;
}

std::string invalidProjectFileMessage(const std::string& fileName, const std::string& reason) {
  return std::string(kInvalidProjectFile) + " " + fileName + (reason.empty() ? "" : ": " + reason);
}

std::string projectFileReadMessage(const std::string& fileName, const std::string& reason) {
  return "Unable to read project file " + fileName + ": " + reason;
}

// Lays the document over the model: a setting the document lacks mostly keeps its present value,
// while the data sources, data targets and mapping are always replaced.
void fillProjectModel(ProjectModel& p, const json& doc) {
  takeText(p, doc, "vgGeneralProjectName");
  takeText(p, doc, "vgGeneralProjectComment");
  takeNumber(p, doc, "vgGeneralSourceFetchLimit", false);
  takeNumber(p, doc, "vgGeneralTargetDegree", false);
  takeNumber(p, doc, "vgGeneralLoadNum", false);
  // Bulk insert, and the skip number below, become "0" when the document lacks them; the other
  // number rows keep what they hold.
  takeNumber(p, doc, "vgGeneralBulkInsert", true);
  takeSwitch(p, doc, "vgGeneralIgnoreNulls");
  takeSwitch(p, doc, "vgGeneralSkipCount");
  takeSwitch(p, doc, "vgGeneralNestedPLSQL");
  takeNumber(p, doc, "vgGeneralDiscNum", false);
  takeNumber(p, doc, "vgGeneralSkipNum", true);
  takeText(p, doc, "vgGeneralLogFile");
  takeText(p, doc, "vgGeneralDiscFile");
  takeSide(p, doc, "vgGeneralCategorySourceDB", "vgGeneralSourceDBType", "vgGeneralSourceConn");
  takeSide(p, doc, "vgGeneralCategoryTargetDB", "vgGeneralTargetDBType", "vgGeneralTargetConn");
  // Must follow the target's takeSide, because it reads the kind loaded there.
  p.dt().setColumnVisible(tlDTSaslPWD, p.text("vgGeneralTargetDBType") == "Couchbase");

  fillListRows(p.ds(), doc, "datasourcelist", "datasource", tlDSJSON, {});
  // The password is taken over untrimmed, matching how it is saved. Null becomes the empty text, a
  // number such as 123 the text "123", and an entry without the member leaves the new row's cell
  // alone.
  fillListRows(p.dt(), doc, "datatargetlist", "datatarget", tlDTTarget, [&p](GridRow* row, const json& entry) {
    if (const json* pwd = member(entry, "saslpwd"))
      p.dt().setValue(row, tlDTSaslPWD,
                      Variant(pwd->is_null() ? std::string() : cellTextOf(cellOf(*pwd))));
  });

  GridModel& map = p.map();
  map.clearRows();
  if (const json* list = member(doc, "datamaplist"); list && list->is_array())
    for (const json& entry : *list) {
      if (!entry.is_object()) continue;
      GridRow* node = map.addRow();
      setMapCells(map, node, entry);
      if (const json* children = nonEmptyArray(entry, "children")) loadMapChildren(p, node, *children);
    }
}

// Adds the entries below `node` in document order and calls itself for each non-empty "children"
// array, so the grid gets the same nesting as the document. An entry that is no object is skipped.
void loadMapChildren(ProjectModel& p, GridRow* node, const json& children) {
  GridModel& map = p.map();
  for (const json& entry : children) {
    if (!entry.is_object()) continue;
    GridRow* child = map.addRow(node);
    setMapCells(map, child, entry);
    if (const json* grand = nonEmptyArray(entry, "children")) loadMapChildren(p, child, *grand);
  }
}
