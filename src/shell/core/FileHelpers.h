#pragma once

#include <cstdint>
#include <string>

// Deletes every file of the folder "data" in the directory part of `path`
// (everything up to its last "/"): given the data folder followed by "data",
// the data folder's scratch sub-folder. Sub-folders and files that cannot be
// deleted are left alone. Throws std::invalid_argument for a relative path,
// which would name a folder that depends on the current directory.
void clearDataFolder(const std::string& path);

// The size in bytes of a file; 0 when there is no such file.
std::int64_t fileSizeOf(const std::string& path);
