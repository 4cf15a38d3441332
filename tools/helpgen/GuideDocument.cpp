#include "GuideDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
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

// Draws every picture at most as wide as the text, keeping its proportions.
// Printing lays the document out in points.
void fitPictures(QTextDocument& doc) {
  const double maxWidth =
      guidePageLayout().paintRect(QPageLayout::Point).width() - 2 * doc.documentMargin();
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

bool writeGuidePdf(const QString& folder, const QString& pdfFile,
                   const std::function<QImage(const QString&)>& picture, QString& error) {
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

  QTextDocument doc;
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
  fitPictures(doc);
  breakBeforePages(doc);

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
    doc.print(&writer);
  }
  if (!out.commit()) {
    error = "Cannot write " + pdfFile + ": " + out.errorString();
    return false;
  }
  return true;
}
