/*
 * Matches item names against a mapping node's children and turns XML text into JSON. The child
 * lists are read through textMember, so a child of the wrong shape is passed over instead of
 * raising an error. xmlToJson parses the text and hands the root to packElement, which calls
 * itself for each child element.
 */
#include "projects/core/DocumentMapping.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"

using json = nlohmann::ordered_json;

namespace {

// The pointer refers into node, so it is good only while that member stays unchanged. Null covers
// a non-object, a missing name and a value that is no string.
const std::string* textMember(const json& node, const char* name) {
  if (!node.is_object()) return nullptr;
  auto it = node.find(name);
  return it != node.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

json packElement(const pugi::xml_node& element) {
  json object = json::object();
  // Attribute values stay strings: an attribute holding 7 gives "7", not a number.
  for (const pugi::xml_attribute& a : element.attributes()) object[a.name()] = a.value();
  // child elements by name, in the order their names first appear
  std::vector<std::pair<std::string, std::vector<json>>> elements;
  std::string text;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.first == child.name(); });
    if (it == elements.end()) it = elements.insert(elements.end(), {child.name(), {}});
    it->second.push_back(packElement(child));
  }
  // A name seen once is stored bare, one seen again as a list: a single item child gives "a", two
  // give ["a", "b"].
  for (auto& [name, values] : elements)
    object[name] = values.size() == 1 ? std::move(values[0]) : json(std::move(values));
  const std::string trimmed = detail::trimText(text);
  // Text stands alone only without attributes and children; an attribute id of 7 beside the text
  // abc gives an object with id "7" and #text "abc".
  if (elements.empty() && object.empty()) return trimmed.empty() ? json() : json(trimmed);
  if (!trimmed.empty()) object["#text"] = trimmed;
  return object;
}

}  // namespace

std::string mappingComparePart(const std::string& text) {
  // Only the first dot splits: "Orders.Item.ID" gives "item.id".
  const size_t dot = text.find('.');
  return detail::foldKey(detail::trimText(dot == std::string::npos ? text : text.substr(dot + 1)));
}

bool isMappedSourceName(const json& children, const std::string& name) {
  if (!children.is_array()) return false;
  const std::string part = mappingComparePart(name);
  for (const json& child : children) {
    const std::string* source = textMember(child, "source");
    if (!source || detail::isBlank(*source)) continue;
    if (mappingComparePart(*source) == part) return true;
  }
  return false;
}

void putParentPlaceholders(const json& children, const IBSONObject& doc) {
  if (!children.is_array() || !doc) return;
  for (const json& child : children) {
    const std::string* source = textMember(child, "source");
    if (!source || detail::isBlank(*source)) continue;
    if (detail::foldKey(*source).find("parent.") == std::string::npos) continue;
    const std::string* target = textMember(child, "target");
    doc->Put(detail::trimText(target ? *target : std::string()), Variant(detail::trimText(*source)));
  }
}

std::optional<json> xmlToJson(const std::string& text) {
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed =
      xml.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!parsed) return std::nullopt;
  const pugi::xml_node root = xml.document_element();
  if (!root) return std::nullopt;
  return packElement(root);
}
