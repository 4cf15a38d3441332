#pragma once

// Helpers of the load's mapping step (TLdThread::process): which document
// items a mapping node's children name, the "parent." placeholders of
// linked documents, and XML text read into a JSON structure.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "access/bson/BSONTypesFwd.h"

// The reserved item name that the mapping never collects or removes.
inline constexpr const char* kDataObjectField = "$dataObjectField$";

// The part of a source or item name that mappings compare: what follows the
// first ".", trimmed, or the whole trimmed text; in lower case.
std::string mappingComparePart(const std::string& text);

// True when a child object of the list has a non-blank "source" whose
// compare part equals the name's: orders.ID, ID and parent.ID all mark the
// items orders.ID and ID as mapped.
bool isMappedSourceName(const nlohmann::ordered_json& children, const std::string& name);

// Puts, for every child whose non-blank "source" holds "parent." (any letter
// case), an item named by the child's trimmed "target" holding the trimmed
// source text: references the linked-data writer resolves later.
void putParentPlaceholders(const nlohmann::ordered_json& children, const IBSONObject& doc);

// XML text as a packed JSON structure: the root element's value, where an
// element is an object of its attributes (by name) and child elements (by
// name; a name that repeats gives a list of the values in document order),
// its text under "#text" when it also has attributes or children; an element
// with only text is that text, an empty element null. Nothing when the text
// is no well-formed XML.
std::optional<nlohmann::ordered_json> xmlToJson(const std::string& text);
