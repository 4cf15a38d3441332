#pragma once

#include <string>

// Shell folder identifier of the common application data folder.
inline constexpr int CSIDL_COMMON_APPDATA = 35;

// The absolute path of a shell folder, empty when unknown. The common
// application data folder is the generic data location of the platform
// (QStandardPaths::GenericDataLocation), or the folder named by the
// environment variable RUDO_DATA_DIR when that is set (tests use it).
std::string getSpecialFolder(int csidl);

// The data folder: the common application data folder followed by
// "/FennadroSoftware/RudoriverAdivevaz/" (always ending with "/", so callers
// append names directly: getDataFolder() + "templates/connlist.dat").
// The folder and its sub-folders "data", "logs" and "templates" are created
// when missing.
std::string getDataFolder();

// Every running copy of the program holds the data folder, shared, from
// its start until it ends (a lock on the folder's "instance.lock"). True
// when no other running copy holds it, so that the scratch files of the
// folder "data" belong to none and may be deleted; false while another copy
// runs (its scratch files, a MongoDB shell's run files say, are in use).
// Either way the calling program holds the folder from then on.
bool holdDataFolder();

// Deletes every file of the folder "data" in the directory part of `path`
// (given getDataFolder() + "data", the scratch folder). Sub-folders (also
// links to folders) and files that cannot be deleted are skipped.
void clearDataFolder(const std::string& path);
