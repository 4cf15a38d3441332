#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTest>

#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/FlowLayout.h"
#include "platform/widgets/GridItemDelegate.h"
#include "platform/widgets/GridView.h"
#include "support/WindowFit.h"

namespace {

// Complaints of the model tester fail the running test.
void failOnModelTestWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category && QByteArray(context.category) == "qt.modeltest")
    ADD_FAILURE() << message.toStdString();
}

// A banded grid as the HBase window builds it: band 0 holds the row key,
// then one band per column family; columns arrive in any order.
struct BandedGrid {
  GridModel grid;
  GridView view;
  BandedGrid() {
    const int keys = grid.addBand("Column Families/Attributes");
    const int info = grid.addBand("info");
    const int data = grid.addBand("data");
    grid.addColumn("rowkey", keys);  // 0
    grid.addColumn("a", data);       // 1
    grid.addColumn("name", info);    // 2
    grid.addColumn("b", data);       // 3
    grid.addColumn("city", info);    // 4
    grid.addChangeStatusColumn();    // 5, no band
    view.setGridModel(&grid);
    view.resize(600, 300);
    view.show();
  }
};

TEST(GridView, BandsGroupTheirColumnsUnderOneCaption) {
  BandedGrid g;
  const GridHeaderView* h = g.view.gridHeader();
  // Visual order: the unbanded status column, then bands 0, 1, 2.
  std::vector<int> visual;
  for (int v = 0; v < h->count(); ++v) visual.push_back(h->logicalIndex(v));
  EXPECT_EQ(visual, (std::vector<int>{5, 0, 2, 4, 1, 3}));
  EXPECT_TRUE(g.view.isColumnHidden(5));
  EXPECT_GT(h->bandStripHeight(), 0);
  EXPECT_GT(h->sizeHint().height(), h->bandStripHeight());
  const QRect info = h->bandRect(1);
  EXPECT_EQ(info.left(), h->sectionViewportPosition(2));
  EXPECT_EQ(info.right() + 1, h->sectionViewportPosition(4) + h->sectionSize(4));

  // Hiding a band hides its columns; a later column joins its band.
  g.grid.setBandVisible(2, false);
  EXPECT_TRUE(g.view.isColumnHidden(1));
  EXPECT_TRUE(g.view.isColumnHidden(3));
  EXPECT_TRUE(h->bandRect(2).isEmpty());
  g.grid.setBandVisible(2, true);
  const int zip = g.grid.addColumn("zip", 1);
  EXPECT_EQ(h->visualIndex(zip), h->visualIndex(4) + 1);
  EXPECT_FALSE(g.view.isColumnHidden(zip));
  QTest::qWait(1);  // paints the strip once
}

TEST(GridView, FocusSelectionAndHiddenRowsFollowTheModel) {
  QtMessageHandler previous = qInstallMessageHandler(failOnModelTestWarning);
  GridModel grid;
  QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Warning);
  GridView view;
  view.setGridModel(&grid);
  EXPECT_EQ(view.selectionModel(), grid.selectionModel());
  grid.addColumn("name");
  grid.addChangeStatusColumn();
  grid.enableChangeList();
  grid.beginUpdate();
  for (const char* n : {"ann", "bob", "cy"}) {
    GridRow* r = grid.addRow();
    grid.setValue(r, 0, Variant::ansiText(n));
    keepRowCopy(r);
  }
  EXPECT_FALSE(view.viewport()->updatesEnabled());
  grid.endUpdate();
  EXPECT_TRUE(view.viewport()->updatesEnabled());
  view.show();
  EXPECT_EQ(view.model()->rowCount(), 3);
  EXPECT_TRUE(view.isColumnHidden(1));

  GridRow* bob = grid.topRow(2);
  grid.setFocusedRow(bob);
  EXPECT_EQ(view.currentIndex().data().toString(), "bob");
  view.setCurrentIndex(view.model()->index(2, 0));
  EXPECT_EQ(grid.focusedRow(), grid.topRow(4));

  // A delete hides the row from the view; undo brings back its copy.
  grid.markRowDeleted(bob);
  EXPECT_EQ(view.model()->rowCount(), 2);
  undoGridChanges(&grid);
  EXPECT_EQ(view.model()->rowCount(), 3);
  EXPECT_EQ(view.model()->index(1, 0).data().toString(), "bob");
  EXPECT_FALSE(view.currentIndex().isValid());

  // An edit made in the view reaches the window through cellEdited.
  QObject::connect(&grid, &GridModel::cellEdited, &grid,
                   [&grid](GridRow* r, int) { grid.markRowChanged(r); });
  const QModelIndex cell = view.model()->index(0, 0);
  view.setCurrentIndex(cell);
  view.edit(cell);
  auto* editor = view.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->clear();
  QTest::keyClicks(editor, "x");
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the delegate commits through a queued call
  EXPECT_EQ(grid.topRow(0)->value(0).asString(), "x");
  EXPECT_EQ(grid.rowStatus(grid.topRow(0)).asString(), "Changed");
  qInstallMessageHandler(previous);
}

