#pragma once

// A BSON document: an ordered list of named items. Keys are compared without
// regard to letter case ("_ID" finds "_id", the first of such names), Put
// adds a key at most once, and an updated item keeps its place and its first
// spelling. Documents read from BSON or converted from JSON keep their
// members as stored, so they may hold names that differ only in letter case. Documents are always
// held through IBSONObject (std::shared_ptr); create them with Create/NewFrom.
// A document converted from JSON text makes its items on first access
// (see PendingMembers); every operation does that first.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/bson/BSONItem.h"
#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

class TDefaultMongoEncoder;
class TBSONMemberReader;

namespace detail {
struct DocumentBuilder;

// The members of documents that are made on first access: a large
// conversion keeps them in a compact form until a document is first read
// or changed.
class PendingMembers {
 public:
  virtual ~PendingMembers();
  // Puts the members kept at the position into the (empty) document.
  virtual void Fill(TBSONObject& doc, size_t at) const = 0;
  // Writes the document kept at the position as BSON, as its members
  // would be written once made, without making them; false (nothing
  // written) when it has to be made first.
  virtual bool Encode(TDefaultMongoEncoder& encoder, size_t at, int depth) const;
  // True when Read can hand out the members where they are kept.
  virtual bool CanRead() const { return false; }
  // Hands the members kept at the position to the reader, as their items
  // would show them, without making them; false when the reader stopped.
  virtual bool Read(size_t at, TBSONMemberReader& reader) const;
};

// The memory of a document's items: blocks of growing size, with removed
// items' places reused. Items live at a fixed address until destroyed.
class ItemStore {
 public:
  ItemStore() = default;
  ItemStore(const ItemStore&) = delete;
  ItemStore& operator=(const ItemStore&) = delete;
  ~ItemStore();

  TBSONItem* Make(std::string&& name, Variant&& value);
  TBSONItem* Make(std::string_view name, Variant&& value);
  void Destroy(TBSONItem* item) noexcept;
  void Swap(ItemStore& other) noexcept {
    std::swap(FBlock, other.FBlock);
    std::swap(FFree, other.FFree);
    std::swap(FNextBlock, other.FNextBlock);
  }
  // Room for exactly count items in the first block (a document whose size
  // is known before it is filled).
  void Reserve(size_t count) noexcept {
    if (!FBlock) FNextBlock = count == 0 ? 1 : count < kMostItems ? count : kLargestBlock;
  }
  // The memory for a first block of count items (BytesFor(count) bytes,
  // aligned for items) taken from elsewhere: the store never frees it.
  static size_t BytesFor(size_t count) noexcept { return sizeof(Block) + count * sizeof(TBSONItem); }
  void Adopt(void* memory, size_t count) noexcept {
    if (FBlock || count >= kMostItems) return;
    FBlock = ::new (memory) Block{nullptr, 0, static_cast<uint32_t>(count), 0};
    FNextBlock = count < 2 ? 4 : count < kLargestBlock / 2 ? 2 * count : kLargestBlock;
  }
  static constexpr size_t kLargestBlock = 256;
  // A block holds fewer items than this.
  static constexpr size_t kMostItems = size_t{1} << 31;

 private:
  struct Block {
    Block* previous;
    uint32_t used;
    uint32_t capacity : 31;
    uint32_t owned : 1;
  };
  template <class Name>
  TBSONItem* MakeFrom(Name&& name, Variant&& value);
  void* Slot() {
    if (FFree) {
      void* p = FFree;
      FFree = *static_cast<void**>(p);
      return p;
    }
    if (FBlock && FBlock->used < FBlock->capacity)
      return reinterpret_cast<unsigned char*>(FBlock + 1) + sizeof(TBSONItem) * FBlock->used++;
    return NewBlock();
  }
  void* NewBlock();

  Block* FBlock = nullptr;
  void* FFree = nullptr;
  size_t FNextBlock = 4;
};

// The order of a document's items. While the items stand in their store
// one after another, in order (a document built once, as the conversions
// and the decoder build them), the list is where the first stands and how
// many there are; the first change that breaks the run makes it a list of
// the items' addresses.
class ItemList {
 public:
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { std::free(FList); }

