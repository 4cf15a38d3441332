/*
 * Declares a tree of exception classes whose base adds an integer code to std::runtime_error. A
 * macro stamps out each descendant with its parent's constructors, so it can be thrown with a text
 * alone or with a code and a text. Derivation is public, so a handler for a parent also catches
 * its children, and handlers for narrower types have to stand first.
 */
#pragma once

// The driver's exceptions: every error of the document model, the codec and
// the MongoDB client descends from EMongoException, which carries an integer
// code (0 unless given).

#include <stdexcept>
#include <string>

class EMongoException : public std::runtime_error {
 public:
  explicit EMongoException(const std::string& msg) : std::runtime_error(msg) {}
  EMongoException(int code, const std::string& msg) : std::runtime_error(msg), FCode(code) {}
  ~EMongoException() override;

  int Code() const noexcept { return FCode; }

 protected:
  int FCode = 0;
};

// Defines a class without members of its own: the using line inherits the parent's constructors,
// so EMongoDuplicateKey(7, "text") reaches the base and Code() returns 7. Parent must already be a
// complete class, so a parent's line has to stay above the lines of its children.
#define RUDO_MONGO_EXCEPTION(Name, Parent) \
  class Name : public Parent {             \
   public:                                 \
    using Parent::Parent;                  \
  };

RUDO_MONGO_EXCEPTION(EIllegalArgumentException, EMongoException)
RUDO_MONGO_EXCEPTION(EMongoConnectionFailureException, EMongoException)
RUDO_MONGO_EXCEPTION(EMongoBufferIsNotConfigured, EMongoException)
RUDO_MONGO_EXCEPTION(EMongoDBCursorException, EMongoException)
RUDO_MONGO_EXCEPTION(EMongoDBCursorStateException, EMongoDBCursorException)
RUDO_MONGO_EXCEPTION(ECommandFailure, EMongoException)
RUDO_MONGO_EXCEPTION(EMongoDuplicateKey, EMongoException)
RUDO_MONGO_EXCEPTION(EMongoProviderException, EMongoException)
RUDO_MONGO_EXCEPTION(EMongoInvalidResponse, EMongoProviderException)
RUDO_MONGO_EXCEPTION(EMongoReponseAborted, EMongoProviderException)
RUDO_MONGO_EXCEPTION(EBSONTypesException, EMongoException)
RUDO_MONGO_EXCEPTION(EBSONDuplicateKeyInList, EBSONTypesException)
RUDO_MONGO_EXCEPTION(EBSONCannotChangeDuplicateAction, EBSONTypesException)
RUDO_MONGO_EXCEPTION(EBSONObjectHasNoObjectId, EBSONTypesException)
RUDO_MONGO_EXCEPTION(EBSONValueConvertError, EBSONTypesException)
RUDO_MONGO_EXCEPTION(EBSONValueTypeUnknown, EBSONTypesException)
RUDO_MONGO_EXCEPTION(EBSONUnrecognizedRegExOption, EBSONTypesException)
RUDO_MONGO_EXCEPTION(EMongoDecoderException, EMongoException)
RUDO_MONGO_EXCEPTION(EDecodeBSONTypeException, EMongoDecoderException)
RUDO_MONGO_EXCEPTION(EDecodeResponseSizeError, EMongoDecoderException)

#undef RUDO_MONGO_EXCEPTION
