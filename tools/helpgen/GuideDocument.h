#pragma once

// The user's guide as one document: the Markdown pages of a folder, read in
// the order of their file names, each page starting on a new sheet, with the
// pictures they name, written as a PDF file.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

class QTextDocument;

// The Markdown pages of the folder ("*.md"), sorted by file name.
QStringList guidePages(const QString& folder);

// The picture file names a page's Markdown text shows ("![...](name.png)").
QStringList pictureNames(const QString& markdown);

// The printed area of a sheet (A4 less margins of 20 mm) in the units the
// guide is laid out in (pixels at 96 per inch).
QSizeF guideSheetSize();

// The pages of the folder as one document laid out on sheets: each picture
// taken by picture(name) and drawn at most as wide as the text, each page
// starting on a new sheet, and no heading left at a sheet's foot without the
// text or picture that follows it (such a heading starts the next sheet).
// False, with the reason in error, when a page cannot be read or a picture
// cannot be taken.
bool buildGuideDocument(const QString& folder, const std::function<QImage(const QString&)>& picture,
                        QTextDocument& doc, QString& error);

// The headings of a document laid out on sheets whose following block starts
// on a later sheet.
QStringList headingsAtSheetFoot(QTextDocument& doc);

// Writes the pages of the folder as a PDF file (buildGuideDocument), with
// each sheet's number at its foot. False, with the reason in error, when a
// page cannot be read, a picture cannot be taken or the file cannot be
// written.
bool writeGuidePdf(const QString& folder, const QString& pdfFile,
                   const std::function<QImage(const QString&)>& picture, QString& error);
