#include "GuideDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextImageFormat>
#include <QUrl>

namespace {

// A4 sheets with margins of 20 mm.
QPageLayout guidePageLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                     QPageLayout::Millimeter);
}

QString readPage(const QString& file, QString& error) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    error = "Cannot read the page " + file + ": " + in.errorString();
    return {};
  }
  return QString::fromUtf8(in.readAll());
}

// The units the guide is laid out in: pixels at 96 per inch.
constexpr double kLayoutDpi = 96.0;
// Room at a sheet's foot for its number.
constexpr double kFooterRoom = 24.0;

// Draws every picture at most as wide as the text, keeping its proportions.
void fitPictures(QTextDocument& doc) {
  const double maxWidth = guideSheetSize().width() - 2 * doc.documentMargin();
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat format = fragment.charFormat().toImageFormat();
      const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
      if (image.isNull()) continue;
      const double width = std::min<double>(image.width(), maxWidth);
      format.setWidth(width);
      format.setHeight(width * image.height() / image.width());
      QTextCursor cursor(&doc);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(format);
    }
  }
}

// Every page after the first begins on a new sheet.
void breakBeforePages(QTextDocument& doc) {
  bool first = true;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() != 1) continue;
    if (first) {
      first = false;
      continue;
    }
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).setBlockFormat(format);
  }
}

// The sheet (from 0) the first line of a laid-out block stands on.
int sheetOf(QTextDocument& doc, const QTextBlock& block) {
  double top = doc.documentLayout()->blockBoundingRect(block).top();
  if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
    top += layout->lineAt(0).y();
  return static_cast<int>(top / doc.pageSize().height());
}

// The block after a heading that carries content (empty blocks left out).
QTextBlock contentAfter(const QTextBlock& heading) {
  QTextBlock next = heading.next();
  while (next.isValid() && next.text().trimmed().isEmpty() && next.length() <= 1) next = next.next();
  return next;
}

// A heading whose following block starts on a later sheet starts that sheet
// itself, in document order (each move lays out what follows again).
void keepHeadingsWithText(QTextDocument& doc) {
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() == 0) continue;
    const QTextBlock next = contentAfter(block);
    if (!next.isValid() || sheetOf(doc, next) == sheetOf(doc, block)) continue;
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).setBlockFormat(format);
  }
}

}  // namespace

QStringList guidePages(const QString& folder) {
  QStringList pages;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({"*.md"}, QDir::Files, QDir::Name)) pages << dir.filePath(name);
  return pages;
}

QStringList pictureNames(const QString& markdown) {
  static const QRegularExpression image(R"(!\[[^\]]*\]\(([^)\s]+)\))");
  QStringList names;
  for (auto it = image.globalMatch(markdown); it.hasNext();) {
    const QString name = it.next().captured(1);
    if (!names.contains(name)) names << name;
  }
  return names;
}

QSizeF guideSheetSize() {
  const QRectF area = guidePageLayout().paintRect(QPageLayout::Inch);
  return {area.width() * kLayoutDpi, area.height() * kLayoutDpi};
}

bool buildGuideDocument(const QString& folder, const std::function<QImage(const QString&)>& picture,
                        QTextDocument& doc, QString& error) {
  const QStringList pages = guidePages(folder);
  if (pages.isEmpty()) {
    error = "No pages (*.md) in " + folder;
    return false;
  }
  QString markdown;
  for (const QString& page : pages) {
    const QString text = readPage(page, error);
    if (!error.isEmpty()) return false;
    markdown += text + "\n\n";
  }

  doc.setDefaultFont(QFont("DejaVu Sans", 10));
  doc.setMarkdown(markdown);  // (clears the resources: the pictures come after)
  for (const QString& name : pictureNames(markdown)) {
    const QImage image = picture(name);
    if (image.isNull()) {
      error = "The picture " + name + " could not be taken.";
      return false;
    }
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
  }
  // Laid out on sheets, with room for the sheet's number at the foot.
  doc.setPageSize(guideSheetSize());
  QTextFrameFormat frame = doc.rootFrame()->frameFormat();
  frame.setBottomMargin(doc.documentMargin() + kFooterRoom);
  doc.rootFrame()->setFrameFormat(frame);
  fitPictures(doc);
  breakBeforePages(doc);
  keepHeadingsWithText(doc);
  return true;
}

QStringList headingsAtSheetFoot(QTextDocument& doc) {
  QStringList out;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() == 0) continue;
    const QTextBlock next = contentAfter(block);
    if (next.isValid() && sheetOf(doc, next) != sheetOf(doc, block)) out << block.text();
  }
  return out;
}

bool writeGuidePdf(const QString& folder, const QString& pdfFile,
                   const std::function<QImage(const QString&)>& picture, QString& error) {
  QTextDocument doc;
  if (!buildGuideDocument(folder, picture, doc, error)) return false;

  // Written beside the old file and put in its place only when complete.
  QDir().mkpath(QFileInfo(pdfFile).absolutePath());
  QSaveFile out(pdfFile);
  if (!out.open(QIODevice::WriteOnly)) {
    error = "Cannot write " + pdfFile + ": " + out.errorString();
    return false;
  }
  {
    QPdfWriter writer(&out);
    writer.setTitle("RudoriverAdivevaz User's Guide");
    writer.setCreator("RudoriverAdivevaz");
    writer.setPageLayout(guidePageLayout());
    // Sheet by sheet, as laid out, each with its number at its foot.
    const QSizeF sheet = doc.pageSize();
    QPainter painter(&writer);
    const double scale = writer.logicalDpiX() / kLayoutDpi;
    painter.scale(scale, scale);
    for (int i = 0; i < doc.pageCount(); ++i) {
      if (i > 0) writer.newPage();
      const QRectF shown(0, i * sheet.height(), sheet.width(), sheet.height());
      painter.save();
      painter.translate(0, -shown.top());
      painter.setClipRect(shown);
      QAbstractTextDocumentLayout::PaintContext context;
      context.clip = shown;
      context.palette.setColor(QPalette::Text, Qt::black);  // paper, whatever the desktop's colours
      doc.documentLayout()->draw(&painter, context);
      painter.restore();
      painter.setFont(doc.defaultFont());
      painter.setPen(Qt::black);
      painter.drawText(QRectF(0, sheet.height() - kFooterRoom, sheet.width(), kFooterRoom),
                       Qt::AlignRight | Qt::AlignBottom, QString::number(i + 1));
    }
  }
  if (!out.commit()) {
    error = "Cannot write " + pdfFile + ": " + out.errorString();
    return false;
  }
  return true;
}
