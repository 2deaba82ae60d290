// The operating system as the program sees it: files, the listing of a
// folder, locks on file names, the temporary folder and the clock.
//
// Only main() creates the real one (new_system_env() in process.h, which
// is new_posix_env() on POSIX); everything below it
// takes an Env& so that tests can inject doubles (see platform/testing/).
// No method throws; failures come back as false, nullptr or nullopt.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallevo {

// A file open for reading at byte offsets.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `n` bytes at `offset` into `out` (replacing its contents).
  // Returns false on a read error; at or past the end it gives no bytes and true.
  virtual bool read_at(uint64_t offset, size_t n, std::string& out) = 0;
  virtual uint64_t size() const = 0;
};

// A file being written from its start, piece by piece.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Appends `data`; false on a write error.
  virtual bool append(std::string_view data) = 0;
  // Overwrites bytes already appended, from `offset` on; false on a write
  // error or when the range reaches past what was appended.
  virtual bool write_at(uint64_t offset, std::string_view data) = 0;
  // Completes the file; false when it, or any append before it, failed.
  virtual bool close() = 0;
};

// Why a file could not be made, written or put in place, where the user can
// act on the cause: a read-only file in the way, a path that the file
// system takes as too long, a full device (or quota), no permission to
// write in the folder, or a file in the way that another program holds
// open so that it cannot be replaced (Windows: a spreadsheet program showing
// the old workbook; never on POSIX, where an open file can be replaced).
// kOther for any other cause.
enum class FileFault { kOther, kReadOnly, kNameTooLong, kNoSpace, kNoPermission, kInUse };

// A file made to be written, read back and, if wanted, put in place: it has
// no name in its folder (where the file system cannot create such files, a
// hidden random name that the file removes when it goes and that a fatal
// signal removes, see signal_cleanup.h). Dropping it leaves nothing behind
// unless rename_to() has put it in place. close() completes the writes (false
// when one failed); the file stays open for the calls below.
class TempFile : public WritableFile {
 public:
  // Reads up to `n` bytes at `offset` into `out`, as ReadableFile::read_at.
  virtual bool read_at(uint64_t offset, size_t n, std::string& out) = 0;
  // Flushes the file's data to the device; false on failure.
  virtual bool sync() = 0;
  // Gives the file the name `path`, in its own folder, which must not exist;
  // never through a link. False, naming nothing, when the name exists or the
  // link fails. The name is removed when the file goes, or by a fatal
  // signal, unless rename_to() has moved it.
  virtual bool link_as(const std::string& path) = 0;
  // Moves the file's name over `path`, replacing a file or a symbolic link
  // there (the link itself, never what it points to). Refuses, changing
  // nothing, a read-only file at `path`: one that the user may not write, or
  // one without any write permission bit, which counts as read-only for root
  // as well. False as well when the file has no name or the rename fails.
  virtual bool rename_to(const std::string& path) = 0;
  // Why the first call that failed failed (a later one may fail for that
  // cause too); kOther while none has.
  virtual FileFault fault() const = 0;
};

// A lock on a name, held until the object goes (see Env::lock_file).
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// What Env::lock_file gives: the lock, or nullptr with `busy` telling
// whether another holder kept the name for the whole wait.
struct FileLockAttempt {
  std::unique_ptr<FileLock> lock;
  bool busy = false;
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens a regular file for reading; nullptr when it cannot be opened or is
  // no regular file (a FIFO, a device or a folder is refused at once, without
  // waiting for a writer).
  virtual std::unique_ptr<ReadableFile> open_readable(const std::string& path) = 0;
  // The whole file; nullopt when it cannot be read. The default reads it
  // through open_readable().
  virtual std::optional<std::string> read_file(const std::string& path);
  // Writes (creating or replacing) a file; false on failure.
  virtual bool write_file(const std::string& path, const std::string& data) = 0;
  // A new TempFile in `folder` with permission bits `mode` (less the umask);
  // nullptr when it cannot be created there, telling why in `*fault` unless
  // `fault` is null. The default has no such file.
  virtual std::unique_ptr<TempFile> create_temp_file(const std::string& folder, unsigned mode,
                                                     FileFault* fault);

