#pragma once

// A layout that places its items left to right and starts a new line where
// the next item would pass the right edge: a row of tool buttons that wraps
// instead of reaching beyond a narrow window. Items keep their size hints.

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
  Q_OBJECT

 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 4);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places (or, with `apply` false, only measures) the items in `rect`;
  // returns the height used.
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> FItems;
};
