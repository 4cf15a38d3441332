/*
 * Defines the base exception's virtual destructor out of line, in one translation unit.
 */
#include "access/bson/MongoException.h"

EMongoException::~EMongoException() = default;
