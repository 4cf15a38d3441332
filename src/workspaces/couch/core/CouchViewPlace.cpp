#include "workspaces/couch/core/CouchViewPlace.h"

#include "access/couch/CouchText.h"

using json = nlohmann::ordered_json;

namespace {

json placeOf(const json& row) {
  json place = json::object();
  place["key"] = row.is_object() && row.contains("key") ? row["key"] : json();
  place["id"] = row.is_object() && row.contains("id") ? row["id"] : json();
  return place;
}

}  // namespace

std::string TCouchViewPlace::parameters(const std::string& given) const {
  if (!started()) return given;
  std::string kept = couch_detail::withoutParameters("?" + given, {"skip", "startkey", "startkey_docid"});
  kept +=
      std::string(kept.find('?') == std::string::npos ? "?" : "&") +
      "startkey=" + couch_detail::urlSegment(FLast["key"].dump()) + "&startkey_docid=" +
      couch_detail::urlSegment(FLast["id"].is_string() ? FLast["id"].get<std::string>() : FLast["id"].dump());
  return kept.substr(kept.find('?') + 1);
}

int64_t TCouchViewPlace::ask(int64_t rows) const {
  if (rows <= 0 || !started()) return rows;
  const auto atPlace = FReadAtLastKey.find(FLast["id"].dump());
  return rows + (atPlace == FReadAtLastKey.end() ? 0 : atPlace->second);
}

void TCouchViewPlace::beginPage() { FPassOver = FReadAtLastKey; }

bool TCouchViewPlace::take(const json& row) {
  json place = placeOf(row);
  if (started() && place["key"] == FLast["key"]) {
    const auto read = FPassOver.find(place["id"].dump());
    if (read != FPassOver.end() && read->second > 0) {
      --read->second;
      return false;
    }
    // The next page starts at this row's id: the ids read before it under
    // the key never come again, and are not kept (a view whose rows share
    // one key would keep every id of the database).
    if (place["id"] != FLast["id"]) FReadAtLastKey.clear();
  } else {
    FReadAtLastKey.clear();
  }
  ++FReadAtLastKey[place["id"].dump()];
  FLast = std::move(place);
  return true;
}
