#pragma once

// Builds documents for the decoder and the JSON conversions without the
// checks and counted references of the public operations. Members are kept
// as they come: names that differ only in letter case are separate members
// (the lookups of TBSONObject still ignore letter case).

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "access/bson/BSONObject.h"

namespace detail {

// Documents nested deeper than this are refused by the codec and the
// conversions (the top level is level 0).
inline constexpr int kMaxNesting = 200;

struct DocumentBuilder {
  // Room for about this many items (an estimate from a document's length;
  // a large binary or text value makes it too high, so it is kept small).
  static void expect(TBSONObject& doc, size_t count) {
    count = count < 16 ? count : 16;
    doc.FMap.reserve(count);
    doc.FStore.Expect(count < 8 ? count : 8);
  }
  // Appends an item as it is (the decoder: every element as stored).
  static void add(TBSONObject& doc, std::string&& name, Variant&& value) {
    TBSONItem* item = doc.NewItem(std::move(name), std::move(value));
    try {
      doc.FMap.push_back(item);
    } catch (...) {
      doc.FStore.Destroy(item);
      throw;
    }
  }
  // Appends an array element named by its position.
  static void append(TBSONObject& array, Variant&& value) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, array.FMap.size());
    add(array, std::string(digits, r.ptr), std::move(value));
  }
  // The items of one document handed to another (empty) one, in order.
  static void moveItems(TBSONObject& from, TBSONObject& to) {
    to.FStore.Swap(from.FStore);
    to.FMap.swap(from.FMap);
  }
  static size_t count(const TBSONObject& doc) noexcept { return doc.FMap.size(); }
  static TBSONItem* item(const TBSONObject& doc, size_t index) noexcept { return doc.FMap[index]; }
};

// The members of a document being built from JSON: a repeated name (the
// same bytes) retypes the first member in place, any other name is a new
// member. Names are looked up in the items while the document is short and
// through an index of them past kLinear members, so building is linear.
class MemberSet {
 public:
  explicit MemberSet(TBSONObject& doc) : FDoc(&doc) {}

  void put(std::string&& name, Variant&& value) {
    if (TBSONItem* item = find(name)) {
      item->SetValue(std::move(value));
      return;
    }
    DocumentBuilder::add(*FDoc, std::move(name), std::move(value));
    if (FIndex) {
      size_t last = DocumentBuilder::count(*FDoc) - 1;
      FIndex->emplace(DocumentBuilder::item(*FDoc, last)->Name(), last);
    }
  }

 private:
  static constexpr size_t kLinear = 16;

  TBSONItem* find(std::string_view name) {
    size_t n = DocumentBuilder::count(*FDoc);
    if (!FIndex) {
      if (n < kLinear) {
        for (size_t i = 0; i < n; ++i) {
          TBSONItem* item = DocumentBuilder::item(*FDoc, i);
          if (item->Name() == name) return item;
        }
        return nullptr;
      }
      // The names stay where they are while the document is built (items
      // never move), so the index holds views of them.
      FIndex = std::make_unique<std::unordered_map<std::string_view, size_t>>();
      FIndex->reserve(2 * n);
      for (size_t i = 0; i < n; ++i) FIndex->emplace(DocumentBuilder::item(*FDoc, i)->Name(), i);
    }
    auto it = FIndex->find(name);
    return it == FIndex->end() ? nullptr : DocumentBuilder::item(*FDoc, it->second);
  }

  TBSONObject* FDoc;
  std::unique_ptr<std::unordered_map<std::string_view, size_t>> FIndex;
};

}  // namespace detail
