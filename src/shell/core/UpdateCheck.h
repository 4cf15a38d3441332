#pragma once

#include <string>

#include "platform/http/HttpCli.h"

// The check for a newer program version on the maker's download page,
// without any dialog: the main window's update timer asks the question.

// The version text a download page announces, or empty text when the page
// announces none. The page is read in lower case; the download link is
// href="soft/rudoriveradivevaz_..., and the version is the text between
// "version " and the following "released " within the last 101 characters
// before the link's first occurrence, trimmed.
std::string announcedVersion(const std::string& page);

// Orders two dotted version texts part by part (numerically where both parts
// are numbers, else as text; a missing part counts as "0"): negative when a
// is older than b, zero when they are the same version, positive when newer.
int compareVersions(const std::string& a, const std::string& b);

// Whether a version found on the page is to be announced: it is not empty,
// holds a ".", is newer than the program's own version and is not the one
// already announced (warned).
bool isVersionToAnnounce(const std::string& version, const std::string& own, const std::string& warned);

// Downloads the page at url into the file tmpFile (an older file of that name
// is deleted first; the page is written whole, never through a named pipe put
// under the name), gives the page as downloaded and deletes the file again. Any
// failure (no answer, a status other than 2xx, a file that cannot be written
// or read) gives empty text and leaves no file. timeoutSeconds limits the
// request (0: no limit). The request waits through `waiter` when one is
// given (a request it cancels fails as any other).
std::string downloadPageText(const std::string& url, const std::string& tmpFile, int timeoutSeconds,
                             const THttpCli::TWaiter& waiter = {});

// The whole check: downloads the page and returns the version to announce,
// or empty text when there is nothing to announce or anything failed.
std::string findNewVersion(const std::string& url, const std::string& tmpFile, int timeoutSeconds,
                           const std::string& own, const std::string& warned, const THttpCli::TWaiter& waiter = {});
