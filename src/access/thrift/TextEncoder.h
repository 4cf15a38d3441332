#pragma once

// Encoding UTF-8 text into the bytes of a connection's text encoding, the
// counterpart of bytesToText for what the program writes to Cassandra and
// HBase.

#include <stdexcept>
#include <string>
#include <string_view>

#include "access/bson/TextEncoding.h"

// Text that the encoding cannot represent (a character above 127 for
// ASCII, above 255 for 8 Bit) or that is not valid UTF-8.
class ETextEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string textToBytes(const std::string& text, TTextEncoding encoding);

// ---- The binary-value marker
//
// The Cassandra and HBase windows show a value, row key or qualifier whose
// bytes are no plain text as "&base64;" followed by the Base64 of its bytes,
// and read one rule back, for what they showed and for what the user types
// or a file holds: a text that starts with "&base64;" (any letter case) is
// binary, and the rest must be strict Base64. A stored text that itself
// starts with the marker is therefore shown by its bytes, never as itself.

// Whether the text starts with "&base64;" (any letter case).
bool hasBinaryMarker(std::string_view text);
// "&base64;" and the Base64 of the bytes (CR LF after every 76 characters).
std::string binaryMarkerText(std::string_view bytes);
// The bytes a text stands for: marked text gives the bytes of its Base64,
// which must be strict (the Base64 alphabet, "=" only as the padding that
// completes the last group of four, no bits left over; blanks and line
// breaks are skipped), else ETextEncodingError names the text; any other
// text its bytes in the encoding.
std::string markedTextBytes(const std::string& text, TTextEncoding encoding);
