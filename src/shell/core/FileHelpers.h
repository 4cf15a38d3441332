#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;

// The size in bytes of a file; 0 when there is no such file.
std::int64_t fileSizeOf(const std::string& path);

// Why a path cannot take lines written to it as a file, or "" when it can:
// a missing or regular file, or a device such as /dev/null. A named pipe
// is refused (opening it waits for a reader, for ever when there is none),
// and so are a socket and a folder.
std::string appendFileRefusal(const std::string& path);

// Reads a whole file into `bytes`. Only a regular file is read: a device
// (/dev/zero, /dev/full) never ends, and a named pipe waits for a writer.
// What the name holds when it is opened decides, not an earlier look at it
// (a file replaced by a named pipe meanwhile is refused at once).
// Returns "" or why the file cannot be read; `bytes` is then empty.
std::string readRegularFile(const std::string& path, std::string& bytes);
std::string readRegularFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// Opens a file for reading as a stream, by the same rule as readRegularFile:
// only a regular file is opened, as what the name holds when it is opened;
// the stream reads that very file whatever the name holds afterwards.
// Returns "" or why the file is not opened (`in` is then closed).
std::string openRegularFile(const std::string& path, std::ifstream& in);

// Opens `file` to write `path` (made when missing) in `mode`, without
// waiting: a named pipe put under the name after the caller's check would
// make a plain open wait for a reader, for ever when there is none. What
// was opened is looked at: a named pipe, a socket or a folder is refused
// with the reason ("it is a named pipe, not a file." ...), and anything else
// is written through what was opened. Returns the refusal, or "" (the file
// then open, or closed with errno telling why).
std::string openFileForWriting(std::ofstream& file, const std::string& path, std::ios::openmode mode);

// Keeps a file that could not be read beside it under a name of its own,
// "<path>.unreadable" (or "<path>.unreadable.2", ...), so that the next save
// does not replace what it holds. Returns "" or the system's reason.
std::string keepFileAside(const std::string& path);

// Before a file that holds a JSON array (the query templates of a window
// kind) is replaced: a file under `path` that holds bytes but cannot be read
// as a JSON array (damaged, cut short, not readable by the user) is kept
// aside with keepFileAside, so that what it holds is not lost with it.
// Returns "" or why it could not be kept aside (it is then not to be
// replaced).
std::string keepUnreadableJsonArrayFile(const std::string& path);

// Writes a file whole: the content goes to a temporary file beside it, which
// takes the file's name only once every byte is written, synced and the file
// closed. Returns "" on success, else "Unable to write file <path>: " and the
// system's reason ("No space left on device"); a failed write (a full disk,
// a size limit, a folder that cannot be written) leaves the file under that
// name as it was and no temporary file. The file keeps its permissions.
// With `stop` (a write on a thread of its own that the user may cancel): a
// flag set before the file has its name ends the write there, the file
// under the name as it was, and the result is kWriteStoppedText.
inline constexpr const char* kWriteStoppedText = "The write was cancelled.";
std::string writeWholeFile(const std::string& path, std::string_view bytes,
                           const std::atomic<bool>* stop = nullptr);
// A file written in steps the way writeWholeFile writes one whole: open()
// gives a temporary file beside `path` to write to; commit() flushes, syncs
// and closes it and only then gives it the name; a file that failed (or is
// discarded, or never committed) is removed, and the file under the name
// stays as it was. A path naming a device (/dev/null) is written as it is;
// a named pipe, a socket and a folder are refused (writing to a named pipe
// would wait for a reader, for ever when there is none).
class TWholeFileWriter {
 public:
  explicit TWholeFileWriter(std::string path) : FPath(std::move(path)) {}
  ~TWholeFileWriter() { discard(); }
  TWholeFileWriter(const TWholeFileWriter&) = delete;
  TWholeFileWriter& operator=(const TWholeFileWriter&) = delete;
  // The file to write to; nullptr, with errno set, when it cannot be made.
  std::FILE* open();
  // Why open() gave no file: the refusal of a path that is no file (a named
  // pipe, a socket, a folder), else the system's reason for `error`.
  std::string openFailure(int error) const;
  // 0 once the file has its name, else the system's error number (the
  // file under the name is as it was); ECANCELED when `stop` was set before
  // the name was given.
  int commit(const std::atomic<bool>* stop = nullptr);
  void discard();

 private:
  std::string FPath, FTarget, FTemp, FRefusal;
  std::FILE* FFile = nullptr;
  bool FDirect = false;
};

// The sentence an export that did not end (cancelled, or failed on a full
// disk or a server's failure) ends its message with: the file the user chose
// is as it was, since an export replaces it only once it is complete. "The
// file <path> is as it was before the export.", or "No file <path> was
// made." when there is none under that name.
std::string exportFileKeptText(const std::string& path);
// "The export was cancelled. " and exportFileKeptText.
std::string exportCancelledText(const std::string& path);
// An export's error followed, on a line of its own, by exportFileKeptText.
std::string exportFailedText(const std::string& error, const std::string& path);

// The same for content a writer puts onto a device (in memory); a writer
// that returns false (with the reason in `error`) fails the write.
std::string writeWholeFile(const std::string& path,
                           const std::function<bool(QIODevice&, std::string& error)>& writer,
                           const std::atomic<bool>* stop = nullptr);
