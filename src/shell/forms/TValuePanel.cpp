#include "shell/forms/TValuePanel.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSizeGrip>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"
#include "shell/core/DataFolder.h"
#include "shell/core/FileHelpers.h"
#include "shell/forms/FileTypeBox.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TextPageDocument.h"

using forms_detail::fillPage;
using forms_detail::WaitCursor;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

const char* const kSavingValueText = "Saving the value to the file...";
const char* const kLoadingFileText = "Loading the file...";
const char* const kReadingValueText = "Reading the value...";
const char* const kWritingValueText = "Writing the value to a file...";
const char* const kFormattingJsonText = "Formatting the JSON value...";
// A value's text from this many bytes on is read off the user-interface
// thread.
constexpr size_t kLargeValue = size_t(1) << 20;

constexpr int kDesignWidth = 420;
constexpr int kDesignHeight = 300;

}  // namespace

TValuePanel::TValuePanel(TValuePanelKind kind, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), FKind(kind) {
  setObjectName("panelBlob");
  setSizeGripEnabled(false);
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(2, 2, 2, 2);

  pcBlob = new QTabWidget(this);
  pcBlob->setObjectName("pcBlob");
  tsImage = new QWidget;
  tsImage->setObjectName("tsImage");
  imgBlob = new QLabel;
  imgBlob->setObjectName("imgBlob");
  imgBlob->setAlignment(Qt::AlignCenter);
  auto* scroll = new QScrollArea;
  scroll->setWidget(imgBlob);
  scroll->setWidgetResizable(true);
  fillPage(tsImage, scroll);
  pcBlob->addTab(tsImage, "Image");

  tsDataValue = new QWidget;
  tsDataValue->setObjectName("tsDataValue");
  memoBlob = new QPlainTextEdit;
  memoBlob->setObjectName("memoBlob");
  memoBlob->setLineWrapMode(QPlainTextEdit::NoWrap);
  fillPage(tsDataValue, memoBlob);
  pcBlob->addTab(tsDataValue, "Data value");

  tsBinaryData = new QWidget;
  tsBinaryData->setObjectName("tsBinaryData");
  auto* binaryLayout = new QVBoxLayout(tsBinaryData);
  binaryLayout->addWidget(new QLabel("Binary Data Type"));
  auto* typeRow = new QHBoxLayout;
  cbBinaryType = new QComboBox;
  cbBinaryType->setObjectName("cbBinaryType");
  cbBinaryType->installEventFilter(this);
  bOpenBinary = new QPushButton("Open");
  bOpenBinary->setObjectName("bOpenBinary");
  typeRow->addWidget(cbBinaryType, 1);
  typeRow->addWidget(bOpenBinary);
  binaryLayout->addLayout(typeRow);
  binaryLayout->addStretch(1);
  pcBlob->addTab(tsBinaryData, "Binary Data");
  frame->addWidget(pcBlob, 1);

  auto* buttons = new QHBoxLayout;
  bLoadBlob = new QPushButton("Load");
  bClearBlob = new QPushButton("Clear");
  bSaveBlob = new QPushButton("Save");
  bEditJson = new QPushButton("Edit JSON");
  bEditJson->setToolTip("View/modify JSON value");
  bFormatJson = new QPushButton("Format JSON");
  bFormatJson->setToolTip("Format JSON Document");
  bClosePanel = new QToolButton;
  bClosePanel->setText("Close");
  bClosePanel->setToolTip("Close");
  for (QPushButton* b : {bLoadBlob, bClearBlob, bSaveBlob, bEditJson, bFormatJson}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  buttons->addWidget(bClosePanel);
  buttons->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
  frame->addLayout(buttons);
  bEditJson->setVisible(kind == TValuePanelKind::Editor);
  bFormatJson->setVisible(kind == TValuePanelKind::Editor);

  loadFileTypes(cbBinaryType);
  cbBinaryType->setCurrentIndex(-1);
  resize(kDesignWidth, kDesignHeight);
  panelBlobWidth = kDesignWidth;
  panelBlobHeight = kDesignHeight;

  connect(bLoadBlob, &QPushButton::clicked, this, &TValuePanel::bLoadBlobClick);
  connect(bClearBlob, &QPushButton::clicked, this, &TValuePanel::bClearBlobClick);
  connect(bSaveBlob, &QPushButton::clicked, this, &TValuePanel::bSaveBlobClick);
  connect(bOpenBinary, &QPushButton::clicked, this, &TValuePanel::bOpenBinaryClick);
  connect(bFormatJson, &QPushButton::clicked, this, &TValuePanel::bFormatJsonClick);
  connect(bEditJson, &QPushButton::clicked, this, &TValuePanel::bEditJsonClick);
  connect(bClosePanel, &QToolButton::clicked, this, &QDialog::accept);
  // Enter in the binary page's type list opens the value; the editors of the
  // other pages take Enter themselves.
  forms_detail::setPopupAction(this, bOpenBinary);
  connect(memoBlob, &QPlainTextEdit::textChanged, this, [this] {
    if (!FFilling) FChanged = true;
  });
}

TValuePanel::~TValuePanel() = default;

TValuePage TValuePanel::activePage() const { return static_cast<TValuePage>(pcBlob->currentIndex()); }

bool TValuePanel::pageShown(TValuePage page) const { return pcBlob->isTabVisible(static_cast<int>(page)); }

QString TValuePanel::text() const { return typedText(memoBlob); }

void TValuePanel::replaceText(const QString& text, bool markChanged) {
  const bool was = FChanged;
  FLargeText = putPageText(*memoBlob, text, this, FLargeText);
  FChanged = markChanged || was;
}

void TValuePanel::replaceText(std::unique_ptr<QTextDocument> page, bool markChanged) {
  const bool was = FChanged;
  FLargeText = putTextPageDocument(*memoBlob, std::move(page), this, FLargeText);
  FChanged = markChanged || was;
}

bool TValuePanel::isLargeValue(size_t bytes) { return bytes >= kLargeValue; }

bool TValuePanel::runLargeStep(const QString& status, const std::function<void()>& work) {
  return waitForServer(isVisible() ? static_cast<QWidget*>(this) : parentWidget(), status, work);
}

void TValuePanel::setPageShown(TValuePage page, bool shown) { pcBlob->setTabVisible(static_cast<int>(page), shown); }

void TValuePanel::setActivePage(TValuePage page) { pcBlob->setCurrentIndex(static_cast<int>(page)); }

void TValuePanel::showPicture() {
  if (FPicture.isEmpty())
    imgBlob->clear();
  else
    imgBlob->setPixmap(QPixmap::fromImage(FPicture.image()));
}

Variant TValuePanel::cellValue() const {
  if (!FGrid || !FRow || FColumn < 0) return Variant::Null();
  return FRow->value(FColumn);
}

void TValuePanel::applyState(const TValuePanelState& state, std::unique_ptr<QTextDocument> page) {
  FFilling = true;
  for (TValuePage p : {TValuePage::Image, TValuePage::DataValue, TValuePage::BinaryData})
    setPageShown(p, state.pageVisible[static_cast<int>(p)]);
  setActivePage(state.activePage);
  FPicture = state.picture;
  showPicture();
  if (page)
    FLargeText = putTextPageDocument(*memoBlob, std::move(page), this, FLargeText);
  else
    FLargeText = putPageText(*memoBlob, qs(state.text), this, FLargeText);
  FStoredText = state.storedText;
  FFilledText = state.text;
  FShownText = typedText(memoBlob).toStdString();
  FBytesEncoding = state.bytesEncoding;
  memoBlob->setReadOnly(state.textReadOnly);
  bLoadBlob->setEnabled(state.loadEnabled);
  bClearBlob->setEnabled(state.loadEnabled);
  FFilling = false;
}

bool TValuePanel::popupInit(GridModel* grid, GridRow* row, int column) {
  WaitCursor hourglass;
  resize(panelBlobWidth, panelBlobHeight);
  FGrid = grid;
  FRow = row;
  FColumn = column;
  FFilling = true;
  FPicture.clear();
  showPicture();
  memoBlob->clear();
  FStoredText.clear();
  FFilledText.clear();
  FShownText.clear();
  FBytesEncoding.reset();
  FFilling = false;
  bEditJson->setEnabled(false);
  if (grid && row && column >= 0 && column < grid->columnCount()) {
    const bool editable = !editAllowed || editAllowed();
    const bool readOnly = grid->column(column).readOnly || !editable;
    TValuePanelState state;
    std::unique_ptr<QTextDocument> page;
    const Variant& value = row->value(column);
    if (!value.isText() || value.text().size() < kLargeValue) {
      state = valuePanelState(value, readOnly);
    } else {
      // Reading a large value (its bytes, a picture, a text) and laying out
      // its text take a moment per megabyte: that runs off the
      // user-interface thread, on a copy of the value.
      struct TRead {
        TValuePanelState state;
        std::unique_ptr<QTextDocument> page;
      };
      auto read = std::make_shared<TRead>();
      QWidget* waiting = isVisible() ? static_cast<QWidget*>(this) : parentWidget();
      if (!waitForServer(waiting, kReadingValueText,
                         [read, value, readOnly, look = TTextPageLook(*memoBlob)] {
                           read->state = valuePanelState(value, readOnly);
                           read->page = look.make(qs(read->state.text));
                         })) {
        FRow = nullptr;
        FColumn = -1;
        FChanged = false;
        return false;
      }
      state = std::move(read->state);
      page = std::move(read->page);
    }
    if (FKind == TValuePanelKind::Editor)
      state.textReadOnly = readOnly || (binaryReadOnly && state.activePage == TValuePage::BinaryData);
    applyState(state, std::move(page));
    // "Edit JSON" and "Format JSON" change the text: never that of a cell
    // that cannot take it (a read-only column, a key).
    bEditJson->setEnabled(!readOnly && (state.jsonText || memoBlob->toPlainText().isEmpty()));
    bFormatJson->setEnabled(!readOnly);
    bSaveBlob->setEnabled(editable);
  } else {
    FRow = nullptr;
    FColumn = -1;
  }
  FChanged = false;
  return true;
}

void TValuePanel::popupClose() {
  panelBlobWidth = width();
  panelBlobHeight = height();
  if (!FGrid || !FRow || FColumn < 0) return;
  if (FChanged) writeBack();
  FFilling = true;
  memoBlob->clear();
  FFilling = false;
}

void TValuePanel::writeBack(const std::optional<Variant>& made) {
  if (!FGrid || !FRow || FColumn < 0) return;
  const Variant value = made ? *made
                        : activePage() == TValuePage::Image
                            ? valuePanelResult(activePage(), FPicture, {})
                            : valuePanelEditedValue(FStoredText, FFilledText, FShownText,
                                                    typedText(memoBlob).toStdString(), FBytesEncoding);
  const QModelIndex index = FGrid->indexOf(FRow, FColumn);
  if (index.isValid())
    FGrid->setData(index, QVariant::fromValue(value), GridModel::CellValueRole);
  else
    FGrid->setValue(FRow, FColumn, value);
  FChanged = false;
  emit valueWritten(FRow, FColumn);
}

void TValuePanel::popup(GridModel* grid, GridRow* row, int column, const QPoint& topLeft) {
  if (!popupInit(grid, row, column)) return;
  placePopupAt(this, topLeft);
  exec();
  popupClose();
}

void TValuePanel::bLoadBlobClick() {
  if (!FRow) return;
  TFileChoice choice;
  choice.filter = "All Files (*.*)";
  choice.title = "Load File";
  const TValuePage page = activePage();
  if (page == TValuePage::Image) {
    choice.title = "Load Picture";
    choice.defaultSuffix = "jpg";
    choice.filter =
        "All Files (*.*);;PNG Images (*.png);;GIF Images (*.gif);;JPEG Images (*.jpg *.jpeg);;Bitmaps (*.bmp)";
  }
  const QString path = JsonFormHooks::chooseFile(this, choice);
  if (path.isEmpty()) return;
  // Reading a large file, making its value and laying out its text take a
  // moment per megabyte: that runs off the user-interface thread, with
  // progress and Cancel after a moment; Cancel leaves the panel and the
  // cell as they were. The value written is the one made there from the
  // text as the page holds it, as writeBack makes it from the page; but
  // bytes the page's text would not give back (bytesAsText) are written as
  // they are, shown as their binary-value text, read-only, and so is a
  // text file loaded over bytes shown as their text: its bytes are the
  // value, and an edit after writes the text in the file's encoding.
  struct TLoaded {
    bool read = false;
    std::string refusal;  // the bytes are no picture
    TPicture picture;
    std::unique_ptr<QTextDocument> page;
    Variant value;
    bool binary = false;                     // bytes that read as no text
    std::optional<TBytesEncoding> encoding;  // the text of the bytes loaded over bytes
    std::string text, shown;                 // that text, and the page's text of it
  };
  auto loaded = std::make_shared<TLoaded>();
  auto load = [loaded, page, overBytes = FBytesEncoding.has_value(), file = path.toStdString(),
               look = TTextPageLook(*memoBlob)] {
    TBytes bytes;
    if (!readBytesFromFile(file, bytes)) return;
    loaded->read = true;
    if (page == TValuePage::Image) {
      try {
        loadPictureFromStream(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              loaded->picture);
      } catch (const std::exception& e) {
        loaded->refusal = e.what();
        return;
      }
      loaded->value = valuePanelResult(TValuePage::Image, loaded->picture, {});
      return;
    }
    if (page == TValuePage::DataValue) {
      const std::optional<TBytesText> text = bytesAsText(bytes);
      if (!text || isBinaryValue(Variant(text->text), false)) {
        loaded->binary = true;
        loaded->value = binaryValueOfBytes(bytes);
        loaded->page = look.make(loaded->value.isNull() ? QString() : qs(loaded->value.text()));
        return;
      }
      loaded->page = look.make(qs(text->text));
      if (overBytes) {
        loaded->encoding = text->encoding;
        loaded->text = text->text;
        loaded->shown = typedTextOf(*loaded->page).toStdString();
        loaded->value = binaryValueOfBytes(bytes);
        return;
      }
    } else {
      const Variant value = binaryValueOfBytes(bytes);
      loaded->page = look.make(value.isNull() ? QString() : qs(value.text()));
    }
    // Nothing of the text shown before is kept.
    loaded->value = valuePanelEditedValue({}, {}, {}, typedTextOf(*loaded->page).toStdString());
  };
  if (!waitForServer(this, kLoadingFileText, load)) return;
  if (!loaded->read) {
    messageError("The file cannot be read: " + path, this);
    return;
  }
  if (!loaded->refusal.empty()) {
    messageError(QString::fromUtf8(loaded->refusal), this);
    return;
  }
  FFilling = true;
  if (page == TValuePage::Image) {
    FPicture = loaded->picture;
    showPicture();
  } else {
    FLargeText = putTextPageDocument(*memoBlob, std::move(loaded->page), this, FLargeText);
    if (page == TValuePage::BinaryData || loaded->binary) memoBlob->setReadOnly(true);
  }
  // The loaded text is the new value as a whole: nothing of the text shown
  // before is kept. The text of bytes loaded over bytes is what an edit
  // after keeps.
  FStoredText = loaded->text;
  FFilledText = loaded->text;
  FShownText = loaded->shown;
  FBytesEncoding = loaded->encoding;
  FFilling = false;
  FChanged = true;
  writeBack(loaded->value);
}

void TValuePanel::bClearBlobClick() {
  FFilling = true;
  FPicture.clear();
  showPicture();
  FLargeText = putPageText(*memoBlob, QString(), this, FLargeText);
  memoBlob->setReadOnly(false);
  // What is typed now is a new value, taken as typed: nothing of the text
  // shown before (its stored blanks, quotes and line breaks) and nothing of
  // the bytes before is kept.
  FStoredText.clear();
  FFilledText.clear();
  FShownText.clear();
  FBytesEncoding.reset();
  for (TValuePage p : {TValuePage::Image, TValuePage::DataValue, TValuePage::BinaryData}) setPageShown(p, true);
  FFilling = false;
  FChanged = true;
  bEditJson->setEnabled(true);
}

void TValuePanel::bSaveBlobClick() {
  const Variant value = cellValue();
  if (value.isNull() || value.isEmpty() || cellTextOf(value).empty()) return;
  const std::string ext = fileTypeExtension(cbBinaryType->currentText().toStdString());
  TFileChoice choice;
  choice.save = true;
  choice.title = "Save To File";
  choice.filter = "All Files (*.*)";
  if (!ext.empty()) {
    choice.defaultSuffix = qs(ext);
    choice.fileName = qs("data." + ext);
  }
  const QString path = JsonFormHooks::chooseFile(this, choice);
  if (path.isEmpty()) return;
  // The bytes of a large value take a moment to make and write: that runs
  // off the user-interface thread, with progress and Cancel after a moment.
  // Cancel ends the write before the file has its name: the file stays as
  // it was.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto error = std::make_shared<std::string>();
  auto ran = std::make_shared<bool>(false);
  const bool ended = waitForServer(
      this, kSavingValueText,
      [value, file = path.toStdString(), stop, error, ran] {
        *ran = true;
        const TBytes bytes = binaryValueBytes(value);
        *error = writeBytesToFile(file, bytes, stop.get());
      },
      [stop] { *stop = true; });
  // The write has ended either way: what it says is what it did. Cancel
  // that kept it from running, or ended it before the file had its name,
  // left the file as it was; a write that failed meanwhile is told, and so
  // is one that had given the file its name before Cancel took effect.
  if (!ended && (!*ran || *error == kWriteStoppedText)) return;
  if (!error->empty())
    messageError(QString::fromStdString(*error), this);
  else if (!ended)
    showMessage(TMessageKind::Information,
                "The value was saved to " + path + ": the save had ended before Cancel took effect.", this);
}

void TValuePanel::bOpenBinaryClick() {
  const Variant value = cellValue();
  if (value.isNull() || value.isEmpty() || cellTextOf(value).empty()) return;
  const std::string ext = fileTypeExtension(cbBinaryType->currentText().toStdString());
  if (ext.empty()) {
    messageError("Please specify binary data type.", this);
    return;
  }
  if (isRunnableFileType(ext) || ext.find_first_of("/\\") != std::string::npos || ext[0] == '.') {
    messageError(kRunnableTypeMessage, this);
    return;
  }
  // The bytes come from a database: the user says whether a program may
  // see them, and no other user may read or swap the file.
  if (!showMessage(TMessageKind::Question, qs(openValueQuestion(ext)), this)) return;
  const std::string folder = getDataFolder() + "data/";
  const std::string path = makePrivateFolder(folder) ? valueOpenFilePath(folder, ext) : std::string();
  // The bytes of a large value take a moment to make and write: that runs
  // off the user-interface thread, with progress and Cancel after a moment.
  // The wait lasts until the file is written (a later "Open" may choose the
  // same name); cancelled, no program opens it.
  auto written = std::make_shared<bool>(false);
  if (!path.empty() &&
      !waitForServer(
          this, kWritingValueText,
          [value, path, written] { *written = writePrivateFile(path, binaryValueBytes(value)); }, [] {}))
    return;
  if (!*written) {
    messageError("The file cannot be written: " + qs(path), this);
    return;
  }
  if (!JsonFormHooks::openFile(qs(path))) messageError("The file cannot be opened: " + qs(path), this);
}

void TValuePanel::bFormatJsonClick() {
  std::string text = typedText(memoBlob).toStdString();
  if (detail::isBlank(text)) return;
  // A new layout, never a new value: the text is read with every number
  // the model cannot hold exactly kept as its text, so each keeps its
  // digits, in the window's own text form (jsonForm). Reading a large text
  // and laying it out anew take a moment per megabyte: that runs off the
  // user-interface thread, on a copy of the text, with progress and Cancel
  // after a moment; Cancel leaves the text as it was.
  struct TFormatted {
    bool valid = false;
    QString text;
    std::unique_ptr<QTextDocument> page;  // a large text's
  };
  auto formatted = std::make_shared<TFormatted>();
  const bool large = isLargeValue(text.size());
  // The blanks before the value go with the old layout; the text still ends
  // as it did after the value (its last line break).
  auto format = [formatted, large, source = std::make_shared<const std::string>(std::move(text)),
                 look = TTextPageLook(*memoBlob), form = jsonForm,
                 ending = pageTextEnds(*memoBlob->document()).after] {
    const auto json = form.parse(*source, true);
    if (!json) return;
    formatted->valid = true;
    QString laidOut = jsonPageText(form.text(*json)) + ending;
    if (large)
      formatted->page = look.make(laidOut);
    else
      formatted->text = std::move(laidOut);
  };
  if (!large)
    format();
  else if (!runLargeStep(kFormattingJsonText, format))
    return;
  if (!formatted->valid) {
    messageError("Invalid JSON document.", this);
    return;
  }
  if (formatted->page)
    replaceText(std::move(formatted->page));
  else
    replaceText(formatted->text);
}

void TValuePanel::bEditJsonClick() {
  if (onEditJson) onEditJson(*this);
}

bool TValuePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cbBinaryType && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      bOpenBinaryClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
