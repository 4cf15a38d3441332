#pragma once

// What the SQL parser tests share: the error text of a parse (checking that
// no tree object outlives it), a parse, and a checked down-cast of a node.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "sql/SQLParser.h"

namespace sqltest {

// The error text of parsing the text, or "" when it is accepted. Whatever
// happens, no tree object stays alive.
inline std::string errorOf(const std::string& text) {
  const long before = TSqlObject::liveCount();
  std::string error;
  try {
    TSqlParser parser;
    parser.ParseSql(text);
  } catch (const ESqlParser& e) {
    error = e.what();
  } catch (const ESqlLexer& e) {
    error = std::string("lexer: ") + e.what();
  } catch (const ESqlAssertionFailed& e) {
    error = std::string("assertion: ") + e.what();
  }
  EXPECT_EQ(TSqlObject::liveCount(), before) << text;
  return error;
}

inline std::unique_ptr<ASqlStatement> parse(const std::string& text) {
  TSqlParser parser;
  return parser.ParseSql(text);
}

template <class T, class U>
T& as(const std::unique_ptr<U>& p) {
  T* t = dynamic_cast<T*>(p.get());
  if (!t) throw std::runtime_error(std::string("node is not a ") + typeid(T).name());
  return *t;
}

}  // namespace sqltest
