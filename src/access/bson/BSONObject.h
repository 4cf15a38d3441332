#pragma once

// A BSON document: an ordered list of named items. Keys are compared without
// regard to letter case ("_ID" finds "_id"), occur at most once, and an
// updated item keeps its place and its first spelling. Documents are always
// held through IBSONObject (std::shared_ptr); create them with Create/NewFrom.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/bson/BSONItem.h"
#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

namespace detail {
struct DocumentBuilder;
}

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
  int Count() const noexcept { return static_cast<int>(FMap.size()); }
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
  // The item under a key, or null.
  TBSONItem* Find(std::string_view key) const;
  // The position of the item under a key; false and -1 when absent.
  bool Find(std::string_view key, int& index) const;
  // Puts every item of the source, in its order, by name and value.
  void PutAll(const IBSONObject& source);
  // Removes the item under the key, if any. Returns the document itself.
  IBSONObject Remove(std::string_view key);
  bool Contain(std::string_view key) const { return IndexOf(key) >= 0; }

  // The document as a counted reference (it must be held by one).
  IBSONObject Self() { return std::static_pointer_cast<TBSONObject>(shared_from_this()); }

 protected:
  int IndexOf(std::string_view key) const;
  // Inserts an item at a position, padding with Null items named by their
  // position while the document is shorter.
  void PlaceItem(int index, std::unique_ptr<TBSONItem> item);
  // Appends without looking the key up (the caller knows it is new).
  void AppendItem(std::unique_ptr<TBSONItem> item) { FMap.push_back(std::move(item)); }
  void EraseItem(int index);

  std::vector<std::unique_ptr<TBSONItem>> FMap;
  TDuplicatesAction FDuplicatesAction = daUpdateValue;

  friend struct detail::DocumentBuilder;
};

namespace detail {
// Key equality without regard to letter case (Unicode case folding).
bool sameKey(std::string_view a, std::string_view b);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points beyond U+10FFFF).
bool validUtf8(std::string_view text);
}  // namespace detail
