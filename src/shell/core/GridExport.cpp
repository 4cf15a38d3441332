/*
 * Turns a grid's visible columns into plain text, HTML, PDF, XML, a workbook or tab-separated
 * text. Text, HTML and PDF start from one table of display strings, while XML and the workbook
 * read the cells themselves. The file exports hand their finished bytes or a writer to
 * writeWholeFile, so the user's file is replaced only at the end. A stop flag is polled row by
 * row; code deep in the table building leaves by throwing TExportStopped, which must be caught
 * before it reaches the caller.
 */
#include "shell/core/GridExport.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <xlsxwriter.h>

#include "shell/core/CellTyping.h"
#include "shell/core/FileHelpers.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// An export whose stop flag was set: it ends where it is.
struct TExportStopped {};

// Throws so that helpers returning a table or a QString need no error result. Call it only beneath
// unlessStopped or another catch of TExportStopped.
void checkStop(const std::atomic<bool>* stop) {
  if (stop && *stop) throw TExportStopped();
}

// The export's result, or kWriteStoppedText when it was stopped.
template <class F>
std::string unlessStopped(F&& exportIt) {
  // Only the stop is turned into a result; any other exception passes on to the caller.
  try {
    return exportIt();
  } catch (const TExportStopped&) {
    return kWriteStoppedText;
  }
}

// Goes depth first, a parent before its children. A row that is not visible cuts off its whole
// subtree, even children that are visible themselves.
void addShown(const GridModel& grid, GridRow* row, std::vector<GridRow*>& out) {
  if (!row->isVisible()) return;
  out.push_back(row);
  for (int i = 0; i < row->childCount(); ++i) addShown(grid, row->child(i), out);
}

// The display texts: captions first, then one line per shown row.
std::vector<std::vector<QString>> tableOf(const GridModel& grid, const std::atomic<bool>* stop) {
  const std::vector<int> columns = grid.visibleColumns();
  std::vector<std::vector<QString>> table;
  std::vector<QString> head;
  for (int c : columns) head.push_back(qs(grid.column(c).caption));
  // The caption line is added even for a grid without rows or columns, so users of the table may
  // read table[0] unchecked.
  table.push_back(std::move(head));
  for (GridRow* row : shownGridRows(grid)) {
    checkStop(stop);
    std::vector<QString> line;
    for (int c : columns) line.push_back(qs(cellTextOf(row->value(c))));
    table.push_back(std::move(line));
  }
  return table;
}

std::string writeText(const std::string& path, const QString& text, const std::atomic<bool>* stop) {
  const QByteArray bytes = text.toUtf8();
  // The view points into `bytes`, which must therefore outlive the write.
  return writeWholeFile(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), stop);
}