  size_t size() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }
  TBSONItem* operator[](size_t index) const noexcept { return FList ? FList[index] : FFirst + index; }
  void reserve(size_t count) {
    if (FList && count > FCapacity) Grow(count);
  }
  void push_back(TBSONItem* item) {
    if (!FList) {
      if (FSize == 0) FFirst = item;
      if (item == FFirst + FSize) {
        ++FSize;
        return;
      }
      MakeList(FSize + 1);
    } else if (FSize == FCapacity) {
      Grow(FSize + 1);
    }
    FList[FSize++] = item;
  }
  void insert(size_t index, TBSONItem* item);
  void erase(size_t index);
  void clear() noexcept { FSize = 0; }

 private:
  void MakeList(size_t capacity);
  void Grow(size_t capacity);

  TBSONItem* FFirst = nullptr;
  TBSONItem** FList = nullptr;
  uint32_t FSize = 0;
  uint32_t FCapacity = 0;
};
}  // namespace detail

// One member of a document as TBSONObject::ReadMembers hands it out: what
// its item holds, valid only during the call (names and texts may stand in
// the document's kept form).
class TBSONMemberView {
 public:
  std::string_view Name() const noexcept { return FName; }
  TBsonValueType ValueType() const noexcept { return FType; }
  // The value, as the item holds it; a text member's value and a document
  // read where it is kept are Null here: read them with Text and
  // ReadMembers.
  const Variant& Value() const noexcept { return *FValue; }
  // The text of a bvtString member (else empty).
  std::string_view Text() const noexcept { return FText; }
  // True for a document or list value (a DBRef included), whose members
  // ReadMembers hands out.
  bool IsDocument() const noexcept { return FDoc || FFrom; }
  bool IsList() const noexcept { return FList; }
  // Hands out the members of a document value (see TBSONObject::ReadMembers);
  // true at once for any other value.
  bool ReadMembers(TBSONMemberReader& reader) const;

 private:
  friend class TBSONObject;
  friend class TBSONMemberSource;
  std::string_view FName;
  TBsonValueType FType = bvtNull;
  const Variant* FValue = nullptr;
  std::string_view FText;
  const TBSONObject* FDoc = nullptr;
  const detail::PendingMembers* FFrom = nullptr;
  size_t FAt = 0;
  bool FList = false;
};

// Receives the members of a document in order (TBSONObject::ReadMembers).
class TBSONMemberReader {
 public:
  virtual ~TBSONMemberReader();
  // False stops the reading.
  virtual bool Member(const TBSONMemberView& member) = 0;
};

// Makes member views: for the kept forms of pending documents.
class TBSONMemberSource {
 public:
  static const Variant& NullValue() noexcept;
  // A member holding a scalar value (typed as an item types it) or a text.
  static TBSONMemberView Scalar(std::string_view name, const Variant& value) noexcept;
  static TBSONMemberView Text(std::string_view name, std::string_view text) noexcept;
  // A document or list kept at the position of the source.
  static TBSONMemberView Kept(std::string_view name, const detail::PendingMembers& from, size_t at,
                              bool isList) noexcept;
};

// What a second Put under an existing key does.
enum TDuplicatesAction { daUpdateValue, daError };

class TBSONObject : public TInterfacedObject {
 public:
  TBSONObject();
  ~TBSONObject() override;

  static IBSONObject Create();
  static IBSONObject EMPTY();
  static IBSONObject NewFrom(std::string_view key, Variant value);

  // The item at a position (0 = first); outside 0 .. Count - 1 raises
  // std::out_of_range ("List index out of bounds (n)").
  TBSONItem* GetItem(int index) const;
  // The item under a key; when there is none, an item of that name holding
  // Null is appended and returned (never null).
  TBSONItem* GetItems(std::string_view key);
  int Count() const {
    Realize();
    return static_cast<int>(FMap.size());
  }
  // True when "_id" exists and holds an ObjectId.
  bool HasOid() const;
  // The ObjectId under "_id"; raises EBSONObjectHasNoObjectId otherwise.
  IBSONObjectId GetOid() const;
  // Compact and indented JSON display text (see JsonWriter.h).
  std::string AsJson() const;
  std::string AsJsonReadable() const;

