#pragma once

// An ordered JSON object filled member by member with every name found in
// constant time. The model's own operator[], find and contains walk the
// members one by one, so filling a document of many members that way grows
// with the square of their number. The result is the one operator[] gives:
// a new name goes last, a name already there keeps its place and takes the
// new value.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

class TJsonMembers {
 public:
  // object: made an empty object when it is no object; members already in it
  // are found like the ones put later. It must outlive this and change only
  // through it while this is in use.
  explicit TJsonMembers(nlohmann::ordered_json& object);
  // For finding only: an object that is no object has no members.
  explicit TJsonMembers(const nlohmann::ordered_json& object);

  bool contains(const std::string& name) const { return find(name) != nullptr; }
  // The member's value, or nullptr.
  nlohmann::ordered_json* find(const std::string& name) const;
  // The member's value; a new member (null) put last when there is none.
  nlohmann::ordered_json& operator[](const std::string& name);

 private:
  // Objects this small are searched as the model does (no index to build).
  static constexpr size_t kLinear = 16;
  void indexFrom(size_t first);

  nlohmann::ordered_json::object_t* FMembers = nullptr;
  nlohmann::ordered_json::object_t FNone;          // the members of a read-only non-object
  std::unordered_map<std::string, size_t> FIndex;  // name -> position, once beyond kLinear
};
