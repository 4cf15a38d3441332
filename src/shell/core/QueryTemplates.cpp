/*
 * Keeps a list of query texts, one of which can be marked as selected, and moves it to and from a
 * JSON file. loadQueryTemplates fills the list, the find, add, select and remove functions change
 * or search it in memory, and saveQueryTemplates writes it out. Saving does not clean the list, so
 * removeEmptyQueryTemplates has to be called before it if blank and placeholder rows are to be
 * dropped.
 */
#include "shell/core/QueryTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <nlohmann/json.hpp>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "shell/core/DataFolder.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/JSONText.h"

namespace {

// The key for comparing queries. Lower case is made in QString, so letters beyond ASCII are
// covered too. Quoted values are folded as well: {"a": "X"} and {"a": "x"} count as one query.
std::string folded(const std::string& text) {
  return QString::fromStdString(detail::trimText(text)).toLower().toStdString();
}

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

std::string templateFilePath(const std::string& templateName) { return getDataFolder() + templateName; }

bool loadQueryTemplates(const std::string& path, TQueryTemplateList& list, std::string* error) {
  // Cleared before the first return, so no failure leaves old rows or an old message behind.
  list.clear();
  setError(error, {});
  if (!QFile::exists(QString::fromStdString(path))) return false;
  // Only a file is read: a device in its place would be read for ever.
  std::string bytes;
  if (const std::string why = readRegularFile(path, bytes); !why.empty()) {
    setError(error, "The template file cannot be read: " + path + " (" + why + ")");
    return false;
  }
  const auto json = parseJsonText(bytes);
  if (json.is_discarded() || !json.is_array()) {
    setError(error, "The template file is damaged: " + path);
    return false;
  }
  for (const auto& item : json) {
    // An item of the wrong shape is passed over without failing the load; since it never enters
    // the list, a later save of that list does not write it.
    if (!item.is_object()) continue;
    const auto query = item.find("query");
    if (query == item.end() || !query->is_string()) continue;
    const auto selected = item.find("selected");
    // The type is tested first because get<bool>() throws on anything but a Boolean; 1 or "true"
    // counts as not selected.
    list.push_back({query->get<std::string>(), selected != item.end() && selected->is_boolean() && selected->get<bool>()});
  }
  return true;
}

bool saveQueryTemplates(const std::string& path, const TQueryTemplateList& list, std::string* error) {
  setError(error, {});
  // This must come before the write, which would replace the unreadable file. If it cannot be kept
  // aside, nothing is written.
  if (const std::string kept = keepUnreadableJsonArrayFile(path); !kept.empty()) {
    setError(error, "The template file cannot be written: " + path + " (the unreadable file cannot be kept aside: " +
                        kept + ")");
    return false;
  }
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const TQueryTemplate& t : list) json.push_back({{"query", t.text}, {"selected", t.selected}});
  const std::string text = readableJsonLayout(json) + "\r\n";
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  // Written whole beside the file and named only once every byte is on the
  // disk; a device in the file's place (a link to /dev/full) is written to
  // and its failure told, never replaced by a file of its own.
  if (const std::string why = writeWholeFile(path, text); !why.empty()) {
    setError(error, "The template file cannot be written: " + path + " (" + why + ")");
    return false;
  }
  return true;
}

int findQueryTemplate(const TQueryTemplateList& list, const std::string& query) {
  const std::string wanted = folded(query);
  for (size_t i = 0; i < list.size(); ++i)
    if (folded(list[i].text) == wanted) return static_cast<int>(i);
  return -1;
}

// A query already present keeps its old spelling: with rows "a" and "b", " B " selects index 1 and
// adds nothing, while " c " is added as "c" at index 2.
int addQueryTemplate(TQueryTemplateList& list, const std::string& query) {
  if (detail::isBlank(query)) return -1;
  int at = findQueryTemplate(list, query);
  if (at < 0) {
    list.push_back({detail::trimText(query), false});
    at = static_cast<int>(list.size()) - 1;
  }
  selectQueryTemplate(list, at);
  return at;
}

// Each row is set, which also clears the earlier mark; an index outside the list leaves no row
// marked.
void selectQueryTemplate(TQueryTemplateList& list, int index) {
  for (size_t i = 0; i < list.size(); ++i) list[i].selected = static_cast<int>(i) == index;
}

// A loaded file may mark several rows; the first one counts.
int selectedQueryTemplate(const TQueryTemplateList& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].selected) return static_cast<int>(i);
  return -1;
}

void removeEmptyQueryTemplates(TQueryTemplateList& list) {
  // An editor may have turned the placeholder's carriage returns into line
  // feeds.
  const auto sameBreaks = [](const std::string& text) {
    // The pairs go first: "{\r\n\r\n\r\n}" becomes the placeholder's three returns, whereas
    // replacing single line feeds first would give six.
    return QString::fromStdString(detail::trimText(text)).replace("\r\n", "\r").replace('\n', '\r');
  };
  const QString placeholder = sameBreaks(kTemplatePlaceholder);
  // Later rows move up, so an index obtained before this call may point elsewhere; the selected
  // mark moves with its row.
  std::erase_if(list, [&](const TQueryTemplate& t) { return detail::isBlank(t.text) || sameBreaks(t.text) == placeholder; });
}
