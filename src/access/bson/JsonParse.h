#pragma once

// JSON text as the ordered JSON model, read in time linear in the text: the
// model's own parse looks every member name up one by one, which grows with
// the square of an object's members. The result is the one the model's parse
// gives, member for member: order kept, a repeated name keeps its first place
// and takes the last value, non-negative integers unsigned, negative ones
// signed, integers beyond 64 bits and other numbers doubles; a leading UTF-8
// byte order mark is skipped. Server answers, query texts and files take this
// path; the model's parse stays for small texts (descriptions, settings).

#include <nlohmann/json.hpp>
#include <string_view>

// The value, or a discarded value (is_discarded()) when the text is no JSON.
nlohmann::ordered_json parseJsonText(std::string_view text);
// The same for a stored document's text, which may hold numbers beyond a
// double's range (1e400): they are read as infinities of their sign (the
// stored text keeps them; a reader that holds numbers as doubles sees no
// finite value there), where parseJsonText refuses the text.
nlohmann::ordered_json parseStoredJsonText(std::string_view text);
// The same, with every number the model cannot hold exactly (beyond 64
// bits, beyond a double's range, or with more digits than a double keeps)
// kept as its text (JsonNumberText.h): a reading that shows and compares
// numbers as stored.
nlohmann::ordered_json parseExactJsonText(std::string_view text);
// The same with every number kept as its text, as written ("1E2", "1.10",
// "-0.0"): a writer that must give back each number as stored.
nlohmann::ordered_json parseJsonTextWithNumberTexts(std::string_view text);
// The value; text that is no JSON raises the model's own parse_error.
nlohmann::ordered_json parseJsonTextOrThrow(std::string_view text);
