#include "workspaces/mongodb/TMongoGridFSPage.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "access/bson/RegionalFormat.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"
#include "shell/core/ShellOpen.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/mongodb/MongoAdminPages.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/mongodb/core/MongoGridFS.h"

using namespace mongo_admin_detail;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The rows of a listing are made telling their progress every this many
// rows; a Cancel drops the rows made (nothing is asked of the server).
constexpr int kRowStep = 100;

enum Column { colName, colSize, colDate, colOpen, colOid };

QPushButton* button(QWidget* parent, QLayout* layout, const QString& caption, const char* name,
                    const QString& hint) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  layout->addWidget(b);
  return b;
}

// The progress of a file's transfer in the progress window: its chunks and
// bytes done; false once Cancel is pressed.
TGridFSProgress transferProgress(ProgressSession& session, const QString& what, const QString& file) {
  return [&session, what, file](int64_t done, int64_t total) {
    const auto chunks = [](int64_t bytes) { return (bytes + kGridFSChunkSize - 1) / kGridFSChunkSize; };
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    return session->showProgress(percent, what + " Progress :: " + QString::number(chunks(done)) + " of " +
                                              QString::number(chunks(total)) + " chunks (" +
                                              q(gridFSSizeText(done)) + " of " + q(gridFSSizeText(total)) +
                                              ") :: " + file);
  };
}

}  // namespace

TMongoGridFSPage::TMongoGridFSPage(TfrmMongoDBView& window) : w_(window) {
  setObjectName("mongoGridFSPage");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  lGridFSDatabase = new QLabel("GridFS Files", this);
  lGridFSDatabase->setObjectName("lGridFSDatabase");
  v->addWidget(lGridFSDatabase);
  auto* bar = new QHBoxLayout;
  bSaveFile = button(this, bar, "Save file", "bSaveFile", "Save file");
  bOpenFile = button(this, bar, "Open file", "bOpenFile", "Open file");
  bAddFile = button(this, bar, "Load file", "bAddFile", "Load file to GridFS");
  bDelFile = button(this, bar, "Delete Record", "bDelFile", "Remove selected file from GridFS");
  bar->addWidget(new QLabel("Search File By Name", this));
  eSearchGridFSFile = new QLineEdit(this);
  eSearchGridFSFile->setObjectName("eSearchGridFSFile");
  bar->addWidget(eSearchGridFSFile, 1);
  bFindFile = button(this, bar, "Find file", "bFindFile", "Find file");
  bFirstFile = pageTool(this, bar, QStyle::SP_MediaSkipBackward, "bFirstFile", "Go to first file");
  bPrevFile = pageTool(this, bar, QStyle::SP_MediaSeekBackward, "bPrevFile", "Go to previous file page");
  bNextFile = pageTool(this, bar, QStyle::SP_MediaSeekForward, "bNextFile", "Go to next file page");
  bLastFile = pageTool(this, bar, QStyle::SP_MediaSkipForward, "bLastFile", "Go to last file");
  bClearFilter = button(this, bar, "Clear filter", "bClearFilter", "Clear filter");
  bGridFSRefresh = button(this, bar, "Redo", "bGridFSRefresh", "Refresh GridFS files");
  v->addLayout(bar);
  tlGridFS = new QTreeWidget(this);
  tlGridFS->setObjectName("tlGridFS");
  tlGridFS->setHeaderLabels({"File Name", "File Size", "Upload Date", "Open File", "OID"});
  tlGridFS->setColumnHidden(colOid, true);
  tlGridFS->setRootIsDecorated(false);
  tlGridFS->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tlGridFS->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlGridFS->setColumnWidth(colName, 360);
  v->addWidget(tlGridFS, 1);
  fillToolPage(w_.tsGridFS, this);
  // The page's own close button is "Close GridFS".
  if (auto* close = w_.tsGridFS->findChild<QPushButton*>("bClosePage")) {
    close->setObjectName("bCancelGridFS");
    close->setText("Close GridFS");
    close->setToolTip("Close page");
  }

  chooseUploadFiles = [this] {
    return QFileDialog::getOpenFileNames(&w_, "Load File to GridFS", QString(), "All Files (*.*)");
  };
  chooseSavePath = [this](const QString& proposed) {
    return QFileDialog::getSaveFileName(&w_, "Save GridFS File", proposed, "All Files (*.*)");
  };

  connect(bGridFSRefresh, &QPushButton::clicked, this, [this] { bGridFSRefreshClick(); });
  connect(bFindFile, &QPushButton::clicked, this, &TMongoGridFSPage::bFindFileClick);
  connect(eSearchGridFSFile, &QLineEdit::returnPressed, this, &TMongoGridFSPage::bFindFileClick);
  connect(bClearFilter, &QPushButton::clicked, this, &TMongoGridFSPage::bClearFilterClick);
  connect(bFirstFile, &QToolButton::clicked, this, &TMongoGridFSPage::bFirstFileClick);
  connect(bPrevFile, &QToolButton::clicked, this, &TMongoGridFSPage::bPrevFileClick);
  connect(bNextFile, &QToolButton::clicked, this, &TMongoGridFSPage::bNextFileClick);
  connect(bLastFile, &QToolButton::clicked, this, &TMongoGridFSPage::bLastFileClick);
  connect(bAddFile, &QPushButton::clicked, this, &TMongoGridFSPage::bAddFileClick);
  connect(bOpenFile, &QPushButton::clicked, this, &TMongoGridFSPage::bOpenFileClick);
  connect(bSaveFile, &QPushButton::clicked, this, &TMongoGridFSPage::bSaveFileClick);
  connect(bDelFile, &QPushButton::clicked, this, &TMongoGridFSPage::bDelFileClick);
  connect(tlGridFS, &QTreeWidget::itemDoubleClicked, this, [this] { bOpenFileClick(); });
  connect(w_.bGridFS, &QPushButton::clicked, this, &TMongoGridFSPage::bGridFSClick);
  if (QAction* a = windowAction(w_, "Manage GridFS Files"))
    connect(a, &QAction::triggered, w_.bGridFS, &QPushButton::click);
}

