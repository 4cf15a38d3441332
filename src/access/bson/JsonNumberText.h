#pragma once

// Numbers held by their text. The JSON model holds a number as a 64-bit
// integer or a double, so a stored 123456789012345678901234567890 reads as
// 1.2345678901234568e+29, 1e400 as no finite value, and two texts that
// differ past a double's 17th digit as the same value. A reading that must
// show and compare numbers as stored keeps each such number as its text, in
// a value of the model's binary kind with a subtype of its own: it compares
// equal only to the same text, and the writers below write it back as that
// very text. Numbers the model holds exactly (every digit of the text is the
// value's) stay ordinary numbers.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The subtype that marks a binary value as a number's text.
inline constexpr std::uint8_t kJsonNumberTextSubtype = 0x4E;

// A number as its text (the text must be a JSON number).
nlohmann::ordered_json jsonNumberText(std::string_view text);
bool isJsonNumberText(const nlohmann::ordered_json& value);
// The text of a number held by its text (empty for any other value).
std::string jsonNumberTextOf(const nlohmann::ordered_json& value);
// The double nearest to a number held by its text (an infinity beyond a
// double's range); 0 for any other value.
double jsonNumberTextValue(const nlohmann::ordered_json& value);

// Whether a text is a JSON number (an optional "-", digits without a
// leading zero, an optional fraction and exponent).
bool isJsonNumberSyntax(std::string_view text);
// Whether the model holds a JSON number's value exactly: a whole number
// within 64 bits other than "-0" (the model's whole numbers have no negative
// zero), or a number whose double written back in its shortest
// digits has the same decimal value ("1.10" and "1E2" do; 30 digits, 2^64,
// 0.30000000000000001 and 1e400 do not).
bool jsonNumberHeldExactly(std::string_view text);

// A double as JSON: the number, or for NaN and the infinities, which no JSON
// number holds, the texts "NaN", "Infinity" and "-Infinity" (as the grids
// show them; a JSON null would lose the value).
nlohmann::ordered_json jsonOfDouble(double d);

// Whether a value holds a number by its text anywhere inside it.
bool holdsJsonNumberText(const nlohmann::ordered_json& value);

// The JSON text of a value as the model writes it (indent < 0: compact;
// else that many blanks a level, as the model's readable form), with every
// number held by its text written as that text.
std::string jsonTextWithNumbers(const nlohmann::ordered_json& value, int indent);
