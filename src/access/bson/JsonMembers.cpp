/*
 * Looks names up in the caller's own member vector, by scanning up to 16 members and through a
 * hash index of positions beyond that. Positions survive the vector's growth, but pointers and
 * references handed out do not: use them before adding another new name.
 */
#include "access/bson/JsonMembers.h"

#include <algorithm>

TJsonMembers::TJsonMembers(nlohmann::ordered_json& object) {
  if (!object.is_object()) object = nlohmann::ordered_json::object();
  FMembers = object.get_ptr<nlohmann::ordered_json::object_t*>();
  if (FMembers->size() > kLinear) indexFrom(0);
}

TJsonMembers::TJsonMembers(const nlohmann::ordered_json& object) {
  // Found members are handed out as changeable only by the changeable form.
  FMembers = object.is_object() ? const_cast<nlohmann::ordered_json::object_t*>(
                                      object.get_ptr<const nlohmann::ordered_json::object_t*>())
                                : &FNone;
  if (FMembers->size() > kLinear) indexFrom(0);
}

void TJsonMembers::indexFrom(size_t first) {
  // Container:: selects the vector's access by position; the map's own operator[] takes a name.
  for (size_t i = first; i < FMembers->size(); ++i)
    FIndex.emplace(FMembers->Container::operator[](i).first,
                   i);  // the first of a repeated name wins, as find does
}

nlohmann::ordered_json* TJsonMembers::find(const std::string& name) const {
  if (FMembers->size() <= kLinear) {
    auto it =
        std::find_if(FMembers->begin(), FMembers->end(), [&](const auto& m) { return m.first == name; });
    return it == FMembers->end() ? nullptr : &it->second;
  }
  auto it = FIndex.find(name);
  return it == FIndex.end() ? nullptr : &FMembers->Container::operator[](it->second).second;
}

nlohmann::ordered_json& TJsonMembers::operator[](const std::string& name) {
  if (nlohmann::ordered_json* value = find(name)) return *value;
  // The name is known to be absent, so the vector's append skips the search that the map's own
  // emplace would repeat.
  FMembers->Container::emplace_back(name, nlohmann::ordered_json());
  // The 17th member indexes positions 0 to 16 at once; the 18th adds only its own, 17.
  if (FMembers->size() == kLinear + 1)
    indexFrom(0);
  else if (FMembers->size() > kLinear + 1)
    FIndex.emplace(name, FMembers->size() - 1);
  return FMembers->back().second;
}
