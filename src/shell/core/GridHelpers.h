#pragma once

// Small helpers the windows and dialogs use around their grids and headers.
// (The grid routines themselves are in platform/grid/GridRows.h.)

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// " (" + host + ":" + port + ")" from a connection description's "host" and
// "port" members, for window headers: " (host)" without a "port", " ()" with
// neither; the empty text when the description is no JSON object.
std::string hostPortCaption(const std::string& description);

// Whether some item of a JSON list, taken as text, equals the text ignoring
// letter case. False for an empty list or a value that is no list.
bool listContainsText(const nlohmann::ordered_json& list, const std::string& text);

// Two upper-case hexadecimal digits per byte, high digit first, in the order
// of the bytes ("00AB0F"); the empty text for no bytes.
std::string bytesToHex(const std::vector<uint8_t>& bytes);
