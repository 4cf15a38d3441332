/*
 * Keeps a document's members in three layers: a block store that gives items fixed addresses, an
 * order list that stays a bare run until a change breaks it, and the key operations on top.
 * Operations on members first make any pending ones, under a lock that documents share, then find
 * an item by linear scan and update, append or erase it. The store owns the item memory and the
 * list only points into it, so the two have to change together. ReadMembers can instead pass a
 * reader the members in their kept form. The key and UTF-8 helpers hold no state.
 */
#include "access/bson/BSONObject.h"

#include <QString>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/JsonWriter.h"
#include "access/bson/MongoException.h"

namespace detail {

bool sameKey(std::string_view a, std::string_view b) {
  // ASCII letters are compared byte by byte; from the first byte outside
  // ASCII on, the rest is compared with Unicode case folding.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  for (; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) & 0x80) break;
    if (x != y) {
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      if (x != y) return false;
    }
  }
  // All shared bytes matched, so only equal lengths mean equal keys: "id" against "idx" stops here
  // with 2 against 3.
  if (i == n) return a.size() == b.size();
  // Everything before i is ASCII in both keys, so the cut never splits a multi-byte character.
  a.remove_prefix(i);
  b.remove_prefix(i);
  return QString::compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                          QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                          Qt::CaseInsensitive) == 0;
}

std::string foldKey(std::string_view key) {
  std::string out(key);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c & 0x80) {
      // The QString holds its own copy, so out can be cut at i afterwards; the folded tail may
      // differ in length from the original bytes.
      QString rest = QString::fromUtf8(out.data() + i, static_cast<qsizetype>(out.size() - i)).toCaseFolded();
      out.resize(i);
      out += rest.toStdString();
      break;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace detail

namespace detail {

// Frees raw blocks only and runs no item destructors; the owning document has to destroy its items
// first.
ItemStore::~ItemStore() {
  while (FBlock) {
    // The link lives inside the block, so it is read before the block is freed.
    Block* previous = FBlock->previous;
    if (FBlock->owned) ::operator delete(FBlock);
    FBlock = previous;
  }
}

void* ItemStore::NewBlock() {
  {
    size_t capacity = FNextBlock;
    // Capacities double up to the limit: 4, 8, 16 and so on to 128, then 256 for each further
    // block. A larger first block set by Reserve is also followed by one of 256.
    FNextBlock = capacity < kLargestBlock / 2 ? capacity * 2 : kLargestBlock;
    // Items start right behind the block header, so the header's size has to keep them aligned.
    static_assert(sizeof(Block) % alignof(TBSONItem) == 0);
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(TBSONItem)));
    *block = Block{FBlock, 0, static_cast<uint32_t>(capacity), 1};
    FBlock = block;
  }
  return reinterpret_cast<unsigned char*>(FBlock + 1) + sizeof(TBSONItem) * FBlock->used++;
}

template <class Name>
TBSONItem* ItemStore::MakeFrom(Name&& name, Variant&& value) {
  void* p = Slot();
  try {
    // The constructor classifies the value and can raise; the slot then goes onto the free list,
    // so a failed item costs no memory.
    return ::new (p) TBSONItem(std::forward<Name>(name), std::move(value), TBSONItem::Moved{});
  } catch (...) {
    *static_cast<void**>(p) = FFree;
    FFree = p;
    throw;
  }
}

TBSONItem* ItemStore::Make(std::string&& name, Variant&& value) {
  return MakeFrom(std::move(name), std::move(value));
}

TBSONItem* ItemStore::Make(std::string_view name, Variant&& value) {
  return MakeFrom(name, std::move(value));
}

// The item must come from this store. Its dead memory holds the link to the next free slot, so the
// slot freed last is reused first, and old pointers to the item must not be used again.
void ItemStore::Destroy(TBSONItem* item) noexcept {
  item->~TBSONItem();
  void* p = item;
  *static_cast<void**>(p) = FFree;
  FFree = p;
}

}  // namespace detail