QString htmlTable(const GridModel& grid, const std::atomic<bool>* stop) {
  const auto table = tableOf(grid, stop);
  QString html = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr>";
  for (const QString& h : table[0]) html += "<th>" + h.toHtmlEscaped() + "</th>";
  html += "</tr>\n";
  for (size_t r = 1; r < table.size(); ++r) {
    html += "<tr>";
    // Escaping comes before the line breaks are replaced; the other way round, the inserted <br>
    // would be escaped and shown as text.
    for (const QString& cell : table[r]) html += "<td>" + cell.toHtmlEscaped().replace('\n', "<br>") + "</td>";
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

// A text as a workbook cell holds it. The workbook spells a character as
// "_xHHHH_": a text that holds such a spelling would read back as another
// text, so its "_" is spelled "_x005F_"; a NUL, which would end the text
// handed to the library, is spelled "_x0000_".
std::string workbookText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') {
      out += "_x0000_";
      continue;
    }
    // Only the "_" is replaced and the scan goes on at the "x", so "_x0041_" becomes
    // "_x005F_x0041_". The closing "_" is examined in its turn, since it may open another
    // spelling, as in "_x0041_x0042_". The length test keeps text[i + 6] inside the text.
    if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
        std::all_of(text.begin() + static_cast<long>(i) + 2, text.begin() + static_cast<long>(i) + 6,
                    [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; })) {
      out += "_x005F_";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::vector<GridRow*> shownGridRows(const GridModel& grid) {
  std::vector<GridRow*> rows;
  for (int i = 0; i < grid.topRowCount(); ++i) addShown(grid, grid.topRow(i), rows);
  return rows;
}

std::string exportGridToText(const GridModel& grid, const std::string& path, const std::atomic<bool>* stop) {
  return unlessStopped([&] {
    const auto table = tableOf(grid, stop);
    // Each width is the longest text of its column, caption included, which is why the whole table
    // is built before a line is written. Lengths are taken before line breaks become blanks; that
    // can only shorten a cell, so no cell outgrows its column.
    std::vector<qsizetype> widths(table[0].size(), 0);
    for (const auto& line : table)
      for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
    QString text;
    for (const auto& line : table) {
      QString out;
      for (size_t c = 0; c < line.size(); ++c) {
        QString cell = line[c];
        cell.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
        // The last column is not padded, so it adds no trailing blanks. In a column of width 5,
        // "id" gets three blanks and the separator, and the next column starts at offset 6.
        out += c + 1 < line.size() ? cell.leftJustified(widths[c]) + ' ' : cell;
      }
      text += out + "\r\n";
    }
    return writeText(path, text, stop);
  });
}

std::string exportGridToExcel(const GridModel& grid, const std::string& path, const std::atomic<bool>* stop) {
  // The workbook is made in a temporary file of its own, then written whole
  // under the user's name.
  const auto failed = [&path](const std::string& why) { return "Unable to write file " + path + ": " + why; };
  QTemporaryFile temp(QDir::temp().filePath("rudo-workbook-XXXXXX.xlsx"));
  if (!temp.open()) return failed(temp.errorString().toStdString());
  // Opening made the unique file; the library now writes to it by name. `temp` must live to the
  // end of the function, as its destructor removes the file on every return.
  temp.close();
  const std::string tempPath = temp.fileName().toStdString();
  lxw_workbook* book = workbook_new(tempPath.c_str());
  if (!book) return failed("the workbook cannot be created");
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  const std::vector<int> columns = grid.visibleColumns();
  // A cell the workbook refuses (a text longer than an Excel cell holds)
  // fails the export: a workbook without it would pass for the whole grid.
  std::string refused;
  // Keeps the first refusal only. Rows count from 0 with the captions as row 0, so "row 1" in the
  // message is the first data row.
  const auto check = [&](lxw_error written, lxw_row_t r, size_t c) {
    if (written == LXW_NO_ERROR || !refused.empty()) return;
    refused = "the cell of row " + std::to_string(r) + ", column \"" + grid.column(columns[c]).caption +
              "\" cannot be written: " + lxw_strerror(written);
  };
  for (size_t c = 0; c < columns.size(); ++c)
    check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                                 workbookText(grid.column(columns[c]).caption).c_str(), nullptr),
          0, c);
  lxw_row_t r = 1;
  for (GridRow* row : shownGridRows(grid)) {
    // Leaves the loop instead of returning, because the book still has to be closed to be freed.
    if (stop && *stop) break;
    for (size_t c = 0; c < columns.size() && refused.empty(); ++c) {
      const Variant& v = row->value(columns[c]);
      const auto col = static_cast<lxw_col_t>(c);
      // Numbers stay numeric cells; Null and empty values write no cell at all.
      if (v.isNumber())
        check(worksheet_write_number(sheet, r, col, v.asDouble(), nullptr), r, c);
      else if (!v.isNull() && !v.isEmpty())
        check(worksheet_write_string(sheet, r, col, workbookText(cellTextOf(v)).c_str(), nullptr), r, c);
    }
    ++r;
  }
  // Cleared so that a value found after the close comes from the close and not from an earlier
  // call.
  errno = 0;
  // Closing writes the file and frees the book, so it runs even after a stop or a refusal. Those
  // two are reported first, ahead of any error of the close itself.
  const lxw_error err = workbook_close(book);
  if (stop && *stop) return kWriteStoppedText;
  if (!refused.empty()) return failed(refused);
  // The system's reason (a full disk) says more than the library's.
  if (err != LXW_NO_ERROR) return failed(errno ? std::strerror(errno) : lxw_strerror(err));
  if (!temp.open()) return failed(temp.errorString().toStdString());
  const QByteArray bytes = temp.readAll();
  // readAll returns what it got even when reading fails, so without this test a shortened workbook
  // could be written under the user's name.
  if (temp.error() != QFileDevice::NoError) return failed(temp.errorString().toStdString());
  return writeWholeFile(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), stop);
}

