#pragma once

// The text a command editor holds for a command given with CR LF breaks, as
// the tests expect it.

#include <algorithm>
#include <string>

namespace rudo::test {

// The command as the editor holds it once the conversion put it there: its
// CR LF pieces each trimmed (as they replace a selection) or not, and every
// line break, a lone CR too, one LF.
inline std::string editorForm(const std::string& command, bool trimmedPieces) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t br = command.find("\r\n", pos);
    std::string p = command.substr(pos, br == std::string::npos ? std::string::npos : br - pos);
    while (trimmedPieces && !p.empty() && static_cast<unsigned char>(p.front()) <= 32) p.erase(0, 1);
    while (trimmedPieces && !p.empty() && static_cast<unsigned char>(p.back()) <= 32) p.pop_back();
    out += p;
    if (br == std::string::npos) break;
    out += '\n';
    pos = br + 2;
  }
  std::replace(out.begin(), out.end(), '\r', '\n');
  return out;
}

}  // namespace rudo::test
