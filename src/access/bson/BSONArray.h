#pragma once

// A BSON array: a document whose items are named by their position in
// decimal ("0", "1", ...). The document operations apply unchanged.

#include <string>
#include <vector>

#include "access/bson/BSONObject.h"

class TBSONArray : public TBSONObject {
 public:
  TBSONArray();
  ~TBSONArray() override;

  static IBSONArray Create();
  static IBSONArray NewFrom(Variant value);
  static IBSONArray NewFromValues(const std::vector<Variant>& values);
  // The values of the document's items in order (names dropped).
  static IBSONArray NewFromObject(const IBSONObject& value);
  // Each line as a text element.
  static IBSONArray NewFromTStrings(const std::vector<std::string>& value);

  using TBSONObject::Contain;
  using TBSONObject::Put;
  using TBSONObject::Remove;

  // Appends.
  IBSONArray Put(Variant value);
  // Retypes the element at a position that exists, else inserts there
  // (padding with Null elements beyond the end).
  IBSONArray Put(int index, Variant value);
  // Inserts at a position; the later elements move on and are renamed.
  IBSONArray Insert(int index, Variant value);
  bool Contain(int key) const noexcept { return key >= 0 && key < Count(); }
  // Removes the element at a position (nothing when there is none) and
  // renames the following ones.
  IBSONArray Remove(int key);

  IBSONArray SelfArray() { return std::static_pointer_cast<TBSONArray>(shared_from_this()); }

 private:
  void RenameFrom(int index);
};