std::string exportGridToHtml(const GridModel& grid, const std::string& path, const std::atomic<bool>* stop) {
  return unlessStopped([&] {
    // The table is built while the arguments are evaluated, so a stop during that work ends the
    // export before any file is touched.
    return writeText(path,
                     "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" +
                         htmlTable(grid, stop) + "</body></html>\n",
                     stop);
  });
}

std::string exportGridToXml(const GridModel& grid, const std::string& path, const std::atomic<bool>* stop) {
  return writeWholeFile(
      path,
      [&grid, stop](QIODevice& f, std::string&) {
        QXmlStreamWriter xml(&f);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement("grid");
        const std::vector<int> columns = grid.visibleColumns();
        for (GridRow* row : shownGridRows(grid)) {
          // No unlessStopped surrounds this export, so the writer reports a stop by returning
          // false; checkStop must not be used here.
          if (stop && *stop) return false;
          xml.writeStartElement("row");
          for (int c : columns) {
            xml.writeStartElement("cell");
            xml.writeAttribute("column", qs(grid.column(c).caption));
            // Characters XML cannot hold (controls of binary texts) are left out.
            QString text = qs(cellTextOf(row->value(c)));
            // Tab, line feed and carriage return are the only characters below 32 that XML 1.0
            // allows.
            text.removeIf(
                [](QChar ch) { return ch.unicode() < 32 && ch != '\t' && ch != '\n' && ch != '\r'; });
            xml.writeCharacters(text);
            xml.writeEndElement();
          }
          xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndDocument();
        // A failed write to the device shows up here, and false makes writeWholeFile fail the
        // export.
        return !xml.hasError();
      },
      stop);
}

namespace {

QString htmlDocument(const GridModel& grid, const QString& title, const std::atomic<bool>* stop) {
  return "<html><body><h3>" + title.toHtmlEscaped() + "</h3>\n" + htmlTable(grid, stop) + "</body></html>";
}

}  // namespace

// A stop gives an empty string, which cannot be mistaken for a finished document, since that
// always holds at least its html tags.
QString gridHtmlDocument(const GridModel& grid, const QString& title, const std::atomic<bool>* stop) {
  try {
    return htmlDocument(grid, title, stop);
  } catch (const TExportStopped&) {
    return {};
  }
}

std::string exportGridToPdf(const GridModel& grid, const std::string& path, const QString& title,
                            const std::atomic<bool>* stop) {
  // unlessStopped encloses writeWholeFile because the stop is thrown from inside the writer.
  return unlessStopped([&] {
    return writeWholeFile(
        path,
        [&grid, &title, stop](QIODevice& f, std::string&) {
          QPdfWriter pdf(&f);
          pdf.setPageSize(QPageSize(QPageSize::A4));
          pdf.setTitle(title);
          QTextDocument doc;
          doc.setHtml(htmlDocument(grid, title, stop));
          // The last look at the flag before printing, which does not poll it.
          checkStop(stop);
          doc.print(&pdf);
          return true;
        },
        stop);
  });
}

// Takes the caller's rows as given, in their order, without testing visibility or adding captions
// or children. Two cells "a" and "b" give a, a tab, b and a line end.
std::string gridRowsText(const GridModel& grid, const std::vector<GridRow*>& rows) {
  const std::vector<int> columns = grid.visibleColumns();
  std::string text;
  for (const GridRow* row : rows) {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c) text += '\t';
      text += cellTextOf(row->value(columns[c]));
    }
    text += "\r\n";
  }
  return text;
}
