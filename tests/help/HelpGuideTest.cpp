// The user's guide as the build writes it: the file F1 opens, and every
// window its pages picture still opening on the offscreen platform.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <vector>

#include "GuideDocument.h"
#include "GuidePictures.h"
#include "projects/forms/TProjectOpener.h"
#include "shell/core/Settings.h"
#include "shell/core/ShellEnv.h"
#include "shell/core/ShellOpen.h"
#include "shell/forms/HelpCommands.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/TfrmConnList.h"
#include "shell/forms/TfrmMain.h"

namespace {

QString guideFolder() { return QDir(qEnvironmentVariable("RUDO_SOURCE_DIR")).filePath("Help/guide"); }

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class HelpGuide : public ShellEnv {
 protected:
  void SetUp() override {
    ShellEnv::SetUp();
    setMessageHandler([this](TMessageKind, const QString& text) {
      messages << text;
      return false;
    });
    previous = setShellOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    setShellOpener(std::move(previous));
    setMessageHandler({});
    ShellEnv::TearDown();
  }

  QStringList messages;
  std::vector<QUrl> opened;
  TShellOpener previous;
};

TEST_F(HelpGuide, F1OpensTheGeneratedGuide) {
  TfrmMain frm;
  ASSERT_NE(frm.actHelp, nullptr);
  EXPECT_EQ(frm.actHelp->shortcut(), QKeySequence(Qt::Key_F1));

  // The program's own folder: what F1 does in the built program.
  openHelpFile(RUDO_PROGRAM_DIR, &frm);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  ASSERT_EQ(opened.size(), 1u);
  const QString path = opened[0].toLocalFile();
  EXPECT_EQ(QFileInfo(path).absoluteFilePath(),
            QFileInfo(QDir(RUDO_PROGRAM_DIR).filePath("Help/help_couchbase.pdf")).absoluteFilePath());

  const QByteArray pdf = fileBytes(path);
  ASSERT_TRUE(pdf.startsWith("%PDF-"));
  const qsizetype pages = QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page[^s]"));
  EXPECT_GE(pages, 5);

  // Written after every page it is made of: a changed page builds it again.
  const QDateTime written = QFileInfo(path).lastModified();
  for (const QString& page : guidePages(guideFolder()))
    EXPECT_LE(QFileInfo(page).lastModified(), written) << page.toStdString();
}

TEST_F(HelpGuide, EveryPicturedWindowStillOpens) {
  const QStringList pages = guidePages(guideFolder());
  ASSERT_FALSE(pages.isEmpty());
  QStringList names;
  for (const QString& page : pages) names << pictureNames(QString::fromUtf8(fileBytes(page)));
  names.removeDuplicates();
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const TGuidePicture* picture = findGuidePicture(name);
    ASSERT_NE(picture, nullptr) << "a page shows a picture the build cannot take";
    const QImage image = takeGuidePicture(*picture);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 300);
    EXPECT_GE(image.height(), 200);
  }
}

// The guide's pictures of the main window and the connection list show them
// at work: the list has rows, the main window holds windows in its tabs.
TEST_F(HelpGuide, TheMainWindowAndConnectionListPicturesShowRows) {
  setDefaultSettings();
  installProjectOpener();
  for (const char* name : {"main.png", "connlist.png"}) {
    SCOPED_TRACE(name);
    const TGuidePicture* picture = findGuidePicture(name);
    ASSERT_NE(picture, nullptr);
    TfrmMain frm;
    frm.resize(1100, 720);
    frm.show();
    EXPECT_FALSE(picture->take(frm).isNull());
    const TfrmConnList* list = TfrmConnList::openWindow(frm);
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->list->rowCount(), 3);
    EXPECT_GE(list->focusedRow(), 0);
    if (QString(name) == "main.png") {
      EXPECT_GE(frm.mdiArea->subWindowList().size(), 2);
    }
    frm.mdiArea->closeAllSubWindows();
  }
}

// No heading of the guide stands alone at the foot of a sheet, its text or
// picture on the next.
TEST_F(HelpGuide, NoHeadingOfTheGuideEndsASheet) {
  QTextDocument doc;
  QString error;
  ASSERT_TRUE(buildGuideDocument(
      guideFolder(),
      [](const QString& name) {
        const TGuidePicture* picture = findGuidePicture(name);
        return picture ? takeGuidePicture(*picture) : QImage();
      },
      doc, error))
      << error.toStdString();
  EXPECT_GE(doc.pageCount(), 7);  // a sheet at least for each page
  EXPECT_EQ(headingsAtSheetFoot(doc), QStringList());
}

// A heading that would end a sheet starts the next one, before its picture
// or its text, wherever the text before it leaves it; the other headings stay
// where they fall.
TEST(GuideLayout, AHeadingThatWouldEndASheetStartsTheNext) {
  const double sheet = guideSheetSize().height();
  for (int lines = 20; lines <= 70; lines += 5) {
    SCOPED_TRACE(lines);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString page = "# Title\n\n";
    for (int i = 0; i < lines; ++i) page += "A line of text number " + QString::number(i) + ".\n\n";
    page += "## The picture\n\n![A picture](tall.png)\n\n## The text\n\nThe closing words.\n";
    QFile file(QDir(folder.path()).filePath("01-page.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page.toUtf8());
    file.close();
    QTextDocument doc;
    QString error;
    ASSERT_TRUE(buildGuideDocument(
        folder.path(),
        [](const QString&) {
          QImage image(400, 500, QImage::Format_RGB32);
          image.fill(Qt::gray);
          return image;
        },
        doc, error))
        << error.toStdString();
    EXPECT_EQ(headingsAtSheetFoot(doc), QStringList());
    // Pictures never pass the text's width, and the sheets are the sheet size.
    EXPECT_EQ(doc.pageSize(), guideSheetSize());
    EXPECT_GE(doc.pageCount(), 1);
    EXPECT_LE(doc.size().height(), doc.pageCount() * sheet + 1);
  }
}

TEST(GuidePages, PictureNamesOfAPage) {
  EXPECT_EQ(pictureNames("# T\n![The main window](main.png)\ntext ![a](b.png) and ![a](main.png)\n[link](x.png)"),
            (QStringList{"main.png", "b.png"}));
}

}  // namespace
