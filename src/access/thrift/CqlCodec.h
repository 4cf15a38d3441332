#pragma once

// Byte-level pieces of the CQL value serialisation and the regional number
// and date parsing that the Cassandra helpers and row writers share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/Variant.h"

namespace rudo::thrift::detail {

// Big-endian integers; readBigEndian sign-extends from the first byte.
int64_t readBigEndian(const std::string& bytes);
std::string encodeBigEndian(int64_t value, int size);
// Shortest two's complement form (the CQL varint).
std::string encodeVarint(int64_t value);
// A signed big-endian integer of any length in decimal.
std::string signedBigEndianToDecimal(const std::string& bytes);

double decodeDouble(const std::string& bytes);
float decodeFloat(const std::string& bytes);
std::string encodeDouble(double value);
std::string encodeFloat(float value);

// CQL decimal: 4-byte scale, then the unscaled value as a varint.
std::string cqlDecimalToText(const std::string& bytes, char decimalSeparator);
// From a machine decimal text ("-12.345", "1e3"); throws ECqlConversionError.
std::string decimalTextToCql(const std::string& text);
// A CQL varint of any size from a decimal integer text ("-123", "+7");
// throws ECqlConversionError.
std::string varintTextToCql(const std::string& text);

std::string uuidToText(const std::string& bytes);
// 32 hexadecimal digits, with or without the four hyphens and braces.
bool uuidFromText(const std::string& text, std::string& bytes);

// Count, then per element a length and the bytes (a map has two fields per
// entry); counts and lengths of `width` bytes. Empty bytes give no fields;
// a value that does not hold together gives nullopt. A negative length (a
// null element) gives an empty field.
std::optional<std::vector<std::string>> readCollectionFields(const std::string& bytes, int width, bool map);
// A count or length of `width` bytes; throws ECqlConversionError when it
// does not fit.
std::string encodeCollectionLength(size_t n, int width);

// Regional text forms (decimal separator, short date and long time).
bool regionalTextToDouble(const std::string& text, double& value);
bool regionalTextToDateTime(const std::string& text, TDateTime& value);

// NaN and the infinities by the names CQL reads them with: "NaN",
// "Infinity", "-Infinity" (what collections and exports write for them).
std::string nonFiniteText(double value);
// Those names, "+Infinity" and the display texts "NAN", "INF", "-INF"
// (letter case ignored, blanks around them skipped).
bool nonFiniteOfText(const std::string& text, double& value);

// A Variant as a number (NaN and the infinities also by nonFiniteOfText's
// names), a 64-bit integer or a machine decimal text, as the
// binding of a number column needs it; throws ECqlConversionError.
double variantAsDouble(const Variant& value);
int64_t variantAsInt64(const Variant& value);
std::string variantAsDecimalText(const Variant& value);

}  // namespace rudo::thrift::detail
