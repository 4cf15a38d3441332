#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "access/bson/StoredJsonText.h"

namespace {

using json = nlohmann::ordered_json;

// Each case: the stored text, the new value (JSON text), the text written.
// Everything the new value holds as before keeps its stored text.
TEST(CouchDocumentText, RewritesOnlyWhatChanged) {
  struct Case {
    const char* stored;
    const char* value;
    const char* written;
  };
  const Case cases[] = {
      // Nothing changed: byte for byte, blanks around the value included.
      {" {\"big\":123456789012345678901234567890, \"p\" : 1.10}\n",
       R"({"big":1.2345678901234568e+29,"p":1.1})",
       " {\"big\":123456789012345678901234567890, \"p\" : 1.10}\n"},
      // One member changed; the others keep digits, escapes and blanks.
      {R"({"a":1E2,"name":"x" , "e":"caf\u00e9 \/ x","n":-0.0})",
       R"({"a":100,"name":"y","e":"café / x","n":0})",
       R"({"a":1E2,"name":"y" , "e":"caf\u00e9 \/ x","n":-0.0})"},
      // A member inside a sub-document; its neighbours stay.
      {R"({"s":{"a":[1,2.50,{"b":null}],"t":"12"},"z":18446744073709551615})",
       R"({"s":{"a":[1,2.5,{"b":null}],"t":"13"},"z":18446744073709551615})",
       R"({"s":{"a":[1,2.50,{"b":null}],"t":"13"},"z":18446744073709551615})"},
      // A member removed (first, middle, last) and one added.
      {R"({"a":1.0, "b":2.0, "c":3.0})", R"({"b":2})", R"({"b":2.0})"},
      {R"({"a":1.0, "b":2.0, "c":3.0})", R"({"a":1,"c":3})", R"({"a":1.0, "c":3.0})"},
      {R"({"a":1.0, "b":2.0})", R"({"a":1,"b":2,"new":[1]})", R"({"a":1.0, "b":2.0, "new":[1]})"},
      {R"({ })", R"({"n":1})", R"({"n":1})"},
      // A repeated name: the last one is rewritten, or all go.
      {R"({"n":"a","n":"b","m":1.50})", R"({"n":"c","m":1.5})", R"({"n":"a","n":"c","m":1.50})"},
      {R"({"n":"a","n":"b","m":1.50})", R"({"m":1.5})", R"({"m":1.50})"},
      // List elements removed at the front and in the middle, one inserted at
      // the front, one changed: the other elements keep their text.
      {R"([1.0, 2.50, 3.0, 4.0])", R"([2.5,3,4])", R"([2.50, 3.0, 4.0])"},
      {R"([1.0, 2.50, 3.0, 4.0])", R"([1,2.5,4])", R"([1.0, 2.50, 4.0])"},
      {R"([1.0, 2.50])", R"([0,1,2.5])", R"([0, 1.0, 2.50])"},
      {R"([1.0, {"k":1E2,"v":"a"}, 3.0])", R"([1,{"k":100,"v":"b"},3])", R"([1.0, {"k":1E2,"v":"b"}, 3.0])"},
      // Another type, or a scalar document.
      {R"({"a":"1"})", R"({"a":1})", R"({"a":1})"},
      {R"(1.10)", R"(1.1)", R"(1.10)"},
      {R"("x")", R"("y")", R"("y")"},
  };
  for (const Case& c : cases) {
    const auto written = rewriteJsonText(c.stored, json::parse(c.value));
    ASSERT_TRUE(written.has_value()) << c.stored;
    EXPECT_EQ(*written, c.written) << c.stored << " -> " << c.value;
  }
  EXPECT_FALSE(rewriteJsonText("{\"truncated\": true", json::object()).has_value());
  EXPECT_FALSE(rewriteJsonText(std::string("\x00\x01\xff", 3), json::object()).has_value());
}

}  // namespace
