// The user's guide as the build writes it: the file F1 opens, and every
// window its pages picture still opening on the offscreen platform.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <vector>

#include "GuideDocument.h"
#include "GuidePictures.h"
#include "shell/core/ShellEnv.h"
#include "shell/core/ShellOpen.h"
#include "shell/forms/HelpCommands.h"
#include "shell/forms/MessageDialogs.h"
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

TEST(GuidePages, PictureNamesOfAPage) {
  EXPECT_EQ(pictureNames("# T\n![The main window](main.png)\ntext ![a](b.png) and ![a](main.png)\n[link](x.png)"),
            (QStringList{"main.png", "b.png"}));
}

}  // namespace
