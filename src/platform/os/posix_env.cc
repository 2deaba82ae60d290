#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/os/env.h"
#include "platform/os/signal_cleanup.h"

namespace tallevo {
namespace {

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The cause of a failed call, as far as the user can act on it.
FileFault fault_of(int error) {
  switch (error) {
    case ENAMETOOLONG:
      return FileFault::kNameTooLong;
    case ENOSPC:
    case EDQUOT:
      return FileFault::kNoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileFault::kNoPermission;
    default:
      return FileFault::kOther;
  }
}

// Appends and overwrites through a descriptor, remembering the first failure.
class FdWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  ~FdWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  int fd() const { return fd_; }
  bool ok() const { return ok_; }
  // The errno of the first failure; 0 while none.
  int error() const { return error_; }

  bool append(std::string_view data) {
    if (!ok_ || fd_ < 0) return false;
    if (!write_all(fd_, data.data(), data.size())) return failed();
    size_ += data.size();
    return true;
  }
  bool write_at(uint64_t offset, std::string_view data) {
    if (!ok_ || fd_ < 0 || offset > size_ || data.size() > size_ - offset) return false;
    for (size_t done = 0; done < data.size();) {
      ssize_t w =
          ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return failed();
      done += static_cast<size_t>(w);
    }
    return true;
  }
  bool close() {
    if (fd_ < 0) return false;
    if (::close(fd_) != 0 && ok_) failed();
    fd_ = -1;
    return ok_;
  }

 private:
  bool failed() {
    if (ok_) error_ = errno;
    return ok_ = false;
  }

  int fd_;
  uint64_t size_ = 0;
  bool ok_ = true;
  int error_ = 0;
};

bool read_all_at(int fd, uint64_t offset, size_t n, std::string& out) {
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return true;
}

// Flushes a folder, so that a rename in it survives a crash; a folder that
// cannot be opened is left as it is.
void sync_folder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A file that the user may not replace: the user has no write permission, or
// no write bit is set at all (root passes every access() test, so the mode
// bits decide for it). Links are replaced, never looked through.
bool read_only_file(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixReadableFile() override { ::close(fd_); }

  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    return read_all_at(fd_, offset, n, out);
  }
  uint64_t size() const override { return size_; }

 private:
  int fd_;
  uint64_t size_;
};

class PosixTempFile : public TempFile {
 public:
  // `name` is empty for a file without a name; `guard` covers a named one.
  PosixTempFile(int fd, std::string name, std::unique_ptr<RemoveOnSignal> guard)
      : out_(fd), name_(std::move(name)), guard_(std::move(guard)) {}
  ~PosixTempFile() override {
    if (!name_.empty() && !placed_) ::unlink(name_.c_str());
  }

