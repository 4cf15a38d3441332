#pragma once

// The grid commands every grid window offers the same way: copy rows to the
// clipboard, print (with the print dialog) and print preview, and the file
// exports (text, Excel, HTML, XML, PDF) after a save dialog. Each acts only
// when the grid shows rows; an export that fails shows its reason.

#include <QString>
#include <utility>
#include <vector>

class GridModel;
class GridRow;
class GridView;
class QWidget;

enum class TGridFileFormat { Text, Excel, Html, Xml, Pdf };

void copyGridRows(const GridModel& grid, const std::vector<GridRow*>& rows);
void printGrid(QWidget* owner, const GridModel& grid, const QString& title);
void previewGrid(QWidget* owner, const GridModel& grid, const QString& title);
// With replaceExtension the chosen file name takes the format's extension in
// place of its own (the workspace windows' exports).
void exportGridFile(QWidget* owner, const GridModel& grid, TGridFileFormat format, const QString& title,
                    bool replaceExtension = false);

// The first and last row the view shows; where its top or bottom edge shows
// no row, the list's first or last row (the paging commands step from them).
std::pair<int, int> shownRowRange(const GridView& view, int rows);