  // Takes the lock on the name `path`, which every process that asks for
  // the same path shares, waiting up to `wait` while another holds it; it
  // is let go when the returned lock goes, or with the process. POSIX: an
  // flock() on the hidden file ".NAME.lock" beside `path`, which the holder
  // removes while it still holds it (a handled signal, see
  // signal_cleanup.h, removes it too); a killed holder leaves the file,
  // which the next one takes over and removes. Not busy when that file
  // cannot be made. The default has no locks.
  virtual FileLockAttempt lock_file(const std::string& path, std::chrono::milliseconds wait);

  virtual bool file_exists(const std::string& path) = 0;
  // Whether both paths name one existing file (the same device and file
  // number once links are followed); false when either cannot be looked up.
  virtual bool same_file(const std::string& a, const std::string& b) = 0;
  // Names (not paths) of the entries of a folder, sorted; empty when it cannot be read.
  virtual std::vector<std::string> list_dir(const std::string& path) = 0;

  virtual bool remove_file(const std::string& path) = 0;
  // Renames atomically, replacing `to` when it exists (same file system).
  virtual bool rename_file(const std::string& from, const std::string& to) = 0;

  // The folder for temporary files (no trailing separator).
  virtual std::string temp_dir() = 0;

  virtual std::chrono::system_clock::time_point now() = 0;
};

// Forwards every call to another Env; test doubles override what they fake.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() { return target_; }

  std::unique_ptr<ReadableFile> open_readable(const std::string& p) override {
    return target_.open_readable(p);
  }
  std::optional<std::string> read_file(const std::string& p) override {
    return target_.read_file(p);
  }
  bool write_file(const std::string& p, const std::string& d) override {
    return target_.write_file(p, d);
  }
  std::unique_ptr<TempFile> create_temp_file(const std::string& folder, unsigned mode,
                                             FileFault* fault) override {
    return target_.create_temp_file(folder, mode, fault);
  }
  FileLockAttempt lock_file(const std::string& p, std::chrono::milliseconds wait) override {
    return target_.lock_file(p, wait);
  }
  bool file_exists(const std::string& p) override { return target_.file_exists(p); }
  bool same_file(const std::string& a, const std::string& b) override {
    return target_.same_file(a, b);
  }
  std::vector<std::string> list_dir(const std::string& p) override { return target_.list_dir(p); }
  bool remove_file(const std::string& p) override { return target_.remove_file(p); }
  bool rename_file(const std::string& f, const std::string& t) override {
    return target_.rename_file(f, t);
  }
  std::string temp_dir() override { return target_.temp_dir(); }
  std::chrono::system_clock::time_point now() override { return target_.now(); }

 private:
  Env& target_;
};

// The real file system (POSIX) and clock. With
// `unnamed_files` false its TempFiles always take the named fallback, as on a
// file system without unnamed files.
std::unique_ptr<Env> new_posix_env(bool unnamed_files = true);

// Path helpers, in the system's own form: "/" separates on POSIX; on
// Windows "\" and "/" both do (joined with the one the folder already uses,
// "\" when it has none), and a drive ("C:") or a share ("\\server\share")
// leads.
std::string path_join(const std::string& folder, const std::string& name);
// The folder part, without a trailing separator ("" for a bare name).
std::string path_folder(const std::string& path);
// 16 hexadecimal digits from the kernel's random source, for names that
// nobody can guess.
std::string random_hex();

// Whether `path` names its place without the current folder: it starts with
// "/" on POSIX; with a drive, a share or a separator on Windows.
bool path_is_absolute(const std::string& path);
// The last component.
std::string path_file_name(const std::string& path);
// The text after the last period of the last component; "" when it has none.
std::string path_extension(const std::string& path);
// The path with the extension of its last component replaced (or added).
std::string path_with_extension(const std::string& path, const std::string& extension);

}  // namespace tallevo