  bool append(std::string_view data) override { return out_.append(data); }
  bool write_at(uint64_t offset, std::string_view data) override {
    return out_.write_at(offset, data);
  }
  bool close() override { return out_.ok(); }
  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    return read_all_at(out_.fd(), offset, n, out);
  }
  bool sync() override { return ::fsync(out_.fd()) == 0 || failed(fault_of(errno)); }

  bool link_as(const std::string& path) override {
    if (placed_) return false;
    // Registered before the name exists, so that no signal finds it unregistered.
    auto guard = std::make_unique<RemoveOnSignal>(path);
    if (!(name_.empty() ? link_unnamed(path) : move_name(path))) return failed(fault_of(errno));
    name_ = path;
    guard_ = std::move(guard);
    return true;
  }

  bool rename_to(const std::string& path) override {
    if (name_.empty() || placed_) return false;
    if (read_only_file(path)) return failed(FileFault::kReadOnly);
    if (::rename(name_.c_str(), path.c_str()) != 0) return failed(fault_of(errno));
    placed_ = true;
    guard_.reset();
    sync_folder(path_folder(path));
    return true;
  }

  FileFault fault() const override {
    return out_.error() != 0 ? fault_of(out_.error()) : fault_.value_or(FileFault::kOther);
  }

 private:
  bool link_unnamed(const std::string& path) {
    // Through /proc, as linking the descriptor itself (AT_EMPTY_PATH) needs
    // a privilege.
    const std::string self = "/proc/self/fd/" + std::to_string(out_.fd());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    return errno == ENOENT && ::linkat(out_.fd(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
  }

  // The named fallback: the new name first, then the old one goes. Where the
  // file system has no hard links, a rename that refuses to replace; where it
  // cannot refuse either (some network file systems), a rename onto a name
  // found free, which only a guess of both random names could race.
  bool move_name(const std::string& path) {
    if (::link(name_.c_str(), path.c_str()) == 0) {
      ::unlink(name_.c_str());
      return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    if (::syscall(SYS_renameat2, AT_FDCWD, name_.c_str(), AT_FDCWD, path.c_str(),
                  RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT &&
           ::rename(name_.c_str(), path.c_str()) == 0;
  }

  // Keeps the first cause; returns false.
  bool failed(FileFault fault) {
    if (!fault_) fault_ = fault;
    return false;
  }

  FdWriter out_;
  std::string name_;
  std::unique_ptr<RemoveOnSignal> guard_;
  bool placed_ = false;
  std::optional<FileFault> fault_;  // of a failed sync, link or rename
};

// The lock file held by flock(). It is removed before the lock is let go,
// so that a process waiting on it then finds the name gone (or leading to
// another file) and takes the name's new file instead.
class PosixFileLock : public FileLock {
 public:
  PosixFileLock(int fd, std::string name) : fd_(fd), name_(std::move(name)), guard_(name_) {}
  ~PosixFileLock() override {
    ::unlink(name_.c_str());
    ::close(fd_);
  }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
  std::string name_;
  RemoveOnSignal guard_;
};

// Whether the descriptor is the file that `name` leads to.
bool names_file(int fd, const std::string& name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

FileLockAttempt lock_name(const std::string& path, std::chrono::milliseconds wait) {
  const std::string name = path_join(path_folder(path), "." + path_file_name(path) + ".lock");
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    // Read-only is enough for flock(), and lets a file that another user
    // left be taken over.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    int failure = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      failure = errno;
      if ((failure != EWOULDBLOCK && failure != EINTR) ||
          std::chrono::steady_clock::now() >= deadline)
        break;
      failure = 0;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    if (failure != 0) {
      ::close(fd);
      return {nullptr, failure == EWOULDBLOCK || failure == EINTR};
    }
    // Taken once the name still leads to the file locked; else the holder
    // before removed it meanwhile, and its successor is tried.
    if (names_file(fd, name)) return {std::make_unique<PosixFileLock>(fd, name), false};
    ::close(fd);
  }
}

class PosixEnv : public Env {
 public:
  explicit PosixEnv(bool unnamed_files) : unnamed_files_(unnamed_files) {}

  std::unique_ptr<ReadableFile> open_readable(const std::string& path) override {
    // Non-blocking, so that a FIFO without a writer is refused instead of
    // waited for; the flag is cleared again before any read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixReadableFile>(fd, static_cast<uint64_t>(st.st_size));
  }

  bool write_file(const std::string& path, const std::string& data) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, data.data(), data.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
  }

  std::unique_ptr<TempFile> create_temp_file(const std::string& folder, unsigned mode,
                                             FileFault* fault) override {
    const auto none = [fault](FileFault cause) -> std::unique_ptr<TempFile> {
      if (fault) *fault = cause;
      return nullptr;
    };
    const std::string dir = folder.empty() ? "." : folder;
    if (unnamed_files_) {
      int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
      if (fd >= 0) return std::make_unique<PosixTempFile>(fd, "", nullptr);
      // Old kernels answer EISDIR, file systems without unnamed files EOPNOTSUPP.
      if (errno != EOPNOTSUPP && errno != EISDIR) return none(fault_of(errno));
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = path_join(dir, ".tallevo." + random_hex() + ".tmp");
      auto guard = std::make_unique<RemoveOnSignal>(name);
      int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) return std::make_unique<PosixTempFile>(fd, name, std::move(guard));
      if (errno != EEXIST) return none(fault_of(errno));
    }
    return none(FileFault::kOther);
  }

  FileLockAttempt lock_file(const std::string& path, std::chrono::milliseconds wait) override {
    return lock_name(path, wait);
  }

  bool file_exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool same_file(const std::string& a, const std::string& b) override {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }

  std::vector<std::string> list_dir(const std::string& path) override {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  bool remove_file(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
  bool rename_file(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  std::string temp_dir() override {
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }

  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }

 private:
  bool unnamed_files_;
};

}  // namespace

std::unique_ptr<Env> new_posix_env(bool unnamed_files) {
  return std::make_unique<PosixEnv>(unnamed_files);
}

std::string random_hex() {
  uint64_t n = 0;
  size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&n);
  while (got < sizeof n) {
    ssize_t r = ::getrandom(bytes + got, sizeof n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    // Without the kernel's source (never on a supported kernel) the clock
    // still gives a name that O_EXCL keeps exclusive.
    if (r <= 0) {
      n ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      break;
    }
    got += static_cast<size_t>(r);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

std::string path_join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string path_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool path_is_absolute(const std::string& path) { return path.starts_with('/'); }

std::string path_file_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string path_extension(const std::string& path) {
  std::string name = path_file_name(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string path_with_extension(const std::string& path, const std::string& extension) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  std::string stem =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path
                                                                                 : path.substr(0, dot);
  return stem + "." + extension;
}

}  // namespace tallevo
