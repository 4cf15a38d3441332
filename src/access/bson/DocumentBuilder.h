#pragma once

// Builds documents for the decoder and the JSON conversions without the
// checks and counted references of the public operations. Members are kept
// as they come: names that differ only in letter case are separate members
// (the lookups of TBSONObject still ignore letter case).

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <functional>
#include <utility>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BuildArena.h"

namespace detail {

// Documents nested deeper than this are refused by the codec and the
// conversions (the top level is level 0).
inline constexpr int kMaxNesting = 200;

// An allocator for std::allocate_shared that takes room for a document's
// first block of items in the same allocation as the document itself (one
// allocation instead of two); trailing receives where that room starts.
template <class T>
class TrailingItemsAllocator {
 public:
  using value_type = T;
  TrailingItemsAllocator(size_t extra, void** trailing) noexcept : FExtra(extra), FTrailing(trailing) {}
  template <class U>
  TrailingItemsAllocator(const TrailingItemsAllocator<U>& other) noexcept
      : FExtra(other.extra()), FTrailing(other.trailing()) {}

  T* allocate(size_t n) {
    const size_t head = (n * sizeof(T) + 15) & ~size_t{15};
    auto* p = static_cast<char*>(::operator new(head + FExtra, std::align_val_t{16}));
    *FTrailing = p + head;
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p, std::align_val_t{16}); }
  size_t extra() const noexcept { return FExtra; }
  void** trailing() const noexcept { return FTrailing; }
  template <class U>
  bool operator==(const TrailingItemsAllocator<U>& other) const noexcept {
    return FExtra == other.extra();
  }

 private:
  size_t FExtra;
  void** FTrailing;
};

struct DocumentBuilder {
  // A new, empty document or array with room for count items (more may be
  // added); its object and items live in the arena when one is given (the
  // items' names, texts and order stay on the heap, so the document changes
  // as any other), else in one allocation from the heap.
  static IBSONObject make(bool isArray, size_t count, BuildArena* arena) {
    IBSONObject doc;
    if (arena) {
      if (isArray)
        doc = std::allocate_shared<TBSONArray>(ArenaAllocator<TBSONArray>(arena));
      else
        doc = std::allocate_shared<TBSONObject>(ArenaAllocator<TBSONObject>(arena));
      if (count) doc->FStore.Adopt(arena->Take(ItemStore::BytesFor(count)), count);
    } else if (count) {
      void* items = nullptr;
      const size_t bytes = ItemStore::BytesFor(count);
      if (isArray)
        doc = std::allocate_shared<TBSONArray>(TrailingItemsAllocator<TBSONArray>(bytes, &items));
      else
        doc = std::allocate_shared<TBSONObject>(TrailingItemsAllocator<TBSONObject>(bytes, &items));
      doc->FStore.Adopt(items, count);
    } else {
      doc = isArray ? IBSONObject(std::make_shared<TBSONArray>()) : std::make_shared<TBSONObject>();
    }
    doc->FMap.reserve(count);
    return doc;
  }
  // A document or array whose members are made from the source on first
  // access; the object lives in the arena when one is given.
  static IBSONObject pending(bool isArray, std::shared_ptr<const PendingMembers> from, size_t at,
                             BuildArena* arena) {
    IBSONObject doc;
    if (!arena)
      doc = isArray ? IBSONObject(std::make_shared<TBSONArray>()) : std::make_shared<TBSONObject>();
    else if (isArray)
      doc = std::allocate_shared<TBSONArray>(ArenaAllocator<TBSONArray>(arena));
    else
      doc = std::allocate_shared<TBSONObject>(ArenaAllocator<TBSONObject>(arena));
    doc->FPendingFrom = std::move(from);
    doc->FPendingAt = at;
    doc->FPending.store(true, std::memory_order_release);
    return doc;
  }
  // Room for exactly count items in a document about to be filled
  // (its items in the arena when one is given).
  static void prepare(TBSONObject& doc, size_t count, BuildArena* arena) {
    if (arena && count)
      doc.FStore.Adopt(arena->Take(ItemStore::BytesFor(count)), count);
    else
      doc.FStore.Reserve(count);
    doc.FMap.reserve(count);
  }
  // Makes the members of a document that keeps them pending.
  static void realize(const TBSONObject& doc) { doc.Realize(); }
  // Where a document's pending members come from (at: their position), or
  // null when they are made.
  static std::shared_ptr<const PendingMembers> pendingSource(const TBSONObject& doc, size_t& at) {
    return doc.PendingSource(at);
  }
  // Appends an item as it is (the decoder: every element as stored).
  static void add(TBSONObject& doc, std::string&& name, Variant&& value) {
    place(doc, doc.NewItem(std::move(name), std::move(value)));
  }
  // The same, the name built in place from its bytes.
  static void add(TBSONObject& doc, std::string_view name, Variant&& value) {
    place(doc, doc.NewItem(name, std::move(value)));
  }
  // Appends an array element named by its position.
  static void append(TBSONObject& array, Variant&& value) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, array.FMap.size());
    add(array, std::string_view(digits, static_cast<size_t>(r.ptr - digits)), std::move(value));
  }
  // The items of one document handed to another (empty) one, in order,
  // name and value (the giver's item memory may go with the giver).
  static void moveItems(TBSONObject& from, TBSONObject& to) {
    to.FMap.reserve(from.FMap.size());
    for (size_t i = 0; i < from.FMap.size(); ++i) {
      const TBSONItem* item = from.FMap[i];
      add(to, std::string_view(item->Name()), Variant(item->Value()));
    }
  }
  // Puts a new item of the document at its end (the item goes if that fails).
  static void place(TBSONObject& doc, TBSONItem* item) {
    try {
      doc.FMap.push_back(item);
    } catch (...) {
      doc.FStore.Destroy(item);
      throw;
    }
  }
  // The items of a document being built (never one whose members are pending).
  static size_t count(const TBSONObject& doc) noexcept { return doc.FMap.size(); }
  static TBSONItem* item(const TBSONObject& doc, size_t index) noexcept { return doc.FMap[index]; }
};