namespace detail {

// Turns the run into an array of addresses. The fields change only after the allocation succeeded,
// so a failure leaves the run usable.
void ItemList::MakeList(size_t capacity) {
  if (capacity < 4) capacity = 4;
  if (capacity > UINT32_MAX) throw std::length_error("A document has too many items.");
  auto* list = static_cast<TBSONItem**>(std::malloc(capacity * sizeof(TBSONItem*)));
  if (!list) throw std::bad_alloc();
  for (size_t i = 0; i < FSize; ++i) list[i] = FFirst + i;
  FList = list;
  FCapacity = static_cast<uint32_t>(capacity);
}

void ItemList::Grow(size_t capacity) {
  // At least doubles, so repeated appends rarely reallocate: a full list of 4 asked for 5 gets 8.
  if (capacity < 2 * size_t{FCapacity}) capacity = 2 * size_t{FCapacity};
  if (capacity > UINT32_MAX) throw std::length_error("A document has too many items.");
  auto* list = static_cast<TBSONItem**>(std::realloc(FList, capacity * sizeof(TBSONItem*)));
  // A failed realloc leaves the old array alive, and FList still points to it.
  if (!list) throw std::bad_alloc();
  FList = list;
  FCapacity = static_cast<uint32_t>(capacity);
}

// The index may be at most the size. An insert at the end goes through push_back, which can keep
// the run; any other position needs the address array.
void ItemList::insert(size_t index, TBSONItem* item) {
  if (index == FSize) return push_back(item);
  if (!FList)
    MakeList(size_t{FSize} + 1);
  else if (FSize == FCapacity)
    Grow(size_t{FSize} + 1);
  std::memmove(FList + index + 1, FList + index, (FSize - index) * sizeof(TBSONItem*));
  FList[index] = item;
  ++FSize;
}

// Takes only the pointer out; the caller still has to destroy the item. The index must be below
// the size.
void ItemList::erase(size_t index) {
  if (!FList) {
    // The first or the last leaves a run.
    if (index == 0) {
      ++FFirst;
      --FSize;
      return;
    }
    if (index + 1 == FSize) {
      --FSize;
      return;
    }
    // A gap in the middle cannot be expressed as a start and a count, so the addresses are written
    // out first.
    MakeList(FSize);
  }
  std::memmove(FList + index, FList + index + 1, (FSize - index - 1) * sizeof(TBSONItem*));
  --FSize;
}

PendingMembers::~PendingMembers() = default;

bool PendingMembers::Encode(TDefaultMongoEncoder&, size_t, int) const { return false; }

// TBSONObject::ReadMembers calls Read only after CanRead, so a source that answers true there must
// override this too; the default hands out nothing and reports a full reading.
bool PendingMembers::Read(size_t, TBSONMemberReader&) const { return true; }
}  // namespace detail

namespace {
// Documents may be read from several threads at once: the first reader
// makes the members while the others wait. A few shared locks serve all
// documents.
std::mutex& pendingLock(const void* doc) {
  static std::mutex locks[64];
  // Documents 4096 bytes apart share a lock, and the mutex is not recursive. Code running under it
  // must therefore not realize another document.
  return locks[(reinterpret_cast<uintptr_t>(doc) >> 6) % 64];
}
}  // namespace

TBSONObject::TBSONObject() = default;

