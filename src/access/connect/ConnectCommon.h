#pragma once

// Helpers the connectors share.

#include <nlohmann/json.hpp>
#include <string>

#include "access/connect/ConnectDialogs.h"

namespace connect_detail {

using json = nlohmann::ordered_json;

// The description as a JSON object; false when the text is none.
bool parseDescription(const std::string& description, json& object);

// A member's value as trimmed text (numbers in their JSON form, null as the
// empty text). Raises std::runtime_error when the member is missing.
std::string text(const json& object, const char* key);
// A credential ("user", "password", "proxyuser", "proxypwd") exactly as
// stored, blanks at its ends included (null as the empty text). Raises
// std::runtime_error when the member is missing.
std::string credentialText(const json& object, const char* key);
// True when the member exists and is not null.
bool present(const json& object, const char* key);
// A member taken as a number (a JSON number or a text holding one). Raises
// std::runtime_error otherwise.
double number(const json& object, const char* key);
// A port number for a socket: the number truncated to an integer (0-65535).
int portNumber(const json& object, const char* key);
// The number in the general format: an integer without decimals.
std::string numberText(double value);

std::string trim(const std::string& text);
std::string lower(std::string text);
bool contains(const std::string& text, const std::string& part);

// Reports a failure: into `error` when given, through the dialogs when the
// flag is set.
class Report {
 public:
  Report(bool showDialogs, IConnectDialogs* dialogs, std::string* error)
      : show_(showDialogs), dialogs_(dialogs), error_(error) {
    if (error_) error_->clear();
  }
  void fail(const std::string& message) const {
    if (error_) *error_ = message;
    if (show_ && dialogs_) dialogs_->showError(message);
  }
  bool showDialogs() const { return show_; }

 private:
  bool show_;
  IConnectDialogs* dialogs_;
  std::string* error_;
};

}  // namespace connect_detail