// The members of a document being built from JSON: a repeated name (the
// same bytes) retypes the first member in place, any other name is a new
// member. Names are looked up in the items while the document is short and
// through an index of them past kLinear members, so building is linear.
class MemberSet {
 public:
  // An open-addressed index: the hash of a name and its item's position + 1
  // (0 for a free slot); at most half of the slots are used.
  struct Slot {
    uint32_t hash;
    uint32_t index;
  };

  // expected: about how many members will be put (the index is then made
  // once, at its final size).
  explicit MemberSet(TBSONObject& doc, size_t expected = 0) : FDoc(&doc) {
    if (expected < kLinear || DocumentBuilder::count(doc) != 0) return;
    size_t size = 2 * kLinear;
    while (size < 2 * expected) size *= 2;
    FSlots.assign(size, Slot{0, 0});
    FMask = size - 1;
  }
  MemberSet(const MemberSet&) = delete;
  MemberSet& operator=(const MemberSet&) = delete;

  void put(std::string&& name, Variant&& value) {
    size_t n = DocumentBuilder::count(*FDoc);
    if (FSlots.empty()) {
      for (size_t i = 0; i < n; ++i) {
        TBSONItem* item = DocumentBuilder::item(*FDoc, i);
        if (item->Name() == name) {
          item->SetValue(std::move(value));
          return;
        }
      }
      DocumentBuilder::add(*FDoc, std::move(name), std::move(value));
      if (n + 1 == kLinear) rebuild(2 * kLinear);
      return;
    }
    uint32_t hash = hashOf(name);
    size_t at = hash & FMask;
    for (; FSlots[at].index; at = (at + 1) & FMask) {
      if (FSlots[at].hash != hash) continue;
      TBSONItem* item = DocumentBuilder::item(*FDoc, FSlots[at].index - 1);
      if (item->Name() == name) {
        item->SetValue(std::move(value));
        return;
      }
    }
    DocumentBuilder::add(*FDoc, std::move(name), std::move(value));
    FSlots[at] = Slot{hash, static_cast<uint32_t>(n + 1)};
    if (2 * (n + 1) > FSlots.size()) rebuild(2 * FSlots.size());
  }

 private:
  static constexpr size_t kLinear = 16;

  static uint32_t hashOf(std::string_view name) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
  }

  // Makes the index (of all items so far) or grows it to size slots.
  void rebuild(size_t size) {
    std::vector<Slot> slots(size, Slot{0, 0});
    FMask = size - 1;
    auto place = [&](Slot slot) {
      size_t at = slot.hash & FMask;
      while (slots[at].index) at = (at + 1) & FMask;
      slots[at] = slot;
    };
    if (FSlots.empty()) {
      for (size_t i = 0, n = DocumentBuilder::count(*FDoc); i < n; ++i)
        place(Slot{hashOf(DocumentBuilder::item(*FDoc, i)->Name()), static_cast<uint32_t>(i + 1)});
    } else {
      for (const Slot& old : FSlots)
        if (old.index) place(old);
    }
    FSlots.swap(slots);
  }

  TBSONObject* FDoc;
  std::vector<Slot> FSlots;
  size_t FMask = 0;
};

}  // namespace detail