bool TMongoGridFSPage::databaseSelected() {
  if (w_.cbMongoDB->currentIndex() >= 0) return true;
  messageError("MongoDB database is not selected.", &w_);
  return false;
}

void TMongoGridFSPage::bGridFSClick() {
  w_.showToolPage(w_.tsGridFS);
  bGridFSRefreshClick();
}

bool TMongoGridFSPage::bGridFSRefreshClick(Trigger trigger) {
  const bool fresh = trigger == Trigger::Fresh || trigger == Trigger::Again;
  if (!databaseSelected()) {
    if (fresh) {
      skipCount = 0;
      tlGridFS->clear();
    }
    tlGridFS->setProperty("Tag", skipCount);
    if (trigger == Trigger::Fresh) {
      listedDatabase.clear();
      lGridFSDatabase->setText("GridFS Files");
    }
    return true;
  }
  const std::string database = trigger == Trigger::Fresh ? selectedDatabase(w_) : listedDatabase;
  const int skip = fresh ? 0 : skipCount;
  std::string error;
  std::vector<TGridFSFileRow> rows;
  // The files are read, and their rows made, behind the progress window,
  // which counts them and takes Cancel: the last page of a large listing
  // reads every file left. The reading takes a Cancel after every file (and
  // shows its count every tenth). A cancelled listing leaves the page as it
  // was.
  std::optional<ProgressSession> session(std::in_place, &w_, &w_.frmMain());
  const auto percent = [](int64_t done, int64_t total) {
    return total > 0 ? static_cast<int>(done * 100 / total) : 100;
  };
  const auto status = [](const char* what, int64_t done, int64_t total) {
    return QString("%1 Progress :: %2 of %3 files").arg(what).arg(done).arg(total);
  };
  const auto showing = [&](const char* what, int64_t done, int64_t total) {
    return (*session)->showProgress(percent(done, total), status(what, done, total));
  };
  rows = listGridFSFiles(*w_.MongoDb->getDB(database), eSearchGridFSFile->text().toStdString(), skip,
                         static_cast<int64_t>(w_.seRowLimit->value()), trigger == Trigger::Last, error,
                         [&](int64_t done, int64_t total) {
                           return session->recordDone(done, done == total, percent(done, total),
                                                      status("List", done, total));
                         });
  if (session->cancelled()) return false;
  if (fresh) {
    skipCount = 0;
    tlGridFS->clear();
  }
  tlGridFS->setProperty("Tag", skipCount);
  if (trigger == Trigger::Fresh) {
    listedDatabase = database;
    lGridFSDatabase->setText(q("GridFS Files :: " + listedDatabase));
  }
  const int before = tlGridFS->topLevelItemCount();
  const int64_t count = static_cast<int64_t>(rows.size());
  for (int64_t i = 0; i < count; ++i) {
    // Rows appended to a listing go again on Cancel.
    if (!fresh && i % kRowStep == 0 && !showing("Row", i, count)) {
      while (tlGridFS->topLevelItemCount() > before) delete tlGridFS->topLevelItem(before);
      return false;
    }
    const TGridFSFileRow& row = rows[static_cast<size_t>(i)];
    auto* item = new QTreeWidgetItem(tlGridFS, {q(row.fileName), q(row.sizeText),
                                                row.uploadDate.isDateTime()
                                                    ? q(dateTimeToStr(row.uploadDate.asDouble()))
                                                    : QString(),
                                                QString(), q(row.oid)});
    auto* open = new QPushButton("Open File", tlGridFS);
    tlGridFS->setItemWidget(item, colOpen, open);
    connect(open, &QPushButton::clicked, this, [this, item] {
      tlGridFS->setCurrentItem(item);
      bOpenFileClick();
    });
  }
  session.reset();
  if (!error.empty()) messageError(q(error), &w_);
  return true;
}

