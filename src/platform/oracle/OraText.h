#pragma once

// Text helpers of the Oracle layer: parameter names in statement text and the
// connect descriptor of a "host:port:SID" server text.

#include <string>
#include <vector>

// The names of the ":name" parameters of a statement in order of first
// appearance, each once (letter case ignored). Text inside quotes and
// comments, ":=" and "::" are not parameters; a quoted name (:"Name") keeps
// its letter case.
std::vector<std::string> oraParamNames(const std::string& sql);

// True when the server text asks for the direct network mode (it holds ":").
bool oraIsDirectServer(const std::string& server);

// The connect descriptor of a direct-mode server text: "host:port:SID" or
// "host:port/service_name" (host a name or IPv4 address, port 1-65535).
// Raises EOraError for any other form or for characters that would change
// the descriptor's structure.
std::string oraConnectDescriptor(const std::string& server);

// Letter case ignored, ASCII only.
bool oraSameText(const std::string& a, const std::string& b);
