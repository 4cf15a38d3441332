// The JSON viewer and editor and the value panel on a dark desktop: every
// text they draw reads on what is behind it, the focused cell and the striped
// rows included.

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTest>
#include <nlohmann/json.hpp>

#include "json_forms_env.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/WindowFit.h"
#include "workspaces/GridStyleCheck.h"

namespace {

using json = nlohmann::ordered_json;

const char* const kDocument =
    R"({"_id":"5f1d7c3e9a1b2c3d4e5f6a7b","name":"Ada","born":"1815-12-10T00:00:00","n":3,)"
    R"("tags":["a","b","c"],"address":{"city":"London","zip":"SW1"},"none":null})";

using DarkPaletteLook = JsonFormsEnv;

// Focuses a cell of the view's second row, so that the focused cell's colours
// are drawn and checked too.
void focusSecondRow(GridView* view) {
  const QModelIndex index = view->model()->index(1, 1);
  if (index.isValid()) view->setCurrentIndex(index);
  QTest::qWait(20);
}

TEST_F(DarkPaletteLook, TheJsonViewerReadsOnBothPages) {
  rudo::test::DarkDesktop dark;
  TfrmViewJSON viewer(nullptr);
  viewer.setup(nullptr, json::parse(kDocument), false);
  viewer.resize(800, 500);
  viewer.show();
  viewer.pc->setCurrentWidget(viewer.tsTree);
  focusSecondRow(viewer.tlJSONView);
  EXPECT_FALSE(rudo::test::saveScreenshot(&viewer, "dark-json-viewer-tree").isEmpty());
  EXPECT_EQ(rudo::test::unreadableTexts(&viewer), QStringList());
  viewer.pc->setCurrentWidget(viewer.tsText);
  QTest::qWait(20);
  EXPECT_EQ(rudo::test::unreadableTexts(&viewer), QStringList());
}

TEST_F(DarkPaletteLook, TheJsonEditorReadsWithItsStripesAndFocusedCell) {
  rudo::test::DarkDesktop dark;
  TfrmJSON editor(nullptr);
  editor.jsonBase = json::parse(R"([{"a":"first","n":1},{"a":"second","n":2},{"a":"third","n":3}])");
  editor.loadJson(editor.jsonBase);
  editor.resize(800, 500);
  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  focusSecondRow(editor.tlJsonView);
  EXPECT_FALSE(rudo::test::saveScreenshot(&editor, "dark-json-editor").isEmpty());
  EXPECT_EQ(rudo::test::unreadableTexts(&editor), QStringList());
}

TEST_F(DarkPaletteLook, TheValuePanelReads) {
  rudo::test::DarkDesktop dark;
  GridModel grid;
  grid.addColumn("value");
  GridRow* row = grid.addRow();
  grid.setValue(row, 0, Variant::ansiText("a few words of a value"));
  TValuePanel panel(TValuePanelKind::Viewer, nullptr);
  panel.popupInit(&grid, row, 0);
  panel.show();
  QTest::qWait(20);
  EXPECT_FALSE(rudo::test::saveScreenshot(&panel, "dark-value-panel").isEmpty());
  EXPECT_EQ(rudo::test::unreadableTexts(&panel), QStringList());
  panel.popupClose();
}

}  // namespace
