// The small value classes: symbol, code, code with scope, timestamp, DBRef.
#include "access/bson/BSONCode.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"

// The destructor is the class's only virtual function defined outside it, which on common ABIs
// places the virtual table here.
TBSONSymbol::~TBSONSymbol() = default;

IBSONSymbol TBSONSymbol::NewFrom(std::string symbol) {
  auto v = std::make_shared<TBSONSymbol>();
  v->SetSymbol(std::move(symbol));
  return v;
}

TBSONCode::~TBSONCode() = default;

IBSONCode TBSONCode::NewFrom(std::string code) {
  auto v = std::make_shared<TBSONCode>();
  v->SetCode(std::move(code));
  return v;
}

TBSONCode_W_Scope::~TBSONCode_W_Scope() = default;

// The scope is handed on as a reference without a check for null; no document is copied in this
// function.
IBSONCode_W_Scope TBSONCode_W_Scope::NewFrom(std::string code, IBSONObject scope) {
  auto v = std::make_shared<TBSONCode_W_Scope>();
  v->SetCode(std::move(code));
  v->SetScope(std::move(scope));
  return v;
}

TBSONTimeStamp::~TBSONTimeStamp() = default;

// Both parameters have the same type, so swapped arguments compile unnoticed: seconds come first,
// then the increment.
IBSONTimeStamp TBSONTimeStamp::NewFrom(uint32_t time, uint32_t inc) {
  auto v = std::make_shared<TBSONTimeStamp>();
  v->SetTime(time);
  v->SetInc(inc);
  return v;
}

// Members are initialized in the order of their declaration, whatever this list says; that is
// harmless here, since each one moves from a different parameter.
TBSONDBRef::TBSONDBRef(std::string db, std::string collection, IBSONObjectId objectId)
    : FObjectId(std::move(objectId)), FDB(std::move(db)), FCollection(std::move(collection)) {}

TBSONDBRef::~TBSONDBRef() = default;

IBSONDBRef TBSONDBRef::NewFrom(std::string db, std::string collection, IBSONObjectId objectId) {
  return std::make_shared<TBSONDBRef>(std::move(db), std::move(collection), std::move(objectId));
}