  TDuplicatesAction GetDuplicatesAction() const noexcept { return FDuplicatesAction; }
  // Changing the policy of a document that has items raises
  // EBSONCannotChangeDuplicateAction; setting the same value does nothing.
  void SetDuplicatesAction(TDuplicatesAction value);
  // Adds an item, or retypes the existing one (letter case ignored) in place;
  // under daError an existing key raises EBSONDuplicateKeyInList and leaves
  // the document unchanged. Returns the document itself.
  IBSONObject Put(std::string_view key, Variant value);
  // The same with the key matched exactly: names that differ only in letter
  // case are separate items (columns and qualifiers named so).
  IBSONObject PutExact(std::string_view key, Variant value);
  // The item under a key, or null.
  TBSONItem* Find(std::string_view key) const;
  // The position of the item under a key; false and -1 when absent.
  bool Find(std::string_view key, int& index) const;
  // Puts every item of the source, in its order, by name and value.
  void PutAll(const IBSONObject& source);
  // Removes the item under the key, if any. Returns the document itself.
  IBSONObject Remove(std::string_view key);
  // Removes the item spelled exactly so, if any. Returns the document itself.
  IBSONObject RemoveExact(std::string_view key);
  bool Contain(std::string_view key) const { return IndexOf(key) >= 0; }
  // Hands every member, in order, to the reader; a document whose members
  // are still pending is read where they are kept, without making them (a
  // read in full then takes about the kept form's memory, not the items').
  // False when the reader stopped.
  bool ReadMembers(TBSONMemberReader& reader) const;

  // The document as a counted reference (it must be held by one).
  IBSONObject Self() { return std::static_pointer_cast<TBSONObject>(shared_from_this()); }

 protected:
  // Makes the members of a document that keeps them pending; every
  // operation on the members calls it first.
  void Realize() const {
    if (FPending.load(std::memory_order_acquire)) RealizeNow();
  }
  int IndexOf(std::string_view key) const;
  // A new item of this document (not yet placed).
  TBSONItem* NewItem(std::string&& name, Variant&& value) {
    return FStore.Make(std::move(name), std::move(value));
  }
  TBSONItem* NewItem(std::string_view name, Variant&& value) { return FStore.Make(name, std::move(value)); }
  // Inserts an item at a position, padding with Null items named by their
  // position while the document is shorter.
  void PlaceItem(int index, TBSONItem* item);
  void EraseItem(int index);
  // Adds an item under the key at the end.
  void AppendItem(std::string_view key, Variant value);

  detail::ItemStore FStore;
  detail::ItemList FMap;  // the items in order, held in FStore
  TDuplicatesAction FDuplicatesAction = daUpdateValue;

 private:
  void RealizeNow() const;
  // Where the members come from while they are pending (at: their
  // position there), else null.
  std::shared_ptr<const detail::PendingMembers> PendingSource(size_t& at) const;
  // Where the members come from until they are made (see PendingMembers).
  std::shared_ptr<const detail::PendingMembers> FPendingFrom;
  size_t FPendingAt = 0;
  mutable std::atomic<bool> FPending{false};

  friend struct detail::DocumentBuilder;
};

namespace detail {
// Key equality without regard to letter case (Unicode case folding).
bool sameKey(std::string_view a, std::string_view b);
// The key as compared: ASCII letters in lower case, the rest case folded.
std::string foldKey(std::string_view key);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points beyond U+10FFFF).
bool validUtf8(std::string_view text);
// Appends the text for display: valid UTF-8 as it is, each byte that does
// not start a well-formed sequence as U+FFFD.
void appendDisplayText(std::string& out, std::string_view text);
}  // namespace detail
