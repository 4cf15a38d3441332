#pragma once

// The query templates of a database window: a list of query texts kept in a
// file of the window's kind under the data folder ("templates/cassandra.tpl",
// ...), one of them marked as chosen last. The list is read each time the
// template pop-up opens and written back each time it closes, so windows of
// one kind share it (the last to close its pop-up wins). No widgets.
//
// File format (read only by this program): a JSON array of objects
// {"query": text, "selected": true|false}, in list order, UTF-8.

#include <string>
#include <vector>

struct TQueryTemplate {
  std::string text;
  bool selected = false;
};

using TQueryTemplateList = std::vector<TQueryTemplate>;

// The text of a new template row: "{", three carriage returns, "}".
inline constexpr const char* kTemplatePlaceholder = "{\r\r\r}";

// The file of a window kind: the data folder followed by its template name.
std::string templateFilePath(const std::string& templateName);

// Reads a template file. A missing, unreadable or malformed file gives an
// empty list (false; error says why, empty for a missing file).
bool loadQueryTemplates(const std::string& path, TQueryTemplateList& list, std::string* error = nullptr);

// Writes the list to a new file that then replaces the old one, so a failed
// write leaves the old file whole; false with the reason otherwise. Creates
// the file's folder when needed. A file there that cannot be read as a
// template file is first kept aside (keepUnreadableJsonArrayFile).
bool saveQueryTemplates(const std::string& path, const TQueryTemplateList& list, std::string* error = nullptr);

// The row of a query text: the first whose text, trimmed and in lower case,
// equals the query's, trimmed and in lower case; -1 when there is none.
int findQueryTemplate(const TQueryTemplateList& list, const std::string& query);

// Adds a query (trimmed) unless findQueryTemplate finds it, marks that row
// alone as selected and gives its index; -1 for a blank query.
int addQueryTemplate(TQueryTemplateList& list, const std::string& query);

// Marks one row (or none for -1) as the one chosen last.
void selectQueryTemplate(TQueryTemplateList& list, int index);
// The row marked as chosen last, or -1.
int selectedQueryTemplate(const TQueryTemplateList& list);

// Removes the rows whose text is blank or, trimmed, the placeholder (the
// clean-up before the list is written).
void removeEmptyQueryTemplates(TQueryTemplateList& list);
