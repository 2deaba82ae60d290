/*
 * Implements Env over POSIX calls, along with the default Env::open_writable() and the path
 * helpers. The open functions hand their descriptor to a file object, which then owns and closes
 * it. Reads and writes run in loops, because the kernel may carry out only part of a request, and
 * a failed call comes back as a false or empty result. The path helpers work on the text alone and
 * do not look at the file system.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/core/env.h"

namespace tallevo {
namespace {

class PosixReadableFile : public ReadableFile {
 public:
  // Takes ownership of `fd`. `size` is the length at opening and does not follow later changes to
  // the file.
  PosixReadableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixReadableFile() override { ::close(fd_); }

  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    // The buffer gets the full length first and is cut to what arrived: 50 bytes asked at offset
    // 70 of a 100-byte file give 30 bytes and true.
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        // A signal broke off the call before any byte was read, so the same range is asked for
        // again.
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
  uint64_t size() const override { return size_; }

 private:
  int fd_;
  uint64_t size_;
};

// Goes on after a short write from where it stopped. When it returns false, a part of the data may
// already be in the file.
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

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool append(std::string_view data) override {
    // A failure sticks: once ok_ is false, later appends write nothing and close() returns false,
    // so a caller may check close() alone.
    ok_ = ok_ && fd_ >= 0 && write_all(fd_, data.data(), data.size());
    if (ok_) size_ += data.size();
    return ok_;
  }
  bool write_at(uint64_t offset, std::string_view data) override {
    // Subtracting instead of adding keeps a huge offset from wrapping round: with size_ 10 and
    // offset 8, at most 2 bytes fit. A refused range leaves ok_ as it was.
    if (!ok_ || fd_ < 0 || offset > size_ || data.size() > size_ - offset) return false;
    for (size_t done = 0; done < data.size();) {
      // pwrite does not move the file position, so the next append still lands at the end.
      ssize_t w =
          ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return ok_ = false;
      done += static_cast<size_t>(w);
    }
    return true;
  }
  bool close() override {
    if (fd_ < 0) return false;
    // The close call stands first in the && so that the descriptor is released even after a failed
    // write.
    ok_ = (::close(fd_) == 0) && ok_;
    // Keeps the destructor from closing a number that the system may have given to another file by
    // then.
    fd_ = -1;
    return ok_;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
  bool ok_ = true;
};

// The default for Envs without a file of their own: the pieces are handed to
// write_file() whole.
class GatheringWritableFile : public WritableFile {
 public:
  // `env` is held by reference and must outlive this object.
  GatheringWritableFile(Env& env, std::string path) : env_(env), path_(std::move(path)) {}
  bool append(std::string_view data) override {
    data_.append(data);
    return true;
  }
  bool write_at(uint64_t offset, std::string_view data) override {
    if (offset > data_.size() || data.size() > data_.size() - offset) return false;
    data_.replace(static_cast<size_t>(offset), data.size(), data);
    return true;
  }
  // Nothing reaches the Env before this call, so an object destroyed without close() leaves no
  // file behind.
  bool close() override { return env_.write_file(path_, data_); }

 private:
  Env& env_;
  std::string path_;
  std::string data_;
};

class PosixEnv : public Env {
 public:
  std::unique_ptr<ReadableFile> open_readable(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Asking the open descriptor rather than the path ties the type and size to the very file that
    // will be read. A folder can be opened read-only, so it has to be refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixReadableFile>(fd, static_cast<uint64_t>(st.st_size));
  }

  std::optional<std::string> read_file(const std::string& path) override {
    auto f = open_readable(path);
    if (!f) return std::nullopt;
    std::string data;
    // Reads up to the size seen at opening; a file that has shrunk since gives its shorter
    // contents and no error.
    if (!f->read_at(0, static_cast<size_t>(f->size()), data)) return std::nullopt;
    return data;
  }

  bool write_file(const std::string& path, const std::string& data) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, data.data(), data.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
  }

  std::unique_ptr<WritableFile> open_writable(const std::string& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixWritableFile>(fd);
  }

  std::unique_ptr<WritableFile> create_new_file(const std::string& path) override {
    // O_CREAT with O_EXCL checks for the name and creates the file in one step, so no other
    // process can slip in between.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixWritableFile>(fd);
  }

  bool file_exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool dir_exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
    // readdir gives the entries in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
  }

  bool create_dir_exclusive(const std::string& path) override {
    return ::mkdir(path.c_str(), 0700) == 0;
  }
  bool remove_file(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
  bool remove_dir(const std::string& path) override { return ::rmdir(path.c_str()) == 0; }
  bool rename_file(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  // The whole file passes through memory, and the permissions of the source are not carried over.
  bool copy_file(const std::string& from, const std::string& to) override {
    std::optional<std::string> data = read_file(from);
    return data && write_file(to, *data);
  }

  std::string temp_dir() override {
    // An empty TMPDIR counts as unset. Trailing slashes go, so "/var/tmp//" gives "/var/tmp", but
    // a lone "/" stays.
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }

  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  int os_product_type() override { return 1; }
};

}  // namespace

std::unique_ptr<WritableFile> Env::open_writable(const std::string& path) {
  return std::make_unique<GatheringWritableFile>(*this, path);
}

std::unique_ptr<Env> new_posix_env() { return std::make_unique<PosixEnv>(); }

std::string path_join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string path_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // For "/a" the part before the slash is empty, which would read as a bare name with no folder.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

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
  // A period before the last slash belongs to a folder name: with "txt", "/a.b/c" becomes
  // "/a.b/c.txt", while "c.old" becomes "c.txt".
  std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                         ? path
                         : path.substr(0, dot);
  return stem + "." + extension;
}

}  // namespace tallevo
