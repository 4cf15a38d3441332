#pragma once

#include <stdexcept>

// An operation that is not valid in the current state of a window (such as
// focusing a hidden control). The application's exception handler ignores it.
class EInvalidOperation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
