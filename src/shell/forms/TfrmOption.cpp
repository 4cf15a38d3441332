/*
 * Builds the options dialog from the table that optionRows() returns and turns its widgets back
 * into setting texts. The constructor makes one editor per row, fills it from the current settings
 * and files it in editors_ under the setting's name. values() walks the same table to read those
 * editors back. The row's editor kind decides the widget type in both walks, so the two switches
 * must change together.
 */
#include "shell/forms/FormPlacement.h"
#include "shell/forms/TfrmOption.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "shell/core/Settings.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/MongoShellPathPrompt.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Saturates instead of wrapping, since QSpinBox limits are int: 3000000000 becomes 2147483647.
int clampToInt(long long v) {
  return static_cast<int>(
      std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Room between the longest caption and its value.
constexpr int kCaptionGap = 24;
// What a value's row adds to its text: the text box's frame and margins and
// the file button beside it.
constexpr int kValueChrome = 48;

}  // namespace

TfrmOption::TfrmOption(QWidget* parent) : QDialog(parent) {
  setObjectName("frmOption");
  setWindowTitle("Program Options");
  vgOption_ = new QTreeWidget(this);
  vgOption_->setObjectName("vgOption");
  vgOption_->setColumnCount(2);
  vgOption_->setHeaderHidden(true);
  vgOption_->setRootIsDecorated(true);

  const TOptionValues current = optionValuesFromSettings();
  std::map<std::string, QTreeWidgetItem*> categories;
  for (const TOptionRow& row : optionRows()) {
    QTreeWidgetItem* item;
    if (row.category.empty()) {
      item = new QTreeWidgetItem(vgOption_);
    } else {
      // The reference is to the map's own slot, so the first row of a category creates its heading
      // and later rows find it there, even when other categories come between.
      QTreeWidgetItem*& cat = categories[row.category];
      if (!cat) {
        cat = new QTreeWidgetItem(vgOption_, QStringList{qs(row.category)});
        // This call and the next work only on an item already in a tree. The span also marks the
        // item as a heading for the width loop below.
        cat->setFirstColumnSpanned(true);
        cat->setExpanded(true);
      }
      item = new QTreeWidgetItem(cat);
    }
    item->setText(0, qs(row.caption));
    // at() throws for a name that is not in the map, so optionValuesFromSettings() must supply a
    // text for every row.
    const QString value = qs(current.at(row.setting));
    QWidget* editor = nullptr;
    switch (row.editor) {
      case TOptionEditor::Spin: {
        auto* spin = new QSpinBox;
        // The range comes before the value, because a new QSpinBox spans 0 to 99 and would cut 500
        // down to 99. Text that is no number reads as 0.
        spin->setRange(clampToInt(row.minimum), clampToInt(row.maximum));
        spin->setValue(value.toInt());
        editor = spin;
        break;
      }
      case TOptionEditor::Check:
      case TOptionEditor::YesNo: {
        auto* check = new QCheckBox;
        // The match is exact: any other text, such as "true" or "y", shows unchecked and is taken
        // back as "False" or "N" on OK.
        check->setChecked(value == (row.editor == TOptionEditor::Check ? "True" : "Y"));
        editor = check;
        break;
      }
      case TOptionEditor::SaveFile:
      case TOptionEditor::OpenFile: {
        auto* box = new QWidget;
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* line = new QLineEdit(value);
        line->setObjectName(qs(row.setting));
        auto* button = new QToolButton;
        button->setText("...");
        layout->addWidget(line);
        layout->addWidget(button);
        const std::string setting = row.setting;
        connect(button, &QToolButton::clicked, this, [this, setting] { chooseFile(setting); });
        vgOption_->setItemWidget(item, 1, box);
        // The text box is registered, not the box around it, because values() and chooseFile()
        // cast the entry to QLineEdit.
        editors_[row.setting] = line;
        continue;
      }
    }
    editor->setObjectName(qs(row.setting));
    vgOption_->setItemWidget(item, 1, editor);
    editors_[row.setting] = editor;
  }
  // The caption column fits the widest caption and leaves a gap before the values.
  int captionWidth = 0;
  const QFontMetrics metrics = vgOption_->fontMetrics();
  for (QTreeWidgetItemIterator it(vgOption_); *it; ++it) {
    if ((*it)->isFirstColumnSpanned()) continue;
    int depth = 0;
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    // A root item is already indented once for its expander, hence depth + 1. With an indentation
    // of 20, a caption 100 wide inside a category needs 100 + 2 * 20 = 140, and the column becomes
    // 164 with the gap.
    captionWidth = std::max(captionWidth, metrics.horizontalAdvance((*it)->text(0)) +
                                              (depth + 1) * vgOption_->indentation());
  }
  vgOption_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  vgOption_->setColumnWidth(0, captionWidth + kCaptionGap);
  vgOption_->header()->setStretchLastSection(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmOption::bOKClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(vgOption_);
  layout->addWidget(buttons);
  // As wide as the longest value (the paths of the log and discard files)
  // needs, where the screen has room; 560 pixels at least.
  int valueWidth = 0;
  for (const auto& [setting, editor] : editors_)
    if (const auto* line = qobject_cast<const QLineEdit*>(editor))
      valueWidth = std::max(valueWidth, metrics.horizontalAdvance(line->text()) + kValueChrome);
  const int margins = layout->contentsMargins().left() + layout->contentsMargins().right() +
                      2 * vgOption_->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  resize(sizeOnScreen(*this, QSize(std::max(560, captionWidth + kCaptionGap + valueWidth + margins), 520)));
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

QWidget* TfrmOption::editor(const std::string& setting) const {
  const auto it = editors_.find(setting);
  return it == editors_.end() ? nullptr : it->second;
}

TOptionValues TfrmOption::values() const {
  TOptionValues out;
  for (const TOptionRow& row : optionRows()) {
    // The constructor has registered an editor for each row, so the lookup is not tested for null,
    // and the casts rely on the kind chosen there.
    QWidget* w = editor(row.setting);
    switch (row.editor) {
      case TOptionEditor::Spin:
        out[row.setting] = std::to_string(static_cast<QSpinBox*>(w)->value());
        break;
      case TOptionEditor::Check:
        out[row.setting] = std::string(static_cast<QCheckBox*>(w)->isChecked() ? "True" : "False");
        break;
      case TOptionEditor::YesNo:
        out[row.setting] = std::string(static_cast<QCheckBox*>(w)->isChecked() ? "Y" : "N");
        break;
      case TOptionEditor::SaveFile:
      case TOptionEditor::OpenFile:
        out[row.setting] = static_cast<QLineEdit*>(w)->text().toStdString();
        break;
    }
  }
  return out;
}

// The values must be applied before saveSettings(), which is passed none of them. A failed save is
// reported, but the dialog still closes as accepted and the applied values are not taken back.
void TfrmOption::bOKClick() {
  applyOptionValues(values());
  const std::string error = saveSettings();
  if (!error.empty()) messageError(qs(error), this);
  accept();
}

// Changes only the text in the row; the setting itself follows on OK. The dialog is chosen by
// setting name, and any name other than the two tested here is handled as the discard file.
void TfrmOption::chooseFile(const std::string& setting) {
  auto* line = static_cast<QLineEdit*>(editor(setting));
  if (setting == "MongoDBshellExe") {
    if (std::optional<std::string> chosen = chooseMongoShellFile(this, line->text())) line->setText(qs(*chosen));
    return;
  }
  const bool log = setting == "logFile";
  QFileDialog dialog(this, log ? "Save Log File" : "Save Discard File");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(log ? "log" : "txt");
  dialog.setNameFilters(log ? QStringList{"Log Files (*.log)", "All Files (*)"}
                            : QStringList{"Discard Files (*.txt)", "All Files (*)"});
  // Only the log file asks before overwriting, as the discard file is made afresh by every load anyway.
  if (!log) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(line->text());
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    line->setText(dialog.selectedFiles().first());
}