void TMongoGridFSPage::bFindFileClick() {
  if (eSearchGridFSFile->text().trimmed().isEmpty()) {
    bClearFilterClick();
    return;
  }
  if (!databaseSelected()) return;
  bGridFSRefreshClick();
}

void TMongoGridFSPage::bClearFilterClick() {
  eSearchGridFSFile->clear();
  bGridFSRefreshClick();
}

void TMongoGridFSPage::focusRow(int row) {
  if (QTreeWidgetItem* item = tlGridFS->topLevelItem(row)) {
    tlGridFS->setCurrentItem(item);
    tlGridFS->scrollToItem(item);
  }
}

int TMongoGridFSPage::rowsInView() const {
  const int height = std::max(1, tlGridFS->sizeHintForRow(0));
  return std::max(1, tlGridFS->viewport()->height() / height);
}

void TMongoGridFSPage::bFirstFileClick() {
  if (tlGridFS->topLevelItemCount() > 0) focusRow(0);
}

void TMongoGridFSPage::bPrevFileClick() {
  if (tlGridFS->topLevelItemCount() == 0) return;
  const QModelIndex top = tlGridFS->indexAt(QPoint(1, 1));
  const int topRow = top.isValid() ? top.row() : 0;
  focusRow(std::max(0, topRow - rowsInView()));
}

void TMongoGridFSPage::bNextFileClick() {
  const int count = tlGridFS->topLevelItemCount();
  if (count == 0) return;
  const QModelIndex bottom = tlGridFS->indexAt(QPoint(1, tlGridFS->viewport()->height() - 2));
  const int bottomRow = bottom.isValid() ? bottom.row() : count - 1;
  const int target = bottomRow + rowsInView();
  if (target < count) {
    focusRow(target);
    return;
  }
  // A cancelled listing leaves the rows, the focus and the skip count as
  // they were.
  const int skipped = skipCount;
  skipCount = count;
  if (bGridFSRefreshClick(Trigger::NextPage))
    focusRow(count - 1);
  else
    skipCount = skipped;
}

