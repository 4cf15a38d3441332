#pragma once

// Encoding UTF-8 text into the bytes of a connection's text encoding, the
// counterpart of bytesToText for what the program writes to Cassandra and
// HBase.

#include <stdexcept>
#include <string>

#include "access/bson/TextEncoding.h"

// Text that the encoding cannot represent (a character above 127 for
// ASCII, above 255 for 8 Bit) or that is not valid UTF-8.
class ETextEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string textToBytes(const std::string& text, TTextEncoding encoding);
