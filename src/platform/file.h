#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace tawn::platform {

// An open file, closed when dropped. Move-only.
class FileHandle {
 public:
  // The system's handle value: a descriptor on POSIX, a HANDLE's bits on Windows.
  using Native = std::intptr_t;
  static constexpr Native kInvalid = -1;

  FileHandle() = default;
  explicit FileHandle(Native native) : native_(native) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool is_open() const { return native_ != kInvalid; }
  Native native() const { return native_; }

  // Closes now; a failure to close is not reported (nothing was written through it, or the
  // data was synced first).
  void close();

 private:
  Native native_ = kInvalid;
};

// The longest name one directory entry may have where the system does not tell, in the units
// `file_name_units` counts: 255 bytes on POSIX systems, 255 UTF-16 code units on Windows.
inline constexpr std::size_t kMaxFileNameUnits = 255;

// The longest entry name the folder `directory` takes (empty: the current directory), in the
// units of `file_name_units`: the file system's own limit on POSIX (pathconf), which some
// allow less than 255 of; kMaxFileNameUnits when it is unknown, and always on Windows.
std::size_t max_file_name_units(const std::filesystem::path& directory);

// The length of the entry name `name` (UTF-8 bytes as exact path text holds them, not
// necessarily valid) in the units of `kMaxFileNameUnits`.
std::size_t file_name_units(std::string_view name);

// How a file tawn writes (a report, a baseline) must be written to reach `path`.
enum class WriteTargetKind : std::uint8_t {
  File,                  // a regular file, a directory, nothing yet, or a link that leads to a
                         // regular file or nowhere: replaced whole, a link not followed (a
                         // directory then fails at the rename)
  Device,                // the entry itself is a FIFO or character device (on Windows a device
                         // name such as NUL or CON): written through, never replaced
  OwnDescriptor,         // one of the process's own descriptors, open for writing: written
                         // through it, whatever it refers to (POSIX only)
  UnwritableDescriptor,  // one of the process's own descriptors, closed or open only for
                         // reading (POSIX only)
  LinkToOther,           // a link that leads to a directory, socket, FIFO or device
  Unsupported,           // the entry itself is a socket or block device
};

struct FolderEntry;

struct WriteTarget {
  WriteTargetKind kind = WriteTargetKind::File;
  int descriptor = -1;  // for OwnDescriptor and UnwritableDescriptor
  // For a File, when its validation could hold it: the entry in the folder it was checked in,
  // which the replacement goes through (platform/folder.h).
  std::shared_ptr<const FolderEntry> entry = nullptr;
  // Two targets are one when they take the same write; where a folder is held does not count.
  friend bool operator==(const WriteTarget& a, const WriteTarget& b) {
    return a.kind == b.kind && a.descriptor == b.descriptor;
  }
};

// Classifies `path` as written (relative to the current directory), looking at the entry
// itself and reading links, never following them to open anything. An entry names one of the
// process's own descriptors when its folder resolves to the process's descriptor folder
// (/proc/<pid>/fd or /proc/<pid>/task/<tid>/fd, however it is spelled or linked) and its name
// is a plain decimal number; a chain of links that reaches such an entry names it too. An entry
// that cannot be inspected is a File, whose replacement then reports what is wrong.
WriteTarget classify_write_target(const std::filesystem::path& path);

// Opens the Device `path` for writing, blocking until a FIFO has a reader. An empty handle
// when the entry is no longer a FIFO or character device (it was swapped since it was
// classified): the caller then replaces it as a file. A link in its place is not followed.
OsResult<FileHandle> open_device_for_writing(const std::filesystem::path& path);

// The size a read buffer holding `held` bytes grows to: `capacity` at first, then twice as
// much, but never more than one byte past `max_size`, so that a larger file shows by filling
// it; `held` itself once that byte is there.
std::size_t grown_read_buffer(std::size_t held, std::uint64_t capacity, std::uint64_t max_size);

// One read of a stream into `room` bytes at `into`: how many it took (0 at the end), or the
// system's error.
using StreamRead = std::function<OsResult<std::size_t>(char* into, std::size_t room)>;

// All that `read` gives until the stream ends. Once `max_size` bytes are held, one more is
// read aside: when it comes the read fails with `too_large`, having held no more than
// `max_size` bytes (a stream, unlike a file, cannot be sized first).
OsResult<std::string> read_stream_to_end(const StreamRead& read,
                                         std::uint64_t max_size,
                                         OsError too_large);

// Why a regular file could not be read.
struct ReadFileError {
  bool not_regular = false;  // neither a regular file nor a directory (FIFO, device, socket)
  OsError error;             // the system's error when `not_regular` is false
};

// Reads the whole regular file at `path`, following links. Every file tawn reads comes through
// here. A FIFO, device or socket fails as `not_regular` before any read, so a link to an endless
// device cannot exhaust memory; on POSIX systems the path's type is looked up before any open,
// so that a writer blocked on a FIFO stays blocked. The open never blocks, except on a regular
// file whose lease (or oplock) another process holds, which network and shared file systems
// take, and then only until the system breaks it. A directory fails with the system's "is a
// directory" error; a file of more than `max_size` bytes, also one that grows past it while
// read, with its "file too large" error (classified TooLarge). A file that grows while read is
// read to its end.
OsResult<std::string, ReadFileError> read_regular_file(const std::filesystem::path& path,
                                                       std::uint64_t max_size);

// Creates `path` for writing, failing with AlreadyExists when any entry has that name
// (O_CREAT | O_EXCL; CREATE_NEW on Windows). On POSIX only its owner may open it (mode 0600),
// so that what is written there stays private until it is in place (give_kept_attributes);
// on Windows it takes the access its folder passes on.
OsResult<FileHandle> create_new_file(const std::filesystem::path& path);

// Why `write_whole` stopped short.
struct WholeWriteError {
  bool took_nothing = false;  // a write accepted no byte; `error` holds no system code then
  OsError error;
};

// Writes all of `bytes` through `file`, a descriptor (a HANDLE's bits on Windows) that stays
// the caller's: interrupted writes are repeated, partial ones continued, and a non-blocking
// descriptor that is full is waited on (POSIX). Every file, device and stream tawn writes
// goes through here; each caller words a write that took nothing its own way.
OsResult<void, WholeWriteError> write_whole(FileHandle::Native file, std::string_view bytes);

// Flushes what was written to `file` to storage (fsync; FlushFileBuffers).
OsResult<void> sync_file(FileHandle& file);

// Renames `from` to `to`, replacing an existing file at `to` in one step.
OsResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file (not a directory) at `path`, a read-only one too.
OsResult<void> remove_file(const std::filesystem::path& path);

}  // namespace tawn::platform
