#pragma once

// One field of an open query: its name and type and its value in the
// query's current row.

#include <cstdint>
#include <string>

#include "platform/oracle/OraTypes.h"

class TOraQuery;

class TOraField {
 public:
  TOraField(const TOraQuery* query, int index, std::string name, TFieldType type, int size)
      : query_(query), index_(index), name_(std::move(name)), dataType_(type), size_(size) {}

  int Index() const noexcept { return index_; }
  const std::string& FieldName() const noexcept { return name_; }
  // The column's name as the server reports it (no table prefix here).
  const std::string& FullName() const noexcept { return name_; }
  TFieldType DataType() const noexcept { return dataType_; }
  int Size() const noexcept { return size_; }

  // Of the current row (Null when there is none).
  const TOraValue& Value() const;
  bool IsNull() const { return oraIsNull(Value()); }
  std::string AsString() const { return oraValueText(Value()); }
  std::int64_t AsInteger() const { return oraValueInteger(Value()); }
  double AsFloat() const { return oraValueFloat(Value()); }
  bool AsBoolean() const { return oraValueBoolean(Value()); }
  double AsDateTime() const { return oraValueDateTime(Value()); }
  // The bytes of a RAW or BLOB field (text fields give their UTF-8 bytes).
  std::string AsBytes() const { return oraValueBytes(Value()); }

 private:
  const TOraQuery* query_;
  int index_;
  std::string name_;
  TFieldType dataType_;
  int size_;
};
