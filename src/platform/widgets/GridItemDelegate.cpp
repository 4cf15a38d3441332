#include "platform/widgets/GridItemDelegate.h"

#include "platform/widgets/GridView.h"

void GridItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const auto* view = qobject_cast<const GridView*>(option->widget);
  if (!view || view->rowAutoHeight()) return;
  QString& text = option->text;
  if (text.isEmpty()) return;
  for (QChar& c : text)
    if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\n' || c == u'\r') c = u' ';
}
