#include "access/thrift/HBaseHelpers.h"

#include <array>

using rudo::thrift::detail::replaceAllIgnoreCase;
using rudo::thrift::detail::trim;

void splitHBaseColumnName(const std::string& name, std::string& family, std::string& qualifier) {
  const auto colon = name.find(':');
  if (colon == std::string::npos) {
    family = name;
    qualifier.clear();
  } else {
    family = trim(std::string_view(name).substr(0, colon));
    qualifier = trim(std::string_view(name).substr(colon + 1));
  }
  if (qualifier.empty()) qualifier = family;
}

void normalizeHBaseFilter(const std::string& filter, std::string& normalised) {
  if (trim(filter).empty()) {
    normalised.clear();
    return;
  }
  std::string text;
  text.reserve(filter.size());
  for (size_t i = 0; i < filter.size(); ++i) {
    if (filter[i] == '\r' && i + 1 < filter.size() && filter[i + 1] == '\n') {
      text += ' ';
      ++i;
    } else {
      text += filter[i];
    }
  }
  static constexpr std::array<std::string_view, 11> kWords = {
      " OR ",      " AND ",       " SKIP ",
      " WHILE ",   " LESS ",      " LESS_OR_EQUAL ",
      " EQUAL ",   " NOT_EQUAL ", " GREATER_OR_EQUAL ",
      " GREATER ", " NO_OP "};
  for (std::string_view word : kWords) text = replaceAllIgnoreCase(text, word, word);
  normalised = std::move(text);
}