TEST(GridView, AutoWidthAndAutoHeight) {
  GridModel grid;
  grid.addColumn("a");
  grid.addColumn("b");
  grid.setColumnWidth(1, 222);
  GridView view;
  view.setGridModel(&grid);
  EXPECT_EQ(view.columnWidth(1), 222);
  view.resize(600, 200);
  view.show();
  view.setColumnAutoWidth(true);
  // The columns share the view's width, none below what it needs.
  EXPECT_EQ(view.columnWidth(0) + view.columnWidth(1), view.viewport()->width());
  EXPECT_GE(view.columnWidth(1), 222);
  view.resize(800, 200);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.columnWidth(0) + view.columnWidth(1), view.viewport()->width());
  // Narrower than the columns need: they keep their widths and scroll.
  view.resize(150, 200);
  QCoreApplication::processEvents();
  EXPECT_GE(view.columnWidth(1), 222);
  view.setRowAutoHeight(true);
  EXPECT_TRUE(view.wordWrap());
  EXPECT_FALSE(view.uniformRowHeights());
}

// With "Row Auto Height" off a cell shows one line: a JSON text's line
// breaks with their indentation (tabs or blanks) become one blank, a tab
// elsewhere a blank; with it on the cell shows the text as it is.
TEST(GridView, CellsShowOneLineWithoutAutoHeight) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"{\n\t\"a\" : 1,\n\t\"b\" : {\n\t\t\"c\" : 2\n\t}\n}", "{ \"a\" : 1, \"b\" : { \"c\" : 2 } }"},
      {"{\r\n    \"a\" : 1\r\n}", "{ \"a\" : 1 }"},
      {"a\tb", "a b"},
      {"plain", "plain"},
      {"\n\tlead", "lead"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GridItemDelegate::oneLineText(c.text), QString(c.shown)) << c.text;

  GridModel grid;
  grid.addColumn("document");
  grid.setValue(grid.addRow(), 0, Variant(std::string(cases[0].text)));
  GridView view;
  view.setGridModel(&grid);
  view.resize(600, 200);
  view.show();
  QStyleOptionViewItem option;
  option.widget = &view;
  struct Probe : GridItemDelegate {
    using GridItemDelegate::GridItemDelegate;
    using GridItemDelegate::initStyleOption;
  } probe;
  probe.initStyleOption(&option, grid.index(0, 0));
  EXPECT_EQ(option.text, QString(cases[0].shown));
  view.setRowAutoHeight(true);
  option = QStyleOptionViewItem();
  option.widget = &view;
  probe.initStyleOption(&option, grid.index(0, 0));
  // (the item delegate itself turns line breaks into Unicode line separators)
  EXPECT_EQ(option.text, QString(cases[0].text).replace(u'\n', QChar::LineSeparator));
}

