// The load worker's mapping step: turns a record's document, in place, into
// the document the target receives.

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "projects/core/DocumentMapping.h"
#include "projects/core/TLdThread.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridConversions.h"

using json = nlohmann::ordered_json;

// What the mapping step remembers about one mapping node for the rest of the
// run: names of document items that no child maps, and (fixed by the first
// document) the sources that are renamed and the targets of all children.
struct TLdMappingNode {
  std::vector<std::string> removeFields;
  bool listsMade = false;
  std::vector<std::string> srcList, trgList;
};

struct TLdMappingCaches {
  std::unordered_map<const json*, TLdMappingNode> nodes;
};

namespace {

const std::string* textOf(const json& node, const char* name) {
  auto it = node.find(name);
  return it != node.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool containsName(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (detail::sameKey(n, name)) return true;
  return false;
}

// The value of an item as the conversions of the plain map types take it.
Variant plainValueOf(const TBSONItem& item) {
  const Variant& value = item.Value();
  if (!value.isInterface()) return value;
  if (auto ref = variantAs<TBSONDBRef>(value)) return Variant(ref->GetDB());
  if (auto sub = variantAs<TBSONObject>(value)) return Variant(sub->AsJson());
  if (auto symbol = variantAs<TBSONSymbol>(value)) return Variant(symbol->GetSymbol());
  if (auto code = variantAs<TBSONCode>(value)) return Variant(code->GetCode());
  if (auto code = variantAs<TBSONCode_W_Scope>(value)) return Variant(code->GetCode());
  if (auto regex = variantAs<TBSONRegEx>(value)) return Variant(regex->GetPattern());
  if (auto oid = variantAs<TBSONObjectId>(value)) return Variant(oid->GetOID());
  if (auto stamp = variantAs<TBSONTimeStamp>(value))
    return Variant::fromDateTime(unixTimeToDateTime(stamp->GetTime()));
  return value;
}

// A text made from a value: a text the database stored stays a stored
// text, which is written as a string whatever it reads like (a braced GUID,
// "MinKey").
Variant textFrom(const Variant& v, std::string text) {
  return v.isStoredText() ? Variant::storedText(std::move(text)) : Variant(std::move(text));
}

// A number read from the source as the number it holds: a double as
// itself, a whole number as a 64-bit integer. Its display text keeps 15
// significant digits, and a whole number read back from it as a double
// loses its lowest digits beyond 2^53; the rules for typed text are for
// texts. Nothing for any other value.
std::optional<Variant> heldNumber(const Variant& v) {
  if (v.kind() == varDouble) return Variant(v.rawDouble());
  if (v.isInteger() && v.kind() != varUInt64) return Variant(static_cast<long long>(v.rawInt()));
  return std::nullopt;
}

// The value converted to a map type; nothing when the conversion fails.
std::optional<Variant> convertTo(const std::string& type, const Variant& v) {
  try {
    // A text stays whole: line breaks, tabs and other control characters
    // are part of what the source holds (a note, an address, a script).
    if (type == "String") return textFrom(v, v.asString());
    if (type == "Number") {
      if (std::optional<Variant> number = heldNumber(v)) return number;
      const std::optional<Variant> number = readRegionalNumber(detail::trimText(v.asString()));
      if (!number) return std::nullopt;
      // A text of whole digits is that whole number, every digit kept.
      if (number->kind() == varInt64) return number;
      return Variant(number->asDouble());
    }
    if (type == "Boolean") {
      const std::string text = detail::foldKey(detail::trimText(v.asString()));
      if (text == "true") return Variant(true);
      if (text == "false") return Variant(false);
      if (v.isText()) return std::nullopt;
      return Variant(v.asBoolean());
    }
    if (type == "DateTime") {
      // A date-time stays itself: its display text has no milliseconds.
      if (v.isDateTime()) return v;
      const std::optional<TDateTime> at = readRegionalDateTime(detail::trimText(v.asString()));
      if (!at) return std::nullopt;
      return Variant::fromDateTime(*at);
    }
    if (type == "Binary") return v;
    return Variant(v.asString());
  } catch (const EVariantTypeCastError&) {
    return std::nullopt;
  }
}

// Names that differ only in letter case are separate members: the item a
// child's source names is the one spelled exactly so, else the first whose
// name matches it with letter case ignored and that no child names exactly
// (`sources`: the children's sources as written).
TBSONItem* sourceItem(const IBSONObject& doc, const std::string& src, const std::vector<std::string>& sources) {
  for (int i = 0; i < doc->Count(); ++i)
    if (doc->GetItem(i)->Name() == src) return doc->GetItem(i);
  for (int i = 0; i < doc->Count(); ++i) {
    const std::string& name = doc->GetItem(i)->Name();
    if (detail::sameKey(name, src) && std::find(sources.begin(), sources.end(), name) == sources.end())
      return doc->GetItem(i);
  }
  return nullptr;
}

void removeSourceItem(const IBSONObject& doc, const std::string& src, const std::vector<std::string>& sources) {
  if (const TBSONItem* item = sourceItem(doc, src, sources)) doc->RemoveExact(std::string(item->Name()));
}

// The name a child's value goes under: the item spelled as the target;
// else its own source item when that differs from the target only in
// letter case; else the first item so named with letter case ignored that
// no child names exactly as its source or target (each keeps its
// spelling); else the target as spelled, a new item.
std::string targetName(const IBSONObject& doc, const std::string& trg, const std::string& srcName,
                       const std::vector<std::string>& sources, const std::vector<std::string>& targets) {
  for (int i = 0; i < doc->Count(); ++i)
    if (doc->GetItem(i)->Name() == trg) return trg;
  if (!srcName.empty() && detail::sameKey(srcName, trg)) return srcName;
  const auto named = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (int i = 0; i < doc->Count(); ++i) {
    const std::string& name = doc->GetItem(i)->Name();
    if (detail::sameKey(name, trg) && !named(sources, name) && !named(targets, name)) return name;
  }
  return trg;
}

// The text of an item for the JSON map types: empty when absent or null.
std::string jsonSourceText(const IBSONObject& doc, const std::string& src, const std::vector<std::string>& sources) {
  const TBSONItem* item = sourceItem(doc, src, sources);
  if (!item || item->Value().isNull() || item->Value().isEmpty()) return {};
  return unescapeValue(item->Value()).asString();
}

[[noreturn]] void invalidCast() { throw EVariantTypeCastError("Invalid class typecast"); }

}  // namespace

void TLdThread::process(const TLoadMapEntry& entry, const TLdRecord& record, const std::string& dsName,
                        const std::string& kind, IBSONObject& doc) {
  mapDocument(entry.children, record, dsName, kind, doc);
}

void TLdThread::mapDocument(const json& children, const TLdRecord& record, const std::string& dsName,
                            const std::string& kind, IBSONObject& doc) {
  // 1, 2: a node without children maps nothing
  if (!children.is_array()) return;
  if (!FMappingCaches) FMappingCaches = std::make_shared<TLdMappingCaches>();
  TLdMappingNode& node = FMappingCaches->nodes[&children];
  if (children.empty() || !doc) return;

  // 3, 4: items that no child maps
  for (int i = doc->Count() - 1; i >= 0; --i) {
    const std::string& name = doc->GetItem(i)->Name();
    if (name != kDataObjectField && !containsName(node.removeFields, name) && !isMappedSourceName(children, name))
      node.removeFields.push_back(name);
  }
  for (int i = doc->Count() - 1; i >= 0; --i) {
    const std::string name = doc->GetItem(i)->Name();
    if (name != kDataObjectField && containsName(node.removeFields, name)) doc->RemoveExact(name);
  }

  // 5
  putParentPlaceholders(children, doc);

  // 6: the first document decides which sources are renamed. The lists
  // follow from the children alone: they are made whole before any child is
  // mapped, so that a first document whose mapping fails leaves them whole.
  if (!node.listsMade) {
    node.listsMade = true;
    for (const json& child : children) {
      const std::string* srcText = child.is_object() ? textOf(child, "source") : nullptr;
      const std::string* trgText = child.is_object() ? textOf(child, "target") : nullptr;
      if (!srcText || !trgText || detail::isBlank(*srcText) || detail::isBlank(*trgText)) continue;
      const std::string trg = detail::trimText(*trgText);
      if (!detail::sameKey(detail::trimText(*srcText), trg)) node.srcList.push_back(*srcText);
      node.trgList.push_back(trg);
    }
  }

  // 7; the exact names of the items the children took and put
  std::vector<std::string> sources, targets, taken, put;
  for (const json& child : children) {
    if (!child.is_object()) continue;
    if (const std::string* source = textOf(child, "source")) sources.push_back(*source);
    if (const std::string* target = textOf(child, "target")) targets.push_back(detail::trimText(*target));
  }
  for (const json& child : children) {
    if (!child.is_object()) continue;
    const std::string* srcText = textOf(child, "source");
    const std::string* trgText = textOf(child, "target");
    if (!srcText || !trgText || detail::isBlank(*srcText) || detail::isBlank(*trgText)) continue;
    const std::string& src = *srcText;
    const std::string trg = detail::trimText(*trgText);
    const std::string* typeText = textOf(child, "targettype");
    const std::string type = typeText ? detail::trimText(*typeText) : std::string();

    if (detail::foldKey(trg) == "_id") {
      if (const TBSONItem* item = sourceItem(doc, src, sources)) {
        taken.push_back(item->Name());
        Variant id;
        if (type == "String")
          id = textFrom(item->Value(), item->Value().asString());
        else if (type == "Number")
          id = heldNumber(item->Value()) ? *heldNumber(item->Value()) : Variant(item->Value().asDouble());
        else
          id = Variant(TBSONObjectId::NewFrom());
        doc->Remove("_id");
        doc->Put("_id", std::move(id));
        continue;
      }
    }

    if (type == "Data Source (JSON Object)") {
      IBSONObject sub = nestedObject(child, record, doc, src, dsName, kind);
      removeSourceItem(doc, src, sources);
      const std::string name = targetName(doc, trg, {}, sources, targets);
      put.push_back(name);
      if (sub)
        doc->PutExact(name, Variant(sub));
      else
        doc->PutExact(name, Variant::Null());
    } else if (type == "Data Source (JSON List)" || type == "Linked Data") {
      IBSONArray list = nestedList(child, record, doc, src, kind);
      removeSourceItem(doc, src, sources);
      const std::string name =
          targetName(doc, type == "Linked Data" ? trg + "$LinkedData$" : trg, {}, sources, targets);
      put.push_back(name);
      if (list)
        doc->PutExact(name, Variant(list));
      else
        doc->PutExact(name, Variant::Null());
    } else if (type == "JSON Object" || type == "JSON List") {
      if (const TBSONItem* item = sourceItem(doc, src, sources)) taken.push_back(item->Name());
      const std::string text = jsonSourceText(doc, src, sources);
      const json parsed = parseJsonText(text);
      const bool isJson = !parsed.is_discarded();
      if (isJson && (type == "JSON Object" ? !parsed.is_object() : !parsed.is_array())) invalidCast();
      removeSourceItem(doc, src, sources);
      const std::string name = targetName(doc, trg, {}, sources, targets);
      put.push_back(name);
      if (!isJson)
        doc->PutExact(name, Variant(text));
      else if (parsed.is_object())
        doc->PutExact(name, Variant(jsonToBson(parsed, true)));
      else
        doc->PutExact(name, Variant(jsonListToBson(parsed, true)));
    } else if (type == "JSON from XML") {
      const TBSONItem* item = sourceItem(doc, src, sources);
      if (!item) continue;
      taken.push_back(item->Name());
      const std::string text = jsonSourceText(doc, src, sources);
      if (text.empty()) continue;
      const std::optional<json> parsed = xmlToJson(text);
      if (!parsed || !(parsed->is_object() || parsed->is_array())) continue;
      removeSourceItem(doc, src, sources);
      const std::string name = targetName(doc, trg, {}, sources, targets);
      put.push_back(name);
      if (parsed->is_object())
        doc->PutExact(name, Variant(jsonToBson(*parsed, true)));
      else
        doc->PutExact(name, Variant(jsonListToBson(*parsed, true)));
    } else {
      const TBSONItem* item = sourceItem(doc, src, sources);
      if (!item) continue;
      const std::string srcName = item->Name();
      const std::string name = targetName(doc, trg, srcName, sources, targets);
      taken.push_back(srcName);
      put.push_back(name);
      const Variant v = plainValueOf(*item);
      if (v.isNull()) {
        if (!ignoreNulls) doc->PutExact(name, Variant::Null());
      } else if (v.isInterface()) {
        doc->PutExact(name, v);
      } else if (v.isEmpty() && !ignoreNulls) {
        putExactBsonValue(doc, name, Variant::Null(), false);
      } else if (const std::optional<Variant> converted = convertTo(type, v)) {
        // A text the database stored is put as it is: typed, its quotes
        // would be escaped and the text then read back by the rules for
        // typed text (trimmed, entities replaced).
        if (converted->isStoredText() && !detail::isBlank(converted->text()))
          doc->PutExact(name, *converted);
        else
          putExactBsonValue(doc, name, *converted, ignoreNulls);
      } else {
        doc->PutExact(name, v);
      }
    }
  }

  // 8
  for (const std::string& name : node.srcList) removeSourceItem(doc, name, sources);

  // An item whose name differs only in letter case from a source a child
  // took, and that no child took or put, is mapped by no child.
  for (int i = doc->Count() - 1; i >= 0; --i) {
    const std::string name = doc->GetItem(i)->Name();
    const auto same = [&](const std::string& n) { return n == name; };
    const auto variant = [&](const std::string& n) { return n != name && detail::sameKey(n, name); };
    if (std::any_of(taken.begin(), taken.end(), same) || std::any_of(put.begin(), put.end(), same)) continue;
    if (std::any_of(taken.begin(), taken.end(), variant)) doc->RemoveExact(name);
  }

  // 9: what the mapping put beyond its targets
  if (doc->Count() > static_cast<int>(children.size())) {
    for (int i = doc->Count() - 1; i >= 0; --i) {
      const std::string name = doc->GetItem(i)->Name();
      if (name == kDataObjectField || containsName(node.trgList, name) || isMappedSourceName(children, name))
        continue;
      if (!containsName(node.removeFields, name)) node.removeFields.push_back(name);
      doc->RemoveExact(name);
    }
  }
}