std::shared_ptr<const detail::PendingMembers> TBSONObject::PendingSource(size_t& at) const {
  // Skips the lock once the members are made; the check is repeated under the lock because another
  // thread may make them in between.
  if (!FPending.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(pendingLock(this));
  if (!FPending.load(std::memory_order_relaxed)) return nullptr;
  at = FPendingAt;
  // The returned copy keeps the source alive after the lock is released, even if another thread
  // then makes the members and drops FPendingFrom.
  return FPendingFrom;
}

TBSONMemberReader::~TBSONMemberReader() = default;

const Variant& TBSONMemberSource::NullValue() noexcept {
  static const Variant null = Variant::Null();
  return null;
}

// The view only points at the name and value, so both must outlive it.
TBSONMemberView TBSONMemberSource::Scalar(std::string_view name, const Variant& value) noexcept {
  TBSONMemberView view;
  view.FName = name;
  view.FValue = &value;
  // (The kept forms hold only kinds an item can type.)
  try {
    view.FType = TBSONItem::TypeOf(value);
  } catch (...) {
    view.FType = bvtNull;
  }
  if (view.FType == bvtString) view.FText = value.text();
  return view;
}

TBSONMemberView TBSONMemberSource::Text(std::string_view name, std::string_view text) noexcept {
  TBSONMemberView view;
  view.FName = name;
  view.FType = bvtString;
  // Value() dereferences this pointer unchecked, so even a text member needs a Variant to point
  // to.
  view.FValue = &NullValue();
  view.FText = text;
  return view;
}

TBSONMemberView TBSONMemberSource::Kept(std::string_view name, const detail::PendingMembers& from, size_t at,
                                        bool isList) noexcept {
  TBSONMemberView view;
  view.FName = name;
  view.FType = bvtInterface;
  view.FValue = &NullValue();
  // A plain pointer that holds no reference: the source must stay alive while the view is used.
  view.FFrom = &from;
  view.FAt = at;
  view.FList = isList;
  return view;
}

bool TBSONMemberView::ReadMembers(TBSONMemberReader& reader) const {
  if (FDoc) return FDoc->ReadMembers(reader);
  if (FFrom) return FFrom->Read(FAt, reader);
  return true;
}

bool TBSONObject::ReadMembers(TBSONMemberReader& reader) const {
  size_t at = 0;
  // Reading in place leaves the document pending. If the source cannot read, or the members are
  // already made, the loop below walks the items.
  if (auto from = PendingSource(at))
    if (from->CanRead()) return from->Read(at, reader);
  Realize();
  TBSONMemberView view;
  // The size is taken once and one view is refilled for each member, so the reader must neither
  // remove items from this document nor keep the view.
  for (size_t i = 0, n = FMap.size(); i < n; ++i) {
    const TBSONItem& item = *FMap[i];
    view.FName = item.Name();
    view.FType = item.ValueType();
    view.FValue = &item.Value();
    view.FText = view.FType == bvtString ? std::string_view(item.Value().text()) : std::string_view();
    view.FDoc = nullptr;
    view.FList = false;
    if (view.FType == bvtInterface)
      if ((view.FDoc = dynamic_cast<const TBSONObject*>(item.Value().asInterface().get())))
        view.FList = dynamic_cast<const TBSONArray*>(view.FDoc) != nullptr;
    if (!reader.Member(view)) return false;
  }
  return true;
}

void TBSONObject::RealizeNow() const {
  std::lock_guard<std::mutex> lock(pendingLock(this));
  if (!FPending.load(std::memory_order_relaxed)) return;
  auto* self = const_cast<TBSONObject*>(this);
  try {
    // FPending is still true and the lock is held here, so Fill must add items without the public
    // operations: Put or Count would call Realize and lock again.
    FPendingFrom->Fill(*self, FPendingAt);
  } catch (...) {
    // Undoes a partial fill and leaves FPending set, so the next access tries again. Going
    // backwards puts the first item's slot on top of the free list, so a retry gets the slots in
    // order.
    for (size_t i = self->FMap.size(); i-- > 0;) self->FStore.Destroy(self->FMap[i]);
    self->FMap.clear();
    throw;
  }
  self->FPendingFrom.reset();
  // Pairs with the acquire load in Realize: a thread that sees false also sees the finished items
  // without locking.
  FPending.store(false, std::memory_order_release);
}

TBSONObject::~TBSONObject() {
  // Items go from the last to the first.
  for (size_t i = FMap.size(); i-- > 0;) FStore.Destroy(FMap[i]);
}

IBSONObject TBSONObject::Create() { return std::make_shared<TBSONObject>(); }

// Each call gives a new document, so a caller may fill it without affecting others.
IBSONObject TBSONObject::EMPTY() { return std::make_shared<TBSONObject>(); }

IBSONObject TBSONObject::NewFrom(std::string_view key, Variant value) {
  IBSONObject doc = Create();
  doc->Put(key, std::move(value));
  return doc;
}

TBSONItem* TBSONObject::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return FMap[static_cast<size_t>(index)];
}

