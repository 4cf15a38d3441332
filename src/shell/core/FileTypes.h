#pragma once

#include <string>
#include <vector>

// The file types the system knows, for the value panel's "Binary Data Type"
// list: one entry per file-name extension, the extension in capitals without
// its leading dot, followed by " (", the type's description and ")" when it
// has one (for example "JPG (JPEG image)"). Sorted by extension. The
// extension is the text before "(", trimmed.
std::vector<std::string> fileTypeEntries();
