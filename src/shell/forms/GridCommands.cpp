#include "shell/forms/GridCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <atomic>
#include <memory>

namespace {

const char* const kExportingGridText = "Exporting the grid...";
const char* const kPrintingGridText = "Printing the grid...";

}  // namespace

#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridExport.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PageSetup.h"
#include "shell/forms/ServerWait.h"

void copyGridRows(const GridModel& grid, const std::vector<GridRow*>& rows) {
  QApplication::clipboard()->setText(QString::fromStdString(gridRowsText(grid, rows)));
}

void printGrid(QWidget* owner, const GridModel& grid, const QString& title) {
  if (grid.rowCount() == 0) return;
  QPrinter printer;
  applyPageSetup(printer);
  QPrintDialog dialog(&printer, owner);
  if (dialog.exec() != QDialog::Accepted) return;
  // Many rows take a moment to lay out and print: that runs off the
  // user-interface thread, with progress and Cancel after a moment, while
  // the window that owns the grid is disabled. Cancel before the pages are
  // printed prints nothing; the wait lasts until the grid is no longer read
  // (and pages begun are printed).
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const GridModel* shown = &grid;
  QPrinter* target = &printer;
  waitForServer(
      owner, kPrintingGridText,
      [shown, title, target, stop] {
        QTextDocument doc;
        doc.setHtml(gridHtmlDocument(*shown, title, stop.get()));
        if (!*stop) doc.print(target);
      },
      [stop] { *stop = true; });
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
  // Many rows take a moment to export: the export runs off the
  // user-interface thread, with progress and Cancel after a moment, while
  // the window that owns the grid is disabled (nothing changes the grid).
  // Cancel stops it, and the wait lasts until it has stopped reading the
  // grid.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto error = std::make_shared<std::string>();
  auto ran = std::make_shared<bool>(false);
  const GridModel* shown = &grid;
  const bool ended = waitForServer(
      owner, kExportingGridText,
      [shown, format, file, title, stop, error, ran] {
        *ran = true;
        const std::atomic<bool>* flag = stop.get();
        switch (format) {
          case TGridFileFormat::Text:
            *error = exportGridToText(*shown, file, flag);
            break;
          case TGridFileFormat::Excel:
            *error = exportGridToExcel(*shown, file, flag);
            break;
          case TGridFileFormat::Html:
            *error = exportGridToHtml(*shown, file, flag);
            break;
          case TGridFileFormat::Xml:
            *error = exportGridToXml(*shown, file, flag);
            break;
          case TGridFileFormat::Pdf:
            *error = exportGridToPdf(*shown, file, title, flag);
            break;
        }
      },
      [stop] { *stop = true; });
  // The export has ended either way: what it says is what it did (an
  // export that ended whole just before Cancel took effect wrote its file;
  // one that a Cancel before it kept from running wrote nothing).
  const bool stopped = !ended && (!*ran || *error == kWriteStoppedText);
  // The file is written whole or not at all: a failed or cancelled export
  // leaves it as it was. One that had given the file its name before Cancel
  // took effect says so: the user who pressed Cancel would take it for the
  // file as it was.
  if (tellExportNotEnded(stopped ? std::string() : *error, stopped, file, owner)) return;
  if (!ended)
    showMessage(TMessageKind::Information,
                "The grid was exported to " + path + ": the export had ended before Cancel took effect.",
                owner);
}

std::pair<int, int> shownRowRange(const GridView& view, int rows) {
  const QModelIndex top = view.indexAt(QPoint(1, 1));
  const QModelIndex bottom = view.indexAt(QPoint(1, view.viewport()->height() - 2));
  return {top.isValid() ? top.row() : 0, bottom.isValid() ? bottom.row() : rows - 1};
}
