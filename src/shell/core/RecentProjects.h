#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The list of recent projects: a plain text file, one project file path per
// line (CR LF), newest first, each path once (letter case ignored). Paths of
// files that no longer exist are dropped whenever the list is rewritten.

// The list file: "templates/projectFiles.txt" in the data folder.
std::string recentProjectsFile();

// Puts a project file first in the list file, under its absolute path (a
// relative name is taken from the current folder): drops the lines that name no
// existing file, moves the line naming the file (letter case ignored; the
// line keeps its own spelling) to the top, or inserts the name there, and
// writes the list anew (through a new file renamed over the old one). Lines
// are compared by the absolute paths they name. A list file that cannot be
// read (not a regular file, or refused by the system) is kept aside first
// (keepFileAside), so that the paths it holds are not lost.
// Returns an empty text, or the error when the file cannot be written.
std::string saveFileToMenuFile(const std::string& listFile, const std::string& fileName);

// The entries of the recent projects menu: the first lines (at most `limit`)
// of the list file that name existing files, as they stand. The file is not
// changed. Empty when the file does not exist or cannot be read (only a
// regular file is read: a named pipe is never waited on).
std::vector<std::string> recentProjectMenuItems(const std::string& listFile, std::size_t limit = 10);
