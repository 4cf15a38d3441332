#include "access/mongo/CommandResult.h"

#include <cmath>

#include "access/bson/MongoException.h"

namespace {

// The text of an item, or empty for values without a text form.
std::string itemText(const TBSONItem* item) {
  if (!item || item->ValueType() == bvtInterface) return {};
  return item->GetAsString();
}

}  // namespace

ICommandResult TCommandResult::Create() { return std::make_shared<TCommandResult>(); }

bool TCommandResult::Ok() {
  const TBSONItem* ok = GetItems("ok");
  switch (ok->ValueType()) {
    case bvtBoolean:
      return ok->GetAsBoolean();
    case bvtInteger:
    case bvtInt64:
    case bvtDouble:
      return ok->GetAsFloat() == 1.0;
    default:
      return false;
  }
}

bool TCommandResult::HasError() { return itemText(GetItems("err")).size() > 1; }

bool TCommandResult::WriteUnconfirmed() {
  if (!HasError()) return false;
  const TBSONItem* timedOut = Find("wtimeout");
  if (timedOut && timedOut->ValueType() == bvtBoolean && timedOut->GetAsBoolean()) return true;
  if (Find("wnote") || Find("jnote") || Find("writeConcernError") || Find("errInfo")) return true;
  switch (GetCode()) {
    case 64:     // the write concern was not met in time
    case 79:     // an unknown replica set tag in the write concern
    case 100:    // a write concern that cannot be met
    case 91:     // the server shuts down while it waits
    case 11600:  // interrupted at shutdown
    case 11601:  // interrupted
    case 11602:  // interrupted by a change of the replica set's state
      return true;
    default:
      break;
  }
  // Servers before codes were given name a replication time-out in the text.
  const std::string err = itemText(Find("err"));
  return err == "timeout" || err == "timed out waiting for slaves" ||
         err == "waiting for replication timed out";
}

int TCommandResult::GetCode() const {
  const TBSONItem* code = Find("code");
  if (!code) return -1;
  if (code->IsInteger()) return code->GetAsInteger();
  if (code->ValueType() == bvtDouble) return static_cast<int>(code->GetAsFloat());
  return -1;
}

std::optional<int64_t> answerInteger(const TBSONItem* item) {
  if (!item) return std::nullopt;
  if (item->IsInteger()) return item->GetAsInt64();
  if (item->ValueType() != bvtDouble) return std::nullopt;
  const double d = item->GetAsFloat();
  // 2^63 is the first double beyond the signed 64-bit range.
  if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    return std::nullopt;
  return static_cast<int64_t>(d);
}

std::string TCommandResult::GetErrorMessage() const {
  // A last-error answer holds "err": null when all went well, and Ok/HasError
  // add that member to a command answer: read "errmsg" then.
  std::string err = itemText(Find("err"));
  if (!err.empty()) return err;
  return itemText(Find("errmsg"));
}

std::exception_ptr TCommandResult::GetException() {
  if (!Ok()) {
    std::string first;
    if (Count() > 0) {
      const TBSONItem* item = GetItem(0);
      if (item->ValueType() == bvtInterface) {
        if (IBSONObject doc = item->GetAsBSONObject()) first = doc->AsJson();
      } else {
        first = item->GetAsString();
      }
    }
    return std::make_exception_ptr(
        ECommandFailure(GetCode() < 0 ? 0 : GetCode(), "command failed [" + first + "]\r\n"));
  }
  if (HasError()) {
    const int code = GetCode();
    const std::string err = itemText(Find("err"));
    if (code == 11000 || code == 11001 || err.rfind("E11000", 0) == 0 || err.rfind("E11001", 0) == 0) {
      return std::make_exception_ptr(EMongoDuplicateKey(code, err));
    }
    return std::make_exception_ptr(EMongoException(code, err));
  }
  return nullptr;
}

void TCommandResult::RaiseOnError() {
  if (Ok() && !HasError()) return;
  if (std::exception_ptr e = GetException()) std::rethrow_exception(e);
}
