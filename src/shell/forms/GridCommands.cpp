#include "shell/forms/GridCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridExport.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PageSetup.h"

void copyGridRows(const GridModel& grid, const std::vector<GridRow*>& rows) {
  QApplication::clipboard()->setText(QString::fromStdString(gridRowsText(grid, rows)));
}

void printGrid(QWidget* owner, const GridModel& grid, const QString& title) {
  if (grid.rowCount() == 0) return;
  QPrinter printer;
  applyPageSetup(printer);
  QPrintDialog dialog(&printer, owner);
  if (dialog.exec() != QDialog::Accepted) return;
  QTextDocument doc;
  doc.setHtml(gridHtmlDocument(grid, title));
  doc.print(&printer);
}

void previewGrid(QWidget* owner, const GridModel& grid, const QString& title) {
  if (grid.rowCount() == 0) return;
  QPrinter printer;
  applyPageSetup(printer);
  QPrintPreviewDialog preview(&printer, owner);
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, owner, [&grid, title](QPrinter* printer) {
    QTextDocument doc;
    doc.setHtml(gridHtmlDocument(grid, title));
    doc.print(printer);
  });
  preview.exec();
}

void exportGridFile(QWidget* owner, const GridModel& grid, TGridFileFormat format, const QString& title,
                    bool replaceExtension) {
  if (grid.rowCount() == 0) return;
  struct Kind {
    const char* suffix;
    const char* filter;
  };
  static const Kind kinds[] = {{"txt", "Text Files (*.txt);;All Files (*.*)"},
                               {"xlsx", "Excel Files (*.xlsx);;All Files (*.*)"},
                               {"html", "HTML Files (*.html);;All Files (*.*)"},
                               {"xml", "XML Files (*.xml);;All Files (*.*)"},
                               {"pdf", "PDF Files (*.pdf);;All Files (*.*)"}};
  const Kind& kind = kinds[static_cast<int>(format)];
  TFileChoice choice;
  choice.save = true;
  choice.title = "Save Data";
  choice.filter = kind.filter;
  choice.defaultSuffix = kind.suffix;
  QString path = JsonFormHooks::chooseFile(owner, choice);
  if (path.isEmpty()) return;
  if (replaceExtension) {
    const QFileInfo info(path);
    path = info.dir().filePath(info.completeBaseName() + "." + kind.suffix);
  }
  const std::string file = path.toStdString();
  std::string error;
  switch (format) {
    case TGridFileFormat::Text: error = exportGridToText(grid, file); break;
    case TGridFileFormat::Excel: error = exportGridToExcel(grid, file); break;
    case TGridFileFormat::Html: error = exportGridToHtml(grid, file); break;
    case TGridFileFormat::Xml: error = exportGridToXml(grid, file); break;
    case TGridFileFormat::Pdf: error = exportGridToPdf(grid, file, title); break;
  }
  // The file is written whole or not at all: a failed export leaves it as it was.
  tellExportNotEnded(error, false, file, owner);
}

std::pair<int, int> shownRowRange(const GridView& view, int rows) {
  const QModelIndex top = view.indexAt(QPoint(1, 1));
  const QModelIndex bottom = view.indexAt(QPoint(1, view.viewport()->height() - 2));
  return {top.isValid() ? top.row() : 0, bottom.isValid() ? bottom.row() : rows - 1};
}
