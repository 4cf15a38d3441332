#include "access/bson/JsonParse.h"

#include "access/bson/JsonReadInput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/BuildArena.h"
#include "access/bson/JsonNumberText.h"

namespace {

using json = nlohmann::ordered_json;

// The SAX events put the values of every open object or list on one work
// list; at its close an object or list takes its values over (each object
// with an index of its names once it is larger than a few members).
class ModelBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ModelBuilder> {
 public:
  // base: the text read in place; infinities: where numbers beyond a
  // double's range stood (blanked to "0"), and whether they are negative;
  // exact: numbers the model cannot hold exactly are kept as their text
  // (`tokens`: the blanked numbers' texts, in the order of `infinities`);
  // with allTexts as well, every number is kept as its text.
  ModelBuilder(const char* base, std::vector<std::pair<size_t, bool>> infinities, bool exact = false,
               std::vector<std::string> tokens = {}, bool allTexts = false)
      : FBase(base),
        FInfinities(std::move(infinities)),
        FExact(exact),
        FAllTexts(exact && allTexts),
        FTokens(std::move(tokens)) {
    FOpen.reserve(16);
    FValues.reserve(64);
  }

  json result;

  bool StartObject() { return open(false); }
  bool StartArray() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }
  bool Key(const char* name, rapidjson::SizeType length, bool) {
    if (!detail::validUtf8(std::string_view(name, length))) return false;
    FKey.assign(name, length);
    return true;
  }
  bool Null() { return put(json(nullptr)); }
  bool Bool(bool b) { return put(json(b)); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!detail::validUtf8(std::string_view(text, length))) return false;
    return put(json(std::string(text, length)));
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!FInfinities.empty()) {
      const size_t at = static_cast<size_t>(text - FBase);
      const auto it = std::lower_bound(FInfinities.begin(), FInfinities.end(), std::make_pair(at, false));
      if (it != FInfinities.end() && it->first == at) {
        if (FExact) return put(jsonNumberText(FTokens[static_cast<size_t>(it - FInfinities.begin())]));
        return put(json(it->second ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity()));
      }
    }
    const char* end = text + length;
    if (FAllTexts || (FExact && !jsonNumberHeldExactly(std::string_view(text, length))))
      return put(jsonNumberText(std::string_view(text, length)));
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      if (text[0] == '-') {
        int64_t i;
        if (std::from_chars(text, end, i).ec == std::errc()) return put(json(i));
      } else {
        uint64_t u;
        if (std::from_chars(text, end, u).ec == std::errc()) return put(json(u));
      }
    }
    double d;
    auto r = std::from_chars(text, end, d);
    if (r.ec == std::errc::result_out_of_range)
      d = std::strtod(std::string(text, length).c_str(), nullptr);
    else if (r.ec != std::errc())
      return false;
    return std::isfinite(d) && put(json(d));
  }

 private:
  struct Open {
    size_t first;      // where its values start on the work list
    std::string name;  // its name in the enclosing object
    bool isArray;
  };
  struct Value {
    std::string name;  // empty for list elements
    json value;
  };

  bool put(json&& value) {
    if (FOpen.empty()) {
      result = std::move(value);
      return true;
    }
    FValues.push_back(Value{FOpen.back().isArray ? std::string() : std::move(FKey), std::move(value)});
    return true;
  }

  bool open(bool isArray) {
    std::string name = FOpen.empty() || FOpen.back().isArray ? std::string() : std::move(FKey);
    FOpen.push_back(Open{FValues.size(), std::move(name), isArray});
    return true;
  }

  bool close() {
    Open done = std::move(FOpen.back());
    FOpen.pop_back();
    auto first = FValues.begin() + static_cast<std::ptrdiff_t>(done.first);
    json out = done.isArray ? json::array() : json::object();
    if (done.isArray) {
      auto& elements = *out.get_ptr<json::array_t*>();
      elements.reserve(static_cast<size_t>(FValues.end() - first));
      for (auto v = first; v != FValues.end(); ++v) elements.push_back(std::move(v->value));
    } else {
      fillObject(*out.get_ptr<json::object_t*>(), first);
    }
    FValues.erase(first, FValues.end());
    FKey = std::move(done.name);
    return put(std::move(out));
  }

  using Values = std::vector<Value, detail::ScratchAllocator<Value>>;

  // An object's members in order: a repeated name keeps its first place and
  // takes the last value.
  void fillObject(json::object_t& members, Values::iterator first) {
    const size_t count = static_cast<size_t>(FValues.end() - first);
    members.reserve(count);  // (members do not move from here on)
    auto append = [&](Value& v) { members.Container::emplace_back(std::move(v.name), std::move(v.value)); };
    if (count <= kLinear) {
      for (auto v = first; v != FValues.end(); ++v) {
        auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == v->name; });
        if (same != members.end())
          same->second = std::move(v->value);
        else
          append(*v);
      }
      return;
    }
    // An open-addressed index of the names: hash and position + 1.
    size_t size = 2 * kLinear;
    while (size < 2 * count) size *= 2;
    FIndex.assign(size, Slot{0, 0});
    const size_t mask = size - 1;
    for (auto v = first; v != FValues.end(); ++v) {
      auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(v->name));
      size_t at = hash & mask;
      bool repeated = false;
      for (; FIndex[at].index; at = (at + 1) & mask) {
        auto& member = members.Container::operator[](FIndex[at].index - 1);
        if (FIndex[at].hash == hash && member.first == v->name) {
          member.second = std::move(v->value);
          repeated = true;
          break;
        }
      }
      if (repeated) continue;
      append(*v);
      FIndex[at] = Slot{hash, static_cast<uint32_t>(members.size())};
    }
  }

  static constexpr size_t kLinear = 16;
  struct Slot {
    uint32_t hash;
    uint32_t index;
  };

  const char* FBase;
  std::vector<std::pair<size_t, bool>> FInfinities;
  bool FExact = false;
  bool FAllTexts = false;
  std::vector<std::string> FTokens;
  std::vector<Open> FOpen;
  Values FValues;
  std::vector<Slot> FIndex;
  std::string FKey;
};