// Find realizes the document first, so the new item lands behind the stored members. A lookup that
// must not change the document should use Find instead.
TBSONItem* TBSONObject::GetItems(std::string_view key) {
  if (TBSONItem* item = Find(key)) return item;
  TBSONItem* item = NewItem(std::string(key), Variant::Null());
  try {
    FMap.push_back(item);
  } catch (...) {
    // The item is not in FMap yet, so the document's destructor would never reach it.
    FStore.Destroy(item);
    throw;
  }
  return item;
}

bool TBSONObject::HasOid() const {
  TBSONItem* item = Find("_id");
  return item && item->IsObjectId();
}

IBSONObjectId TBSONObject::GetOid() const {
  TBSONItem* item = Find("_id");
  IBSONObjectId oid = item ? item->GetAsObjectId() : nullptr;
  // Raised for a missing "_id" and also for one whose value gives no ObjectId.
  if (!oid) throw EBSONObjectHasNoObjectId("Object has no \"_id\" field.");
  return oid;
}

std::string TBSONObject::AsJson() const { return detail::documentJson(*this, false); }

std::string TBSONObject::AsJsonReadable() const { return detail::documentJson(*this, true); }

void TBSONObject::SetDuplicatesAction(TDuplicatesAction value) {
  // Returns before Realize, so setting the same policy leaves a pending document pending.
  if (value == FDuplicatesAction) return;
  Realize();
  if (!FMap.empty())
    throw EBSONCannotChangeDuplicateAction("Cannot change duplicate action after items added ");
  FDuplicatesAction = value;
}

IBSONObject TBSONObject::Put(std::string_view key, Variant value) {
  int index = IndexOf(key);
  if (index >= 0) {
    if (FDuplicatesAction == daError)
      throw EBSONDuplicateKeyInList("Key \"" + std::string(key) + "\" already exist.");
    FMap[static_cast<size_t>(index)]->SetValue(std::move(value));
  } else {
    AppendItem(key, std::move(value));
  }
  return Self();
}

// With "Name" present, PutExact of "name" appends a second item, while a later Put of "NAME"
// updates "Name", the first match.
IBSONObject TBSONObject::PutExact(std::string_view key, Variant value) {
  Realize();
  for (size_t i = 0; i < FMap.size(); ++i)
    if (FMap[i]->Name() == key) {
      if (FDuplicatesAction == daError)
        throw EBSONDuplicateKeyInList("Key \"" + std::string(key) + "\" already exist.");
      FMap[i]->SetValue(std::move(value));
      return Self();
    }
  AppendItem(key, std::move(value));
  return Self();
}

// Checks neither for duplicates nor for pending members: the caller must have searched for the
// key, which also realizes the document.
void TBSONObject::AppendItem(std::string_view key, Variant value) {
  TBSONItem* item = NewItem(std::string(key), std::move(value));
  try {
    FMap.push_back(item);
  } catch (...) {
    FStore.Destroy(item);
    throw;
  }
}

int TBSONObject::IndexOf(std::string_view key) const {
  Realize();
  // Most names differ in their first letter: an ASCII first letter that
  // differs (letter case ignored) rules the item out at once.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  unsigned char first = key.empty() ? 0 : lower(static_cast<unsigned char>(key[0]));
  for (size_t i = 0; i < FMap.size(); ++i) {
    const std::string& name = FMap[i]->Name();
    // The shortcut needs ASCII on both sides, since a non-ASCII character can fold to an ASCII
    // letter: the Kelvin sign U+212A equals "k". An empty key gives 0 and turns it off.
    if (!name.empty() && first && !(first & 0x80)) {
      unsigned char c = static_cast<unsigned char>(name[0]);
      if (!(c & 0x80) && lower(c) != first) continue;
    }
    if (detail::sameKey(name, key)) return static_cast<int>(i);
  }
  return -1;
}

