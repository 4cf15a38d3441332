#pragma once

// Exports of a grid's shown content (visible columns, shown rows with their
// shown child rows, expanded) to the file formats the grid windows offer:
// plain text, Excel, HTML, XML and PDF; the same content as an HTML document
// for printing, and rows as clipboard text. Cells are written as the grid
// shows them. No widgets (PDF is drawn with QtGui).

#include <QString>
#include <atomic>
#include <string>
#include <vector>

#include "platform/grid/GridModel.h"

// Each export returns the empty text on success, otherwise the reason.
// With `stop` (an export on a thread of its own that the user may cancel), a
// flag set before the file has its name ends the export soon after, the
// file under the path as it was, and the result is kWriteStoppedText
// (FileHelpers.h). Such an export only reads the grid: nothing may change it
// until the export has ended.

// Plain text: a line of column captions, then one line per row; every column
// is padded with blanks to its widest text, columns one blank apart, no
// separator; lines end with a carriage return and line feed.
std::string exportGridToText(const GridModel& grid, const std::string& path,
                             const std::atomic<bool>* stop = nullptr);
// An Excel workbook: one sheet, captions in the first row, numbers as
// numbers, other cells as text, spelled so that they read back as they are.
// A cell the workbook cannot hold (a text longer than 32767 characters)
// fails the export with its row and column.
std::string exportGridToExcel(const GridModel& grid, const std::string& path,
                              const std::atomic<bool>* stop = nullptr);
// An HTML page holding one table with a header row.
std::string exportGridToHtml(const GridModel& grid, const std::string& path,
                             const std::atomic<bool>* stop = nullptr);
// An XML document: <grid> with one <row> per row and one <cell> per column
// (attribute "column" the caption).
std::string exportGridToXml(const GridModel& grid, const std::string& path,
                            const std::atomic<bool>* stop = nullptr);
// A PDF document of the grid's table (A4, pages as needed).
std::string exportGridToPdf(const GridModel& grid, const std::string& path, const QString& title,
                            const std::atomic<bool>* stop = nullptr);

// The grid as an HTML document (a table with a header row), for printing;
// with `stop` set (as for the exports), an empty text.
QString gridHtmlDocument(const GridModel& grid, const QString& title,
                         const std::atomic<bool>* stop = nullptr);

// Rows as clipboard text: one line per row, cells of the visible columns
// separated by tabs, lines ending with a carriage return and line feed.
std::string gridRowsText(const GridModel& grid, const std::vector<GridRow*>& rows);
// Every shown row, in display order (children after their parent).
std::vector<GridRow*> shownGridRows(const GridModel& grid);
