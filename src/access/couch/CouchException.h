#pragma once

#include <stdexcept>
#include <string>

// Failure of a CouchDB or Couchbase helper that the helpers raise (imports,
// stores, row fetches, bucket information); the message is the text shown
// to the user or written to the load log.
class ECouchException : public std::runtime_error {
 public:
  explicit ECouchException(const std::string& message) : std::runtime_error(message) {}
};

// A store whose answer was lost and whose result could not be read back: it
// may or may not have been made.
class ECouchOutcomeUnknown : public ECouchException {
 public:
  using ECouchException::ECouchException;
};
