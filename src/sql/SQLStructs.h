#pragma once

// The plain objects a syntax tree carries besides its nodes: the literal
// values that literal nodes refer to, the data-type definition, the column
// definition and the sort key of an ORDER BY item.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "sql/SQLTypes.h"
#include "sql/SQLUtils.h"

// A typed value shared by reference counting: 1 holder after construction;
// the last ReleaseReference destroys it. Literals live on the heap only and
// are held through TSqlLiteralRef.
class ASqlLiteral : public TSqlObject {
 public:
  int32_t FReferenceCount = 1;
  bool FNullValue = false;

  // Adds one holder.
  void AddReference() noexcept { ++FReferenceCount; }
  // Gives back one reference: the count must be positive (else the
  // "Assertion failure" error, and nothing changes); at 0 the literal is
  // destroyed.
  void ReleaseReference();

 protected:
  ASqlLiteral() = default;
  ~ASqlLiteral() override;
};

// One counted reference to a literal. Copying adds a reference, destroying
// or resetting gives it back; an empty handle holds nothing and releasing it
// does nothing.
class TSqlLiteralRef {
 public:
  TSqlLiteralRef() noexcept = default;
  // Takes over one reference the caller already holds (a new literal's).
  static TSqlLiteralRef adopt(ASqlLiteral* literal) noexcept {
    TSqlLiteralRef r;
    r.FLiteral = literal;
    return r;
  }
  TSqlLiteralRef(const TSqlLiteralRef& other) noexcept : FLiteral(other.FLiteral) {
    if (FLiteral) FLiteral->AddReference();
  }
  TSqlLiteralRef(TSqlLiteralRef&& other) noexcept : FLiteral(std::exchange(other.FLiteral, nullptr)) {}
  TSqlLiteralRef& operator=(TSqlLiteralRef other) noexcept {
    std::swap(FLiteral, other.FLiteral);
    return *this;
  }
  ~TSqlLiteralRef() { releaseQuietly(); }

  // Gives the reference back (ReleaseReference) and leaves the handle empty.
  void reset() {
    ASqlLiteral* literal = std::exchange(FLiteral, nullptr);
    if (literal) literal->ReleaseReference();
  }
  ASqlLiteral* get() const noexcept { return FLiteral; }
  ASqlLiteral* operator->() const noexcept { return FLiteral; }
  explicit operator bool() const noexcept { return FLiteral != nullptr; }

 private:
  // Destruction raises no error: a count that something else already
  // brought to zero is left alone.
  void releaseQuietly() noexcept {
    ASqlLiteral* literal = std::exchange(FLiteral, nullptr);
    if (literal && literal->FReferenceCount > 0) literal->ReleaseReference();
  }

  ASqlLiteral* FLiteral = nullptr;
};

// A new literal of class T, held by the returned handle (count 1).
template <class T, class... Args>
TSqlLiteralRef makeSqlLiteral(Args&&... args) {
  return TSqlLiteralRef::adopt(new T(std::forward<Args>(args)...));
}

// From an unsigned integer literal.
class TSqlInteger : public ASqlLiteral {
 public:
  explicit TSqlInteger(int64_t value) : FValue(value) {}
  int64_t FValue;
};

// From a literal with a decimal point or an exponent (extended precision).
class TSqlFloat : public ASqlLiteral {
 public:
  explicit TSqlFloat(long double value) : FValue(value) {}
  long double FValue;
};

// From a character string literal with its character-set name (empty when
// none), or a hexadecimal or bit string literal (no character set).
class TSqlString : public ASqlLiteral {
 public:
  TSqlString(std::string value, std::string charSet)
      : FValue(std::move(value)), FCharSet(std::move(charSet)) {}
  std::string FValue;
  std::string FCharSet;
};

// From a national character string literal: UTF-16.
class TSqlNString : public ASqlLiteral {
 public:
  explicit TSqlNString(std::u16string value) : FValue(std::move(value)) {}
  std::u16string FValue;
};

// The UTF-16 form of a UTF-8 text (malformed bytes become U+FFFD).
std::u16string sqlWideFromUtf8(const std::string& text);
// The UTF-8 form of a UTF-16 text.
std::string sqlUtf8FromWide(const std::u16string& text);

// The type of a column or of a CAST. No data type can be read, so a
// definition keeps its initial values.
class TSqlDataTypeDefinition : public TSqlObject {
 public:
  TSqlDataType FDataType = stUndefined;
  int32_t FLength = 0;
  int32_t FPrecision = 0;
  int32_t FScale = 0;
  bool FWithTimeZone = false;
  // The interval qualifier, empty.
  std::string Qualifier;
};

// A column of a table definition; owns its type definition.
class TSqlColumnDefinition : public TSqlObject {
 public:
  std::string FName;
  std::unique_ptr<TSqlDataTypeDefinition> FTypeDefinition = std::make_unique<TSqlDataTypeDefinition>();
  bool FAllowNull = true;
  bool FUnique = false;
  bool FPrimaryKey = false;
  TSqlLiteralRef FDefaultValue;
};

// One ORDER BY item.
class TSqlSortSpecification : public TSqlObject {
 public:
  std::string FColumnName;
  // The column number when the item is a number, else 0.
  int64_t ColumnKey = 0;
  std::string CollateClause;
  TSqlOrderSpecification FOrderSpec = sosUndefined;
};
