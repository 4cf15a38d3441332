/*
 * Holds the values bound to a statement's parameters and carries them into and out of a run. Most
 * setters give a parameter a type only while it has none, so a type chosen earlier decides how the
 * value is bound. Before a run bindsOf copies the list into binds, and afterwards takeOutputs
 * writes results back by name.
 */
#include "platform/oracle/TOraParam.h"

#include "platform/oracle/OraDriver.h"
#include "platform/oracle/OraText.h"

void TOraParam::setAsString(const std::string& text) {
  // A type already set stays: an ftFloat parameter given "12" remains ftFloat and holds the text.
  typeIfUnknown(TFieldType::ftString);
  value_ = text;
}

void TOraParam::setAsInteger(std::int64_t value) {
  typeIfUnknown(TFieldType::ftLargeint);
  value_ = value;
}

void TOraParam::setAsFloat(double value) {
  typeIfUnknown(TFieldType::ftFloat);
  value_ = value;
}

void TOraParam::setAsBoolean(bool value) {
  typeIfUnknown(TFieldType::ftBoolean);
  value_ = value;
}

void TOraParam::setAsDateTime(double days) {
  // A timestamp parameter takes the date-time as timestamp text, which keeps
  // its milliseconds: bound as a date-time it would go as a DATE, which has
  // whole seconds only.
  if (dataType_ == TFieldType::ftOraTimeStamp) {
    value_ = oraTimeStampText(days);
    return;
  }
  typeIfUnknown(TFieldType::ftDateTime);
  value_ = TOraDateTime{days};
}

void TOraParam::setAsBlob(const std::string& bytes) {
  if (dataType_ == TFieldType::ftOraClob) {
    value_ = bytes;
    return;
  }
  if (dataType_ != TFieldType::ftOraBlob) dataType_ = TFieldType::ftBlob;
  value_ = TOraBytes{bytes};
}

TOraParam* TOraParams::FindParam(const std::string& name) const {
  for (const auto& p : items_)
    if (oraSameText(p->Name(), name)) return p.get();
  return nullptr;
}

TOraParam& TOraParams::ParamByName(const std::string& name) const {
  if (TOraParam* p = FindParam(name)) return *p;
  throw EOraError("Parameter '" + name + "' not found");
}

TOraParam& TOraParams::Add(const std::string& name) {
  if (TOraParam* p = FindParam(name)) return *p;
  // Each parameter is a separate heap object, so references handed out earlier stay valid when the
  // vector grows.
  items_.push_back(std::make_unique<TOraParam>(name));
  return *items_.back();
}

void TOraParams::ClearValues() {
  for (auto& p : items_) p->Clear();
}

void TOraParams::Rebuild(const std::vector<std::string>& names) {
  std::vector<std::unique_ptr<TOraParam>> next;
  for (const auto& name : names) {
    std::unique_ptr<TOraParam> kept;
    // Moving a match out leaves a null slot, hence the test of p, and a repeated name gets a fresh
    // parameter. From A, B the names B, C, B give the old B, a new C and a new empty B; A is
    // destroyed.
    for (auto& p : items_)
      if (p && oraSameText(p->Name(), name)) {
        kept = std::move(p);
        break;
      }
    next.push_back(kept ? std::move(kept) : std::make_unique<TOraParam>(name));
  }
  items_ = std::move(next);
}

namespace ora_detail {

std::vector<TOraBind> bindsOf(const TOraParams& params) {
  std::vector<TOraBind> binds;
  for (int i = 0; i < params.Count(); ++i) {
    const TOraParam& p = params.Items(i);
    binds.push_back(TOraBind{p.Name(), p.DataType(), p.ParamType(), p.Value()});
  }
  return binds;
}

void takeOutputs(TOraParams& params, const std::vector<TOraBind>& binds) {
  for (const TOraBind& b : binds) {
    // A parameter still at ptUnknown is skipped too, so its value stays as it was before the run.
    if (b.paramType != TParamType::ptOutput && b.paramType != TParamType::ptInputOutput) continue;
    if (TOraParam* p = params.FindParam(b.name)) p->setValue(b.value);
  }
}

}  // namespace ora_detail
