/*
 * Keeps one page layout for the whole process and lets the user edit it. The dialog fills its
 * controls from the layout it is given and builds a new one from them on request; the stored
 * layout changes only after OK. A printer gets a copy when applyPageSetup is called, so a later
 * change reaches it only with another call.
 */
#include "shell/forms/PageSetup.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPrinter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QPageLayout& chosenLayout() {
  static QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                            QPageLayout::Millimeter);
  return layout;
}

const QPageSize::PageSizeId kPapers[] = {QPageSize::A3,     QPageSize::A4,    QPageSize::A5,
                                         QPageSize::B5,     QPageSize::Letter, QPageSize::Legal,
                                         QPageSize::Tabloid, QPageSize::Executive};

}  // namespace

QPageLayout pageSetupLayout() { return chosenLayout(); }

void setPageSetupLayout(const QPageLayout& layout) {
  // An invalid layout is dropped silently and the earlier choice stays.
  if (layout.isValid()) chosenLayout() = layout;
}

void applyPageSetup(QPrinter& printer) { printer.setPageLayout(chosenLayout()); }

TPageSetupDialog::TPageSetupDialog(const QPageLayout& layout, QWidget* parent) : QDialog(parent) {
  setObjectName("PageSetupDialog");
  setWindowTitle("Page Setup");
  auto* form = new QFormLayout;
  cbPaper = new QComboBox(this);
  // The page size id travels as item data, so layout() depends neither on the order of the list
  // nor on the displayed name.
  for (QPageSize::PageSizeId id : kPapers) cbPaper->addItem(QPageSize::name(id), static_cast<int>(id));
  const int current = cbPaper->findData(static_cast<int>(layout.pageSize().id()));
  if (current >= 0) {
    cbPaper->setCurrentIndex(current);
  } else {
    // A size of its own stays available as it was.
    cbPaper->addItem(layout.pageSize().name(), -1);
    // The data -1 marks this entry: page size ids are never negative, so layout() can tell it from
    // a listed paper and answer customSize_.
    cbPaper->setCurrentIndex(cbPaper->count() - 1);
  }
  form->addRow("Paper size:", cbPaper);

  auto* orientation = new QHBoxLayout;
  rbPortrait = new QRadioButton("Portrait", this);
  rbLandscape = new QRadioButton("Landscape", this);
  (layout.orientation() == QPageLayout::Landscape ? rbLandscape : rbPortrait)->setChecked(true);
  orientation->addWidget(rbPortrait);
  orientation->addWidget(rbLandscape);
  form->addRow("Orientation:", orientation);

  // Converted whatever unit the layout has, because the boxes and layout() work in millimetres.
  const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
  auto margin = [this, form](const char* caption, double value) {
    auto* box = new QDoubleSpinBox(this);
    // Range and decimals come before the value, which is fitted to them: 120 becomes 100 and 12.34
    // becomes 12.3, so OK without an edit can still round a margin.
    box->setRange(0, 100);
    box->setDecimals(1);
    box->setSuffix(" mm");
    box->setValue(value);
    form->addRow(caption, box);
    return box;
  };
  seLeft = margin("Left margin:", margins.left());
  seTop = margin("Top margin:", margins.top());
  seRight = margin("Right margin:", margins.right());
  seBottom = margin("Bottom margin:", margins.bottom());

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(buttons);
  customSize_ = layout.pageSize();
}

QPageLayout TPageSetupDialog::layout() const {
  const int id = cbPaper->currentData().toInt();
  const QPageSize size = id < 0 ? customSize_ : QPageSize(static_cast<QPageSize::PageSizeId>(id));
  // The size is passed unrotated and the orientation turns it: A4 (210 x 297 mm) in landscape
  // gives a page 297 mm wide.
  return QPageLayout(size, rbLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(seLeft->value(), seTop->value(), seRight->value(), seBottom->value()),
                     QPageLayout::Millimeter);
}

bool showPageSetupDialog(QWidget* parent) {
  TPageSetupDialog dialog(chosenLayout(), parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  setPageSetupLayout(dialog.layout());
  return true;
}
