#pragma once

// The user's guide as one document: the Markdown pages of a folder, read in
// the order of their file names, each page starting on a new sheet, with the
// pictures they name, written as a PDF file.

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

// The Markdown pages of the folder ("*.md"), sorted by file name.
QStringList guidePages(const QString& folder);

// The picture file names a page's Markdown text shows ("![...](name.png)").
QStringList pictureNames(const QString& markdown);

// Writes the pages of the folder as a PDF file, each picture taken by
// picture(name). False, with the reason in error, when a page cannot be
// read, a picture cannot be taken or the file cannot be written.
bool writeGuidePdf(const QString& folder, const QString& pdfFile,
                   const std::function<QImage(const QString&)>& picture, QString& error);