void TMongoGridFSPage::bLastFileClick() {
  const int count = tlGridFS->topLevelItemCount();
  if (count == 0) return;
  const int skipped = skipCount;
  skipCount = count;
  if (bGridFSRefreshClick(Trigger::Last))
    focusRow(tlGridFS->topLevelItemCount() - 1);
  else
    skipCount = skipped;
}

void TMongoGridFSPage::bAddFileClick() {
  if (!databaseSelected()) return;
  // Nothing listed yet: the chosen database is listed first.
  if (listedDatabase.empty()) bGridFSRefreshClick();
  if (listedDatabase.empty()) return;
  const QStringList files = chooseUploadFiles();
  if (files.isEmpty()) return;
  const std::string database = listedDatabase;
  TMongoDB& db = *w_.MongoDb->getDB(database);
  QStringList errors;
  std::vector<std::pair<QString, std::string>> stored;  // each file and the ObjectId of its entry
  {
    // The files go up a chunk at a time behind the progress window, which
    // shows how far the file is and takes Cancel; each chunk's request
    // waits on the server as every request of the window does.
    ProgressSession session(&w_, &w_.frmMain());
    // The index's write is read back after a Cancel with waits of its own.
    if (tlGridFS->topLevelItemCount() == 0)
      if (std::string error = createGridFSChunkIndex(db, [this] { resumeServerWaits(&w_); }); !error.empty())
        errors << q(error);
    for (qsizetype i = 0; i < files.size(); ++i) {
      const QString& file = files[i];
      if (session.cancelled()) {
        errors << "The upload was cancelled before these files, which were not stored: " +
                      QStringList(files.mid(i)).join(", ");
        break;
      }
      TGridFSUploadSteps steps;
      steps.progress = transferProgress(
          session, "Upload",
          files.size() > 1 ? QString("file %1 of %2, %3").arg(i + 1).arg(files.size()).arg(file) : file);
      // The chunks of a cancelled upload are removed with waits of their
      // own.
      steps.beforeTidyUp = [this] { resumeServerWaits(&w_); };
      std::string id;
      const std::string error = uploadGridFSFile(*w_.MongoDb, database, file.toStdString(), &id, &steps);
      if (error.empty())
        stored.emplace_back(file, id);
      else
        errors << q(error);
    }
  }
  if (!stored.empty()) {
    // The server's md5 of each stored file, behind the progress window,
    // which counts the files and takes Cancel: the files are stored either
    // way, and those whose md5 was not recorded are named.
    ProgressSession session(&w_, &w_.frmMain());
    const qsizetype count = static_cast<qsizetype>(stored.size());
    for (qsizetype i = 0; i < count; ++i) {
      const QString& file = stored[static_cast<size_t>(i)].first;
      if (!session->showProgress(
              static_cast<int>(i * 100 / count),
              QString("MD5 Progress :: %1 of %2 files :: %3").arg(i + 1).arg(count).arg(file))) {
        QStringList unchecked;
        for (qsizetype j = i; j < count; ++j) unchecked << stored[static_cast<size_t>(j)].first;
        errors << "The md5 step was cancelled: these files are stored, but their md5 was not checked nor "
                  "recorded: " +
                      unchecked.join(", ");
        break;
      }
      // The md5's write is read back after a Cancel with waits of its own.
      if (std::string error =
              recordGridFSFileMD5(db, file.toStdString(), stored[static_cast<size_t>(i)].second,
                                  [this] { resumeServerWaits(&w_); });
          !error.empty())
        errors << q(error);
    }
  }
  // Told before the files are listed again: that listing may fail or be
  // cancelled, and what was stored is stored either way.
  if (errors.isEmpty())
    showMessage(TMessageKind::Information, "Files have been successfully saved to GridFS.", &w_);
  else
    messageError(errors.join("\r"), &w_);
  bGridFSRefreshClick(Trigger::Again);
}