// The numbers of a JSON text (read in place) beyond a double's range, which
// the reader refuses: each is blanked to "0" and its place and sign noted.
// tokens (when given) takes each blanked number's text.
std::vector<std::pair<size_t, bool>> blankInfinities(char* p, size_t n, std::vector<std::string>* tokens = nullptr) {
  std::vector<std::pair<size_t, bool>> out;
  bool inString = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    size_t j = i;
    bool exponent = false;
    while (j < n && ((p[j] >= '0' && p[j] <= '9') || p[j] == '+' || p[j] == '-' || p[j] == '.' || p[j] == 'e' ||
                     p[j] == 'E')) {
      exponent = exponent || p[j] == 'e' || p[j] == 'E';
      ++j;
    }
    if (exponent || j - i > 300) {
      const std::string token(p + i, j - i);
      // Only a JSON number ("01e400" or "1.e400" is none: the reader
      // refuses it, as every reader of JSON text does).
      char* end = nullptr;
      const double d = isJsonNumberSyntax(token) ? std::strtod(token.c_str(), &end) : 0;
      if (end == token.c_str() + token.size() && std::isinf(d)) {
        out.emplace_back(i, token[0] == '-');
        if (tokens) tokens->push_back(token);
        p[i] = '0';
        std::memset(p + i + 1, ' ', j - i - 1);
      }
    }
    i = j - 1;
  }
  return out;
}

json parse(std::string_view text, bool overflowToInfinity, bool exact = false, bool allTexts = false) {
  // A UTF-8 byte order mark is skipped; a zero byte ends the text (the
  // model's parse ends there too, and refuses one inside a text).
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (const void* zero = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  // Read in place in a copy (see JsonReadInput.h).
  const size_t size = detail::readingCopySize(text.size());
  struct ScratchFree {
    size_t size;
    void operator()(char* p) const { detail::releaseScratch(p, size); }
  };
  std::unique_ptr<char[], ScratchFree> buffer(static_cast<char*>(detail::takeScratch(size)), ScratchFree{size});
  const bool fast = detail::copyForReading(buffer.get(), text);
  for (bool again = false;; again = true) {
    std::vector<std::pair<size_t, bool>> infinities;
    std::vector<std::string> tokens;
    if (overflowToInfinity) infinities = blankInfinities(buffer.get(), text.size(), exact ? &tokens : nullptr);
    ModelBuilder builder(buffer.get(), std::move(infinities), exact, std::move(tokens), allTexts);
    // The iterative reader: nesting of any depth, as the model's parse allows.
    const rapidjson::ParseResult ok = detail::readInPlace<rapidjson::kParseIterativeFlag>(buffer.get(), fast, builder);
    if (ok) return std::move(builder.result);
    // A zero with a large exponent is read once more (see JsonReadInput.h).
    if (again || ok.Code() != rapidjson::kParseErrorNumberTooBig ||
        !detail::recopyZeroesWithLargeExponents(buffer.get(), text))
      return json(json::value_t::discarded);
  }
}

}  // namespace

nlohmann::ordered_json parseJsonText(std::string_view text) { return parse(text, false); }

nlohmann::ordered_json parseStoredJsonText(std::string_view text) { return parse(text, true); }

nlohmann::ordered_json parseExactJsonText(std::string_view text) { return parse(text, true, true); }

nlohmann::ordered_json parseJsonTextWithNumberTexts(std::string_view text) {
  return parse(text, true, true, true);
}

nlohmann::ordered_json parseJsonTextOrThrow(std::string_view text) {
  json value = parseJsonText(text);
  // The model's own parse gives the error (with its position and message).
  if (value.is_discarded()) return json::parse(text);
  return value;
}
