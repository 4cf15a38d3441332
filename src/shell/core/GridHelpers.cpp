#include "shell/core/GridHelpers.h"

#include <QString>

namespace {

// A JSON value as text: a string as it is, null as nothing, any other value
// as its JSON text (numbers in decimal, true, false, ...).
std::string valueText(const nlohmann::ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

}  // namespace

std::string hostPortCaption(const std::string& description) {
  const auto json = nlohmann::ordered_json::parse(description, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return {};
  std::string text;
  if (auto host = json.find("host"); host != json.end()) text = valueText(*host);
  if (auto port = json.find("port"); port != json.end()) (text += ':') += valueText(*port);
  return " (" + text + ")";
}

bool listContainsText(const nlohmann::ordered_json& list, const std::string& text) {
  if (!list.is_array()) return false;
  const QString wanted = QString::fromStdString(text);
  for (const auto& item : list)
    if (QString::fromStdString(valueText(item)).compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

std::string bytesToHex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0x0F];
  }
  return hex;
}