void TMongoGridFSPage::bOpenFileClick() {
  QTreeWidgetItem* item = tlGridFS->currentItem();
  if (!item || !databaseSelected()) return;
  // The name comes from the database: no program runs it, and the user says
  // whether the desktop may open it.
  const std::string stored = item->text(colName).toStdString();
  const std::string local = gridFSLocalFileName(stored);
  if (const std::string refusal = gridFSOpenRefusal(local); !refusal.empty()) {
    messageError(q(refusal), &w_);
    return;
  }
  if (!showMessage(TMessageKind::Question, q(gridFSOpenQuestion(local)), &w_)) return;
  std::string written;
  std::string error;
  {
    ProgressSession session(&w_, &w_.frmMain());
    error = downloadGridFSFile(*w_.MongoDb, listedDatabase, stored, item->text(colOid).toStdString(),
                               std::nullopt, written, transferProgress(session, "Download", q(stored)));
  }
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  if (QString why; !shellOpenFile(q(written), why)) messageError(why, &w_);
}

void TMongoGridFSPage::bSaveFileClick() {
  QTreeWidgetItem* item = tlGridFS->currentItem();
  if (!item || !databaseSelected()) return;
  const std::string stored = item->text(colName).toStdString();
  const QString path = chooseSavePath(q(gridFSLocalFileName(stored)));
  if (path.isEmpty()) return;
  std::string written;
  std::string error;
  {
    ProgressSession session(&w_, &w_.frmMain());
    error = downloadGridFSFile(*w_.MongoDb, listedDatabase, stored, item->text(colOid).toStdString(),
                               path.toStdString(), written, transferProgress(session, "Download", q(stored)));
  }
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  if (showMessage(TMessageKind::Question,
                  "File has been successfully saved to " + path + "\r Would you like to open it?", &w_))
    if (QString why; !shellOpenFile(path, why)) messageError(why, &w_);
}

void TMongoGridFSPage::bDelFileClick() {
  if (tlGridFS->selectedItems().isEmpty()) return;
  if (!databaseSelected()) return;
  if (!showMessage(TMessageKind::Question, "Are you sure to remove the selected files from GridFS?", &w_)) return;
  // In list order, behind the progress window, which counts the files and
  // takes Cancel between them; a file whose removal fails keeps its row and
  // ends the run.
  QList<QTreeWidgetItem*> selected = tlGridFS->selectedItems();
  std::sort(selected.begin(), selected.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return tlGridFS->indexOfTopLevelItem(a) < tlGridFS->indexOfTopLevelItem(b);
  });
  QString error;
  {
    ProgressSession session(&w_, &w_.frmMain());
    const qsizetype count = selected.size();
    for (qsizetype i = 0; i < count; ++i) {
      QTreeWidgetItem* item = selected[i];
      if (!session->showProgress(static_cast<int>(i * 100 / count),
                                 QString("Delete Progress :: %1 of %2 files :: %3")
                                     .arg(i + 1)
                                     .arg(count)
                                     .arg(item->text(colName)))) {
        error = QString(
                    "The removal was cancelled: %1 of the %2 selected files were removed; the others stay "
                    "stored and listed.")
                    .arg(i)
                    .arg(count);
        break;
      }
      // A removal whose wait is cancelled is read back with waits of its
      // own.
      error = q(removeGridFSFile(*w_.MongoDb, listedDatabase, item->text(colOid).toStdString(),
                                 [this] { resumeServerWaits(&w_); }));
      if (!error.isEmpty()) break;
      if (tlGridFS->currentItem() == item) tlGridFS->setCurrentItem(nullptr);
      delete item;
    }
  }
  if (!error.isEmpty()) messageError(error, &w_);
}
