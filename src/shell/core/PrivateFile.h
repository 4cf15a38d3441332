#pragma once

// Files that hold the user's connections, passwords and projects: readable
// by the user only, and saved so that nobody sharing a folder can redirect
// the save.

#include <string>
#include <string_view>

// Makes the folder with mode 0700 when it is missing (its parents with the
// usual mode); an existing folder keeps its mode. False when it cannot be
// made or is not a folder.
bool makePrivateDirectory(const std::string& folder);

// Writes `bytes` to `path` through a temporary file in the same folder
// (privateFileTemporary), created exclusively (a file or link already under
// that name is removed, never written through), and then renamed over
// `path`. The file gets the mode 0600, or the stricter owner
// mode that the file being replaced had; it never gets more than 0600.
// Returns "" or the reason of the failure (the temporary file is removed).
std::string savePrivateFile(const std::string& path, std::string_view bytes);

// The temporary file of a save of `path`: a short hidden name in the same
// folder, the same for the same file name, that fits the system's limit on
// a name whatever the length of the final name (a name that just fits would
// not fit with a suffix added).
std::string privateFileTemporary(const std::string& path);

// Creates `path` empty with the mode 0600 when it is missing, and takes the
// group's and others' permissions off an existing file (a link is left
// alone). For files written by others (the settings store) that keep the
// mode of the file they replace.
void keepFilePrivate(const std::string& path);
