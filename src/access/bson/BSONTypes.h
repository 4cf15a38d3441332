#pragma once

// The whole document model in one include.

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONObjectQueryHelper.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/BSONTypesFwd.h"
#include "access/bson/MongoException.h"
#include "access/bson/Variant.h"
