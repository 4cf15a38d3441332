#pragma once

// The ground shared by the SQL lexer, the literal values and the syntax
// tree: the error classes, the internal-check error, the common base of every
// tree object (which keeps a count of the live ones) and the owned array.

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Root of the errors of the SQL lexer and parser; carries a message text.
class ESqlError : public std::runtime_error {
 public:
  explicit ESqlError(const std::string& msg) : std::runtime_error(msg) {}
  ~ESqlError() override;
};

// What the lexer raises.
class ESqlLexer : public ESqlError {
 public:
  using ESqlError::ESqlError;
  ~ESqlLexer() override;
};

// A broken internal check of the syntax tree (a missing required child, a
// literal released once too often). Its message starts with "Assertion
// failure" and names the source position. It is an exception like any
// other: it ends a parse, never the process.
class ESqlAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
  ~ESqlAssertionFailed() override;
};

// Throws ESqlAssertionFailed "Assertion failure (<file>, line <line>)".
[[noreturn]] void sqlAssertionFailure(const char* file, int line);

#define RUDO_SQL_CHECK(cond)                                   \
  do {                                                         \
    if (!(cond)) ::sqlAssertionFailure(__FILE__, __LINE__);    \
  } while (false)

// Base of every object a syntax tree holds (nodes, auxiliary objects,
// literal values, type and column definitions, sort keys). Each
// one is owned by exactly one holder and destroyed through this virtual
// destructor. The count of live objects lets the tests prove that freeing a
// tree leaves nothing behind.
class TSqlObject {
 public:
  TSqlObject() noexcept { sLive.fetch_add(1, std::memory_order_relaxed); }
  TSqlObject(const TSqlObject&) = delete;
  TSqlObject& operator=(const TSqlObject&) = delete;
  virtual ~TSqlObject() { sLive.fetch_sub(1, std::memory_order_relaxed); }

  // Objects of these classes alive in the process right now.
  static long liveCount() noexcept { return sLive.load(std::memory_order_relaxed); }

 private:
  static std::atomic<long> sLive;
};

// An owned array: the elements in text order, destroyed from the last to the
// first. An element may be absent (null); destroying skips it.
template <class T>
class TSqlOwnedArray : public std::vector<std::unique_ptr<T>> {
  using Base = std::vector<std::unique_ptr<T>>;

 public:
  TSqlOwnedArray() = default;
  TSqlOwnedArray(TSqlOwnedArray&&) noexcept = default;
  TSqlOwnedArray& operator=(TSqlOwnedArray&& other) noexcept {
    if (this != &other) {
      clearFromLast();
      Base::operator=(std::move(other));
    }
    return *this;
  }
  ~TSqlOwnedArray() { clearFromLast(); }

  // Destroys the elements, last first, and leaves the array empty.
  void clearFromLast() noexcept {
    while (!this->empty()) this->pop_back();
  }
};