TEST(GridView, ColumnsAreNeverNarrowerThanTheirCaptions) {
  GridModel grid;
  grid.addColumn("Bucket SASL Password");
  grid.addColumn("id");
  grid.setColumnWidth(0, 40);  // a stored width too narrow for the caption
  GridView view;
  view.setGridModel(&grid);
  view.resize(400, 200);
  view.show();
  EXPECT_EQ(rudo::test::elidedHeaderCaptions(view.header()), QStringList());
  EXPECT_GE(view.columnWidth(0), view.fontMetrics().horizontalAdvance("Bucket SASL Password"));
  // A width that holds the caption stays as it is.
  grid.setColumnWidth(0, 400);
  view.applyColumnLayout();
  EXPECT_EQ(view.columnWidth(0), 400);
}

// Columns are as wide as their content, a long value only up to a cap, with
// and without auto width; rows added later widen their columns.
TEST(GridView, ColumnsAreSizedToTheirContent) {
  for (bool autoWidth : {false, true}) {
    GridModel grid;
    for (const char* caption : {"id", "document", "n"}) grid.addColumn(caption);
    const std::string json = std::string("{\"a\":\"").append(std::string(400, 'x')) + "\"}";
    GridRow* first = grid.addRow();
    grid.setValue(first, 0, Variant("a fairly long identifier"));
    grid.setValue(first, 1, Variant(json));
    grid.setValue(first, 2, Variant(7));
    GridView view;
    view.resize(1000, 300);
    view.setColumnAutoWidth(autoWidth);
    view.setGridModel(&grid);
    view.show();
    QCoreApplication::processEvents();
    const QFontMetrics fm = view.fontMetrics();
    EXPECT_EQ(rudo::test::elidedShortCells(&view), QStringList()) << autoWidth;
    EXPECT_GE(view.columnWidth(0), fm.horizontalAdvance("a fairly long identifier")) << autoWidth;
    // The long value leaves room for the others (with auto width all share
    // the view).
    if (!autoWidth) {
      EXPECT_LT(view.columnWidth(1), view.viewport()->width() / 2);
    }
    EXPECT_LE(view.columnWidth(0) + view.columnWidth(1) + view.columnWidth(2), view.viewport()->width()) << autoWidth;

    grid.setValue(grid.addRow(), 0, Variant("an identifier longer than the first one"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rudo::test::elidedShortCells(&view), QStringList()) << autoWidth;
  }
}

TEST(FlowLayout, ARowOfButtonsWrapsWhereTheWidthEnds) {
  QWidget window;
  auto* v = new QVBoxLayout(&window);
  auto* bar = new QWidget;
  auto* flow = new FlowLayout(bar);
  std::vector<QToolButton*> buttons;
  for (int i = 0; i < 12; ++i) {
    auto* b = new QToolButton;
    b->setText(QString("Button number %1").arg(i));
    flow->addWidget(b);
    buttons.push_back(b);
  }
  v->addWidget(bar);
  v->addStretch(1);
  window.resize(300, 600);
  window.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(rudo::test::actionWidgetsOutside(&window), QStringList());
  EXPECT_GT(buttons.back()->y(), buttons.front()->y());
  EXPECT_GE(bar->height(), buttons.back()->geometry().bottom());
  // Wide enough, one line.
  window.resize(3000, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(buttons.back()->y(), buttons.front()->y());
}

}  // namespace

// A fill column takes the room the view has beyond the columns' needs, the
// others keep their widths; while it is hidden nothing takes that room.
TEST(GridView, AFillColumnAloneTakesTheSpareRoom) {
  GridModel grid;
  for (const char* caption : {"id", "source", "n"}) grid.addColumn(caption);
  grid.setValue(grid.addRow(), 0, Variant("key"));
  GridView view;
  view.setGridModel(&grid);
  view.setFillColumn(1);
  view.resize(800, 300);
  view.show();
  QCoreApplication::processEvents();
  const int id = view.columnWidth(0), n = view.columnWidth(2);
  EXPECT_EQ(id + view.columnWidth(1) + n, view.viewport()->width());
  EXPECT_LT(id + n, view.viewport()->width() / 2);

  view.setColumnHidden(1, true);
  view.resize(1000, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.columnWidth(0), id);
  EXPECT_EQ(view.columnWidth(2), n);
}
