#pragma once

#include <cstdint>
#include <string>

// The size in bytes of a file; 0 when there is no such file.
std::int64_t fileSizeOf(const std::string& path);
