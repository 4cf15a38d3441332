#include "access/bson/BSONObject.h"

#include <QString>
#include <stdexcept>

#include "access/bson/BSONObjectId.h"
#include "access/bson/JsonWriter.h"
#include "access/bson/MongoException.h"

namespace detail {

bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if ((x | y) & 0x80) break;  // not ASCII from here: compare by case folding
      if (x != y) {
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
      }
    }
    if (i == a.size()) return true;
  } else {
    // Case folding can change the byte length only outside ASCII.
    bool ascii = true;
    for (char c : a) ascii = ascii && !(c & 0x80);
    for (char c : b) ascii = ascii && !(c & 0x80);
    if (ascii) return false;
  }
  return QString::compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                          QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                          Qt::CaseInsensitive) == 0;
}

}  // namespace detail

TBSONObject::TBSONObject() = default;

TBSONObject::~TBSONObject() {
  // Items go from the last to the first.
  while (!FMap.empty()) FMap.pop_back();
}

IBSONObject TBSONObject::Create() { return std::make_shared<TBSONObject>(); }

IBSONObject TBSONObject::EMPTY() { return std::make_shared<TBSONObject>(); }

IBSONObject TBSONObject::NewFrom(std::string_view key, Variant value) {
  IBSONObject doc = Create();
  doc->Put(key, std::move(value));
  return doc;
}

TBSONItem* TBSONObject::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return FMap[static_cast<size_t>(index)].get();
}

TBSONItem* TBSONObject::GetItems(std::string_view key) {
  if (TBSONItem* item = Find(key)) return item;
  FMap.push_back(std::make_unique<TBSONItem>(std::string(key), Variant::Null()));
  return FMap.back().get();
}

bool TBSONObject::HasOid() const {
  TBSONItem* item = Find("_id");
  return item && item->IsObjectId();
}

IBSONObjectId TBSONObject::GetOid() const {
  TBSONItem* item = Find("_id");
  IBSONObjectId oid = item ? item->GetAsObjectId() : nullptr;
  if (!oid) throw EBSONObjectHasNoObjectId("Object has no \"_id\" field.");
  return oid;
}

std::string TBSONObject::AsJson() const { return detail::documentJson(*this, false); }

std::string TBSONObject::AsJsonReadable() const { return detail::documentJson(*this, true); }

void TBSONObject::SetDuplicatesAction(TDuplicatesAction value) {
  if (value == FDuplicatesAction) return;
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
    FMap.push_back(std::make_unique<TBSONItem>(std::string(key), std::move(value)));
  }
  return Self();
}

int TBSONObject::IndexOf(std::string_view key) const {
  for (size_t i = 0; i < FMap.size(); ++i)
    if (detail::sameKey(FMap[i]->Name(), key)) return static_cast<int>(i);
  return -1;
}

TBSONItem* TBSONObject::Find(std::string_view key) const {
  int index = IndexOf(key);
  return index >= 0 ? FMap[static_cast<size_t>(index)].get() : nullptr;
}

bool TBSONObject::Find(std::string_view key, int& index) const {
  index = IndexOf(key);
  return index >= 0;
}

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

void TBSONObject::PlaceItem(int index, std::unique_ptr<TBSONItem> item) {
  while (Count() < index)
    FMap.push_back(std::make_unique<TBSONItem>(std::to_string(Count()), Variant::Null()));
  FMap.insert(FMap.begin() + index, std::move(item));
}

void TBSONObject::EraseItem(int index) { FMap.erase(FMap.begin() + index); }

namespace detail {

bool validUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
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
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i] & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace detail
