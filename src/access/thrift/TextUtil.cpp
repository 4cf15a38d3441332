/*
 * Converts UTF-8 to QString for case-insensitive work, so that letters beyond ASCII are matched
 * too, and converts the results back.
 */
#include "access/thrift/TextUtil.h"

#include <QString>

#include "access/bson/DocumentConversions.h"
namespace rudo::thrift::detail {

namespace {
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

std::string trim(std::string_view text) { return ::detail::trimText(text); }

std::string lower(std::string_view text) { return qs(text).toLower().toStdString(); }

bool sameText(std::string_view a, std::string_view b) {
  return QString::compare(qs(a), qs(b), Qt::CaseInsensitive) == 0;
}

std::string replaceAllIgnoreCase(std::string_view text, std::string_view what, std::string_view with) {
  // An empty needle would match at every position without moving from forward, and the loop would
  // not end.
  if (what.empty()) return std::string(text);
  const QString source = qs(text);
  const QString needle = qs(what);
  const QString replacement = qs(with);
  QString out;
  qsizetype from = 0;
  for (;;) {
    const qsizetype hit = source.indexOf(needle, from, Qt::CaseInsensitive);
    if (hit < 0) break;
    out += QStringView(source).mid(from, hit - from);
    out += replacement;
    // The search goes on in source behind the hit, so inserted text is not searched again: "aXbx"
    // with "x" replaced by "-" gives "a-b-".
    from = hit + needle.size();
  }
  out += QStringView(source).mid(from);
  return out.toStdString();
}

}  // namespace rudo::thrift::detail
