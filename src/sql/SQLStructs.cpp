/*
 * Counts down shared literals and converts text between UTF-8 and UTF-16 through QString.
 */
#include "sql/SQLStructs.h"

#include <QString>

ASqlLiteral::~ASqlLiteral() = default;

void ASqlLiteral::ReleaseReference() {
  RUDO_SQL_CHECK(FReferenceCount > 0);
  // Nothing may touch the object after this line's delete.
  if (--FReferenceCount == 0) delete this;
}

std::u16string sqlWideFromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

std::string sqlUtf8FromWide(const std::u16string& text) {
  return QString::fromStdU16String(text).toStdString();
}
