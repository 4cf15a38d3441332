#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QIODevice;

// The size in bytes of a file; 0 when there is no such file.
std::int64_t fileSizeOf(const std::string& path);

// Why a path cannot take lines written to it as a file, or "" when it can:
// a missing or regular file, or a device such as /dev/null. A named pipe
// is refused (opening it waits for a reader, for ever when there is none),
// and so are a socket and a folder.
std::string appendFileRefusal(const std::string& path);

// Writes a file whole: the content goes to a temporary file beside it, which
// takes the file's name only once every byte is written, synced and the file
// closed. Returns "" on success, else "Unable to write file <path>: " and the
// system's reason ("No space left on device"); a failed write (a full disk,
// a size limit, a folder that cannot be written) leaves the file under that
// name as it was and no temporary file. The file keeps its permissions.
std::string writeWholeFile(const std::string& path, std::string_view bytes);
// The same for content a writer puts onto a device (in memory); a writer
// that returns false (with the reason in `error`) fails the write.
std::string writeWholeFile(const std::string& path, const std::function<bool(QIODevice&, std::string& error)>& writer);
