/*
 * Keeps a list's items named by their decimal positions, on top of the document's own item
 * storage. The factories fill a new array through Put, and appended or inserted elements all reach
 * Insert. Insert and Remove both end in RenameFrom, because a shifted item still carries the name
 * of its old position.
 */
#include "access/bson/BSONArray.h"

TBSONArray::TBSONArray() = default;
TBSONArray::~TBSONArray() = default;

IBSONArray TBSONArray::Create() { return std::make_shared<TBSONArray>(); }

IBSONArray TBSONArray::NewFrom(Variant value) {
  IBSONArray a = Create();
  a->Put(std::move(value));
  return a;
}

IBSONArray TBSONArray::NewFromValues(const std::vector<Variant>& values) {
  IBSONArray a = Create();
  for (const Variant& v : values) a->Put(v);
  return a;
}

IBSONArray TBSONArray::NewFromObject(const IBSONObject& value) {
  IBSONArray a = Create();
  if (value)
    for (int i = 0; i < value->Count(); ++i) a->Put(value->GetItem(i)->Value());
  return a;
}

IBSONArray TBSONArray::NewFromTStrings(const std::vector<std::string>& value) {
  IBSONArray a = Create();
  for (const std::string& line : value) a->Put(Variant(line));
  return a;
}

IBSONArray TBSONArray::Put(Variant value) { return Insert(Count(), std::move(value)); }

IBSONArray TBSONArray::Put(int index, Variant value) {
  // An element already there keeps its item and name, so nothing is renamed; a negative index
  // falls through to Insert, which raises.
  if (index >= 0 && index < Count()) {
    FMap[static_cast<size_t>(index)]->SetValue(std::move(value));
    return SelfArray();
  }
  return Insert(index, std::move(value));
}

IBSONArray TBSONArray::Insert(int index, Variant value) {
  if (index < 0) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  PlaceItem(index, NewItem(std::to_string(index), std::move(value)));
  RenameFrom(index);
  return SelfArray();
}

IBSONArray TBSONArray::Remove(int key) {
  if (Contain(key)) {
    EraseItem(key);
    // Removing 1 from three elements leaves the one named "2" at position 1, and this renames it
    // "1".
    RenameFrom(key);
  }
  return SelfArray();
}

void TBSONArray::RenameFrom(int index) {
  for (int i = index; i < Count(); ++i) {
    TBSONItem* item = FMap[static_cast<size_t>(i)];
    std::string name = std::to_string(i);
    if (item->Name() != name) item->SetName(std::move(name));
  }
}
