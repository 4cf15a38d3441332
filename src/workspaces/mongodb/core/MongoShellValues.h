#pragma once

// The MongoDB shell's printed value notation read back into typed BSON: the
// shell prints a document's values with constructors (ObjectId("..."),
// ISODate("..."), NumberLong(...), NumberInt(...), BinData(t, "..."),
// UUID("..."), HexData(t, "..."), Timestamp(t, i), new Date(ms)), bare or
// quoted member names, and plain numbers (a whole number within 32 bits an
// integer, beyond it a 64-bit integer, with a point or exponent a double;
// NaN and Infinity as doubles). NumberDecimal("...") is read as its
// Extended JSON document {"$numberDecimal": "..."}. A value the notation
// cannot carry back (DBRef, functions) makes the whole text unreadable.

#include <optional>
#include <string_view>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/Variant.h"

// The values of a shell output text that holds one document, or a list of
// values (each a document, or any other value), in order; nothing when the
// text is not (wholly) in the shell's notation.
std::optional<std::vector<Variant>> readShellValues(std::string_view text);
