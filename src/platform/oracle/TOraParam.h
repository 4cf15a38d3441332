#pragma once

// Parameters of a statement (":name" in its text) and their values.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/oracle/OraTypes.h"

class TOraParam {
 public:
  explicit TOraParam(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const noexcept { return name_; }
  // The type the value is bound as. ftOraBlob and ftOraClob bind a LOB whose
  // content is the value (bytes or text); ftUnknown takes the value's own type.
  TFieldType DataType() const noexcept { return dataType_; }
  void setDataType(TFieldType type) { dataType_ = type; }
  TParamType ParamType() const noexcept { return paramType_; }
  void setParamType(TParamType type) { paramType_ = type; }

  bool IsNull() const { return oraIsNull(value_); }
  // Null again; the data type stays.
  void Clear() { value_ = std::monostate{}; }
  const TOraValue& Value() const noexcept { return value_; }
  void setValue(TOraValue value) { value_ = std::move(value); }

  void setAsString(const std::string& text);
  void setAsInteger(std::int64_t value);
  void setAsFloat(double value);
  void setAsBoolean(bool value);
  // On a timestamp (ftOraTimeStamp) parameter: its text with milliseconds.
  void setAsDateTime(double days);
  // Loads bytes as the parameter's LOB content; a parameter that is no LOB
  // becomes a binary (ftBlob) one.
  void setAsBlob(const std::string& bytes);

  std::string AsString() const { return oraValueText(value_); }
  std::int64_t AsInteger() const { return oraValueInteger(value_); }
  double AsFloat() const { return oraValueFloat(value_); }
  double AsDateTime() const { return oraValueDateTime(value_); }

 private:
  void typeIfUnknown(TFieldType type) {
    if (dataType_ == TFieldType::ftUnknown) dataType_ = type;
  }

  std::string name_;
  TFieldType dataType_ = TFieldType::ftUnknown;
  TParamType paramType_ = TParamType::ptUnknown;
  TOraValue value_;
};

class TOraParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TOraParam& Items(int index) { return *items_.at(static_cast<size_t>(index)); }
  const TOraParam& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
  // Letter case ignored; null when there is none.
  TOraParam* FindParam(const std::string& name) const;
  // Raises EOraError "Parameter 'name' not found".
  TOraParam& ParamByName(const std::string& name) const;
  // Adds a parameter (or returns the one of that name).
  TOraParam& Add(const std::string& name);
  // Every value Null again; names and types stay.
  void ClearValues();
  // The parameters become the given names in that order; a parameter that
  // keeps its name keeps its type and value.
  void Rebuild(const std::vector<std::string>& names);

 private:
  std::vector<std::unique_ptr<TOraParam>> items_;
};

struct TOraBind;

namespace ora_detail {

// The parameters as the driver binds them, and their values after the run
// (output and input-output parameters take what the statement gave back).
std::vector<TOraBind> bindsOf(const TOraParams& params);
void takeOutputs(TOraParams& params, const std::vector<TOraBind>& binds);

}  // namespace ora_detail
