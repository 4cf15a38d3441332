/*
 * Finds the parameter names in a statement and builds connect descriptors from direct-mode server
 * texts. The statement scan is a single pass that steps over quotes and comments; the descriptor
 * is put together only after host, port and name have each been checked character by character.
 */
#include "platform/oracle/OraText.h"

#include <cctype>

#include "platform/oracle/OraTypes.h"

namespace {

bool isNameChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count as letters, so names in UTF-8 are not cut.
  return std::isalnum(u) || c == '_' || c == '$' || c == '#' || u >= 0x80;
}

bool validHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// Parentheses, "=" and blanks are left out, since they could alter the descriptor's structure.
bool validNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '$' || c == '#';
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

[[noreturn]] void badServer(const std::string& server) {
  throw EOraError("Invalid Oracle server \"" + server +
                  "\": expected host:port:SID or host:port/service_name");
}

}  // namespace

bool oraSameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::vector<std::string> oraParamNames(const std::string& sql) {
  std::vector<std::string> names;
  // The first spelling met is the one kept.
  auto add = [&](const std::string& name) {
    for (const auto& n : names)
      if (oraSameText(n, name)) return;
    names.push_back(name);
  };
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {  // literal or quoted identifier; '' and "" stay inside
      ++i;
      while (i < n) {
        if (sql[i] == c) {
          if (i + 1 < n && sql[i + 1] == c) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      // Steps past the closing quote; an unclosed one ends the scan.
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      // An unclosed comment reaches to the end of the text.
      i = end == std::string::npos ? n : end + 2;
    } else if (c == ':') {
      if (i + 1 < n && (sql[i + 1] == '=' || sql[i + 1] == ':')) {
        i += 2;
        continue;
      }
      // Reached by the third colon of ":::a", whose first two were skipped as a pair.
      if (i > 0 && sql[i - 1] == ':') {
        ++i;
        continue;
      }
      size_t j = i + 1;
      if (j < n && sql[j] == '"') {
        const size_t end = sql.find('"', j + 1);
        if (end != std::string::npos && end > j + 1) {
          add(sql.substr(j + 1, end - j - 1));
          i = end + 1;
          continue;
        }
        // An empty or unclosed quoted name is no parameter; the scan resumes at the quote and
        // treats it as ordinary quoted text.
        i = j;
        continue;
      }
      while (j < n && isNameChar(sql[j])) ++j;
      // A colon with no name after it adds nothing.
      if (j > i + 1) add(sql.substr(i + 1, j - i - 1));
      i = j;
    } else {
      ++i;
    }
  }
  return names;
}

bool oraIsDirectServer(const std::string& server) { return server.find(':') != std::string::npos; }

std::string oraConnectDescriptor(const std::string& serverText) {
  const std::string server = trimmed(serverText);
  const size_t c1 = server.find(':');
  if (c1 == std::string::npos || c1 == 0) badServer(server);
  const std::string host = server.substr(0, c1);
  // In "db1:1521:ORCL" the separators are at 3 and 8, which gives the port "1521" and the name
  // "ORCL".
  const size_t sep = server.find_first_of(":/", c1 + 1);
  if (sep == std::string::npos) badServer(server);
  const std::string port = server.substr(c1 + 1, sep - c1 - 1);
  const std::string name = server.substr(sep + 1);
  for (char ch : host)
    if (!validHostChar(ch)) badServer(server);
  // Five digits at most also keep std::stoi within range.
  if (port.empty() || port.size() > 5) badServer(server);
  for (char ch : port)
    if (!std::isdigit(static_cast<unsigned char>(ch))) badServer(server);
  const int portNumber = std::stoi(port);
  if (portNumber < 1 || portNumber > 65535) badServer(server);
  if (name.empty()) badServer(server);
  // Also refuses a further ":" or "/", which would have ended up in the name.
  for (char ch : name)
    if (!validNameChar(ch)) badServer(server);
  const std::string target = server[sep] == '/' ? "(SERVICE_NAME=" + name + ")" : "(SID=" + name + ")";
  // The port is written from its number, so "01521" becomes 1521.
  return "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=" + host + ")(PORT=" + std::to_string(portNumber) +
         "))(CONNECT_DATA=" + target + "))";
}
