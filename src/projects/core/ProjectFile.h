#pragma once

// The project document (one JSON object built from a project's grids), the
// run lists built from it, and the encrypted project file.
//
// File layout: the document's readable JSON text (readableJsonLayout),
// encrypted with the program's codec in its text form (TCodec::
// EncryptString: the codec's own layout over the text's UTF-8 bytes, as
// standard Base64), written as one line followed by CR LF.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

class GridRow;
class ProjectModel;
class TCodec;

// A project step that failed with a message for the user.
class EProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message of a project file that cannot be read.
inline constexpr const char* kInvalidProjectFile = "Invalid project file.";

// Counts the rows of one data source: (source kind, data-source description
// object) -> the count and an error text (empty on success).
using TRowCounter =
    std::function<std::pair<std::int64_t, std::string>(const std::string& kind, const nlohmann::ordered_json&)>;

// "datasourcelist": one entry per data-source row with a non-blank name and
// a description other than empty or "{}": "name", "datasource" (the parsed
// description, or its trimmed text when it is no JSON), "count". "count" is
// the file's size for a "JSON File" source (0 when the file is missing);
// with `counting` and a description object, the counter's number; else 0.
// A counter's error throws EProjectError "Data source <name> caused the
// following error: <error>".
nlohmann::ordered_json buildDataSourceList(const ProjectModel& project, bool counting,
                                           const TRowCounter& counter = {});
// "datatargetlist": one entry per data-target row with a non-blank name and
// target: "name", "datatarget", "saslpwd".
nlohmann::ordered_json buildDataTargetList(const ProjectModel& project);
// "datamaplist": one entry per top-level mapping node with a non-blank
// target ("target", "source", "children" when the node has children,
// "targettype", "String" when empty).
nlohmann::ordered_json buildDataMapList(const ProjectModel& project);
// The "children" array of a mapping node: entries of the children without
// children first, then those with children, each group in tree order; an
// empty type is null here.
nlohmann::ordered_json buildDataMapChildren(const GridRow* node);

// The project document of the grids (what saveProject builds).
nlohmann::ordered_json buildProjectDocument(const ProjectModel& project);

// The file's content: the encrypted readable text and CR LF.
std::string projectFileContent(const nlohmann::ordered_json& document, const TCodec& codec);
// Writes the project file: a new file beside it, renamed over the old one,
// so that a failed write leaves the old file whole. Throws EProjectError.
void writeProjectFile(const std::string& fileName, const nlohmann::ordered_json& document, const TCodec& codec);

// The largest project file read: far beyond any project's settings and
// mappings, and small enough to read at once.
inline constexpr std::int64_t kMaxProjectFileSize = 64 * 1024 * 1024;

// Reads a project file: its lines joined, trimmed, decrypted, trimmed and
// parsed. Nothing when the file cannot be read, does not decrypt (another
// codec password, not the codec's output) or holds no JSON object. When the
// file itself cannot be opened or read (permissions, a folder, an I/O
// error), `readError` (when given) receives the system's reason, such as
// "Permission denied"; otherwise it is emptied. A file that is read but is
// no project gives the reason in `invalidReason` (when given): empty, larger
// than kMaxProjectFileSize, holding bytes no project file holds (a project
// file is encrypted text: Base64 lines), or not decrypting to a project. A
// file too large or of another form is refused before it is read whole.
std::optional<nlohmann::ordered_json> readProjectFile(const std::string& fileName, const TCodec& codec,
                                                      std::string* readError = nullptr,
                                                      std::string* invalidReason = nullptr);
// The message of a project file that cannot be opened or read.
std::string projectFileReadMessage(const std::string& fileName, const std::string& reason);
// The message of a file that is read but is no project: "Invalid project
// file." followed by the file's name and the reason.
std::string invalidProjectFileMessage(const std::string& fileName, const std::string& reason);

// Fills the grids of a newly created project from a document. A member that
// is absent or of another type leaves its row as it is (except where an
// absent member means 0).
void fillProjectModel(ProjectModel& project, const nlohmann::ordered_json& document);
// Adds the child nodes of a "children" array under a mapping node, deeper
// levels too.
void loadMapChildren(ProjectModel& project, GridRow* node, const nlohmann::ordered_json& children);

// A number row's integer: its text as a whole number (a fraction truncated),
// or `otherwise` when the row is empty or holds no number.
std::int64_t projectRowInteger(const ProjectModel& project, const char* name, std::int64_t otherwise);

// The compact JSON text of a value, without blanks or line breaks.
std::string compactJson(const nlohmann::ordered_json& value);
