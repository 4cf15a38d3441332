#include "platform/widgets/GridItemDelegate.h"

#include "platform/widgets/GridView.h"

void GridItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const auto* view = qobject_cast<const GridView*>(option->widget);
  if (!view || view->rowAutoHeight()) return;
  option->text = oneLineText(option->text);
}

QString GridItemDelegate::oneLineText(const QString& text) {
  // A line break and the indentation after it (a JSON text's tabs and
  // spaces) become one space; any other tab a space.
  auto lineBreak = [](QChar c) {
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\n' || c == u'\r';
  };
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (lineBreak(c)) {
      while (i + 1 < text.size() && (lineBreak(text.at(i + 1)) || text.at(i + 1) == u'\t' || text.at(i + 1) == u' ')) ++i;
      if (!out.isEmpty() && !out.endsWith(u' ')) out += u' ';
    } else {
      out += c == u'\t' ? QChar(u' ') : c;
    }
  }
  return out;
}