TBSONItem* TBSONObject::Find(std::string_view key) const {
  int index = IndexOf(key);
  return index >= 0 ? FMap[static_cast<size_t>(index)] : nullptr;
}

bool TBSONObject::Find(std::string_view key, int& index) const {
  index = IndexOf(key);
  return index >= 0;
}

// Goes through Put, so source names "a" and "A" end as one item "a" with the second value. Under
// daError the second raises, and the items put before it remain.
void TBSONObject::PutAll(const IBSONObject& source) {
  if (!source) return;
  for (int i = 0; i < source->Count(); ++i) {
    TBSONItem* item = source->GetItem(i);
    Put(item->Name(), item->Value());
  }
}

IBSONObject TBSONObject::Remove(std::string_view key) {
  int index = IndexOf(key);
  if (index >= 0) EraseItem(index);
  return Self();
}

IBSONObject TBSONObject::RemoveExact(std::string_view key) {
  Realize();
  for (size_t i = 0; i < FMap.size(); ++i)
    if (FMap[i]->Name() == key) {
      EraseItem(static_cast<int>(i));
      // Erasing shifts the positions, so the scan ends here; a further item of the same spelling
      // stays.
      break;
    }
  return Self();
}

// Takes over the item, which must come from FStore and not yet be listed: any failure destroys it.
// The index must not be negative.
void TBSONObject::PlaceItem(int index, TBSONItem* item) {
  try {
    Realize();
    // With 2 items and index 4, this adds Null items named "2" and "3", and the new item then
    // lands at 4.
    while (Count() < index) {
      TBSONItem* padding = NewItem(std::to_string(Count()), Variant::Null());
      try {
        FMap.push_back(padding);
      } catch (...) {
        FStore.Destroy(padding);
        throw;
      }
    }
    FMap.insert(static_cast<size_t>(index), item);
  } catch (...) {
    FStore.Destroy(item);
    throw;
  }
}

void TBSONObject::EraseItem(int index) {
  Realize();
  // Fetched before the erase, which drops the only listed address. The index is not checked here.
  TBSONItem* item = FMap[static_cast<size_t>(index)];
  FMap.erase(static_cast<size_t>(index));
  FStore.Destroy(item);
}

namespace detail {

namespace {

// The length of the well-formed UTF-8 sequence at p (p < end), 0 when none
// starts there (no overlong forms, surrogates or code points beyond U+10FFFF).
int sequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  if (c < 0x80) return 1;
  int extra;
  uint32_t cp;
  // C0 and C1 could only start overlong forms, and 80 to BF only continue a sequence, so none of
  // them is accepted as a start.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // The sequence needs extra + 1 bytes, so a text cut off inside a character is rejected before
  // reading past its end.
  if (end - p <= extra) return 0;
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
    cp = cp << 6 | (p[i] & 0x3F);
  }
  // The first byte alone does not rule these out: E0 80 80 gives 0 (overlong), ED A0 80 gives
  // 0xD800 (a surrogate) and F4 90 80 80 gives 0x110000.
  if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return extra + 1;
}

}  // namespace

bool validUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    // Skips eight ASCII bytes at a time: the mask tests the top bit of each byte, so byte order
    // does not matter, and memcpy allows any alignment. After each character checked singly, this
    // is tried again.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    int n = sequenceLength(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

void appendDisplayText(std::string& out, std::string_view text) {
  if (validUtf8(text)) {
    out += text;
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    int n = sequenceLength(p, end);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a good character behind a broken one survives: "a", E2, 82,
      // "b" becomes "a", two U+FFFD, "b".
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      p += n;
    }
  }
}

}  // namespace detail
