#pragma once

// The view of a GridModel: a tree view used as a grid (flat unless the model
// holds child rows). It shares the model's selection model, so focus and
// selection set by a window through the model show here and the other way
// round; hides the model's hidden columns (and the columns of hidden bands);
// shows column bands as a row of captions above the column headers, with the
// columns of each band side by side in band order; keeps the focused row in
// sight; and stops painting while the model is updating.
//
//     GridModel* grid = new GridModel(window);
//     GridView* view = new GridView(window);
//     view->setGridModel(grid);

#include <QHeaderView>
#include <QTreeView>
#include <vector>

class GridModel;

// Column headers with an optional strip of band captions above them.
class GridHeaderView : public QHeaderView {
  Q_OBJECT

 public:
  explicit GridHeaderView(QWidget* parent = nullptr);

  // Height of the band strip: 0 when the model has no visible band.
  int bandStripHeight() const;
  // The rectangle (in the header's coordinates) of a band's caption; empty
  // when none of its columns is shown.
  QRect bandRect(int band) const;

  QSize sizeHint() const override;
  // The width a column needs to show its caption whole.
  int captionWidth(int logicalIndex) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  const GridModel* grid() const;
};

class GridView : public QTreeView {
  Q_OBJECT

 public:
  explicit GridView(QWidget* parent = nullptr);

  // Shows a grid; the view takes the grid's selection model. nullptr detaches.
  void setGridModel(GridModel* grid);
  GridModel* gridModel() const { return FGrid; }
  GridHeaderView* gridHeader() const { return FHeader; }

  // "Column Auto Width": the columns share the view's width, each in
  // proportion to the width it needs (and never below that).
  void setColumnAutoWidth(bool on);
  bool columnAutoWidth() const { return FColumnAutoWidth; }
  // The column (logical index) that takes the room the view has beyond what
  // its columns need, instead of leaving it unused; each other column keeps
  // the width it needs. -1: none. Stays resizable by the user until the view
  // changes its size.
  void setFillColumn(int column);
  int fillColumn() const { return FFillColumn; }
  // "Row Auto Height": rows grow to show their whole (wrapped) text; off,
  // every row is one line high (GridItemDelegate).
  void setRowAutoHeight(bool on);
  bool rowAutoHeight() const { return FRowAutoHeight; }

  // Applies the model's column layout: hidden columns, widths, band order.
  // A shown column is never narrower than its caption, nor than the content
  // of the rows shown (see contentWidth), nor than its width in the model.
  // Runs by itself whenever the model's columns or rows are reset; rows
  // added later widen their columns where they need it.
  void applyColumnLayout();

  // The width the cells of a column need to show their content whole, over
  // the first rows from the top of the view (at most kContentRows), capped
  // at contentWidthCap() so that one long value leaves room for the others.
  int contentWidth(int column) const;
  int contentWidthCap() const;
  static constexpr int kContentRows = 200;
  static constexpr int kLongText = 500;  // characters

 protected:
  bool viewportEvent(QEvent* event) override;  // auto width follows the view's width

 private:
  // Widens shown columns to the content of newly inserted rows (rows added
  // one by one, outside a model update).
  void fitInsertedRows(int first, int last);
  // Sets the widths from FNeeds (sharing the view's width with auto width).
  void applyColumnWidths();
  int contentWidthOfRows(int column, int firstRow, int lastRow) const;
  int topRowShown() const;

  GridModel* FGrid = nullptr;
  GridHeaderView* FHeader;
  bool FColumnAutoWidth = false;
  int FFillColumn = -1;
  bool FRowAutoHeight = false;
  std::vector<int> FNeeds;  // per column the width it needs (0 for hidden ones)
  int FInsertedFirst = -1;  // rows inserted since the last fit (-1: none)
  int FInsertedLast = -1;
};
