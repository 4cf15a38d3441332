#pragma once

// The answer document of a server command, with its success and error tests.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "access/bson/BSONObject.h"

class TCommandResult;
using ICommandResult = std::shared_ptr<TCommandResult>;

class TCommandResult : public TBSONObject {
 public:
  static ICommandResult Create();

  // "ok" is true or the number 1. Like HasError it reads its member through
  // GetItems, which adds a missing member as Null.
  bool Ok();
  // The text of "err" is longer than one character.
  bool HasError();
  // A last-error answer whose error does not say the write was refused: it
  // says only that the write's confirmation failed (a write concern not met
  // in time, "wtimeout"; one that cannot be met, "wnote" or "jnote"; a
  // "writeConcernError" or "errInfo", or a code of that kind), so the write
  // was applied, or may have been. Its outcome is read back, never taken
  // as a refusal. False when the answer holds no error.
  bool WriteUnconfirmed();
  // "code" as an integer; -1 when there is none.
  int GetCode() const;
  // The text of "err" when it has one, else the text of "errmsg"; empty when
  // neither holds a text.
  std::string GetErrorMessage() const;
  // The error the answer reports, or null: ECommandFailure ("command failed
  // [<first member>]" CR LF) when not ok; EMongoDuplicateKey for an "err" of
  // code 11000/11001 (or text "E11000"/"E11001"); else EMongoException with the
  // code and the "err" text.
  std::exception_ptr GetException();
  // Raises GetException when the answer is not ok or carries an error.
  void RaiseOnError();
};

// A whole number of an answer: an integer, or a double without a fraction
// within the 64-bit range (servers of the 2.x series answer counts and "n"
// as doubles); nothing for any other value or a missing member.
std::optional<int64_t> answerInteger(const TBSONItem* item);
