#include "workspaces/frame/core/GridJsonExport.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "access/bson/DocumentConversions.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/core/GridConversions.h"
#include "shell/core/JSONText.h"

namespace {

bool isCollectionType(const std::string& type) {
  const QString t = QString::fromStdString(type).toLower();
  return t.contains("map<") || t.contains("set<") || t.contains("list<");
}

bool holdsJsonBrackets(const std::string& text) {
  const auto has = [&text](char c) { return text.find(c) != std::string::npos; };
  return (has('{') && has('}')) || (has('[') && has(']'));
}

nlohmann::ordered_json discarded() { return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded); }

}  // namespace

std::string captionColumnType(const std::string& caption) {
  const size_t open = caption.find('(');
  if (open == std::string::npos) return {};
  const size_t close = caption.find(')', open + 1);
  return detail::trimText(caption.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
}

nlohmann::ordered_json TGridJsonRules::cellValue(const Variant& value, const std::string& columnType) const {
  if (value.isNull() || value.isEmpty()) return discarded();
  if (!value.isText()) return jsonOfCellValue(value);
  const std::string text = cellTextOf(value);
  if (detail::isBlank(text)) return discarded();
  if (collectionsAsText && isCollectionType(columnType)) return text;
  if (holdsJsonBrackets(text))
    if (auto nested = parseJsonContainer(text)) return std::move(*nested);
  const std::string trimmed = detail::trimText(text);
  if (trimmed.size() == 4 || trimmed.size() == 5) {
    const QString word = QString::fromStdString(trimmed).toLower();
    if (word == "true" || word == "false") return word == "true";
  }
  if (numbersFromText)
    if (auto number = exactNumberOfText(text)) return jsonOfCellValue(*number);
  const Variant escaped = escapeQuotes(value);
  return cellTextOf(escaped);
}

nlohmann::ordered_json TGridJsonRules::rowDocument(const GridModel& grid, const GridRow& row) const {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (int column : grid.visibleColumns()) {
    const std::string& caption = grid.columnCaption(column);
    const std::string name = memberNameOfCaption(caption);
    if (name.empty() || std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
    nlohmann::ordered_json member = cellValue(row.value(column), captionColumnType(caption));
    if (!member.is_discarded()) doc[name] = std::move(member);
  }
  return doc;
}

nlohmann::ordered_json rowJsonDocument(const GridModel& grid, const GridRow& row) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (int column : grid.visibleColumns()) {
    const std::string name = memberNameOfCaption(grid.columnCaption(column));
    if (name.empty()) continue;
    Variant value = row.value(column);
    if (value.isText())
      if (auto number = exactNumberOfText(cellTextOf(value))) value = *number;
    if (value.isText()) {
      const std::string text = cellTextOf(value);
      if (holdsJsonBrackets(text))
        if (auto nested = parseJsonContainer(text)) {
          doc[name] = std::move(*nested);
          continue;
        }
    }
    addJsonMember(&doc, name, value);
  }
  return doc;
}

std::string exportProgressText(int64_t rows, int64_t total, const std::string& noun) {
  return "Export Progress :: " + std::to_string(rows) + " of " + std::to_string(total) + " " + noun + " exported.";
}

TGridJsonExportResult exportGridJson(const GridModel& grid, const std::string& path, const TGridJsonRules& rules,
                                     IExportProgress* progress) {
  TGridJsonExportResult result;
  const std::vector<GridRow*> rows = shownGridRows(grid);
  const int64_t total = static_cast<int64_t>(rows.size());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    result.error = "The file cannot be written: " + path + " (" + std::strerror(errno) + ")";
    return result;
  }
  auto fail = [&](int err) {
    result.error = "The file cannot be written: " + path + " (" + std::strerror(err ? err : EIO) + ")";
  };
  std::string text;
  for (GridRow* row : rows) {
    const nlohmann::ordered_json doc = rules.rowDocument(grid, *row);
    if (!doc.empty()) {
      text = readableJsonLayout(doc, 4);
      text += "\r\n";
      errno = 0;
      if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        fail(errno);
        break;
      }
      ++result.documents;
    }
    ++result.rows;
    if (progress) {
      const int percent = static_cast<int>(total ? result.rows * 100 / total : 100);
      if (!progress->exportProgress(result.rows, total, percent, exportProgressText(result.rows, total, rules.noun))) {
        result.cancelled = true;
        break;
      }
    }
  }
  errno = 0;
  if (std::fclose(file) != 0 && result.error.empty()) fail(errno);
  return result;
}
