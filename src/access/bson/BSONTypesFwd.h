#pragma once

// Forward declarations of the document model and its counted references.
// An I-name is a std::shared_ptr to the class that implements it; a null
// reference is "nil". A TBSONArray and a TBSONDBRef are TBSONObjects too, so
// code that dispatches over value kinds tests for them first.

#include <memory>

class TBSONItem;
class TBSONObject;
class TBSONArray;
class TBSONDBRef;
class TBSONObjectId;
class TBSONBinary;
class TBSONRegEx;
class TBSONSymbol;
class TBSONCode;
class TBSONCode_W_Scope;
class TBSONTimeStamp;

using IBSONBasicObject = std::shared_ptr<TBSONObject>;
using IBSONObject = std::shared_ptr<TBSONObject>;
using IBSONArray = std::shared_ptr<TBSONArray>;
using IBSONDBRef = std::shared_ptr<TBSONDBRef>;
using IBSONObjectId = std::shared_ptr<TBSONObjectId>;
using IBSONBinary = std::shared_ptr<TBSONBinary>;
using IBSONRegEx = std::shared_ptr<TBSONRegEx>;
using IBSONSymbol = std::shared_ptr<TBSONSymbol>;
using IBSONCode = std::shared_ptr<TBSONCode>;
using IBSONCode_W_Scope = std::shared_ptr<TBSONCode_W_Scope>;
using IBSONTimeStamp = std::shared_ptr<TBSONTimeStamp>;
