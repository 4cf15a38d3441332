/*
 * Checks that clearButtonCaptions empties the text of push and tool buttons that have an icon,
 * also inside nested widgets, while tooltips, buttons without an icon and check boxes keep theirs.
 */
#include "shell/forms/ButtonCaptions.h"

#include <QCheckBox>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(ButtonCaptions, OnlyButtonsWithAPictureLoseTheirCaption) {
  QWidget form;
  QPixmap picture(16, 16);
  picture.fill(Qt::red);
  auto* run = new QPushButton(QIcon(picture), "Run", &form);
  run->setToolTip("Execute query (F8)");
  auto* panel = new QWidget(&form);  // nested: every button of the form counts
  auto* tool = new QToolButton(panel);
  tool->setIcon(QIcon(picture));
  tool->setText("Open");
  auto* ok = new QPushButton("OK", panel);
  auto* check = new QCheckBox("Column Auto Width", &form);

  clearButtonCaptions(&form);
  // A null form has to be accepted too: this call is just expected to return.
  clearButtonCaptions(nullptr);

  EXPECT_EQ(run->text(), "");
  EXPECT_EQ(run->toolTip(), "Execute query (F8)");
  EXPECT_EQ(tool->text(), "");
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(check->text(), "Column Auto Width");
}

}  // namespace
