// The Env on Windows: files through the wide-character functions, with
// paths in UTF-8 inside the program and UTF-16 only here.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/os/env.h"
#include "platform/os/process.h"
#include "platform/os/signal_cleanup.h"
#include "platform/win/wide.h"

namespace tallevo {
namespace {

constexpr DWORD kMaxChunk = 1u << 30;

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool reset() {
    const bool ok = !valid() || ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

bool write_all_at(HANDLE h, uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    OVERLAPPED o = at_offset(offset);
    DWORD wrote = 0;
    const DWORD n = static_cast<DWORD>(std::min<size_t>(data.size(), kMaxChunk));
    if (!::WriteFile(h, data.data(), n, &wrote, &o) || wrote == 0) return false;
    data.remove_prefix(wrote);
    offset += wrote;
  }
  return true;
}

bool read_all_at(HANDLE h, uint64_t offset, size_t n, std::string& out) {
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    OVERLAPPED o = at_offset(offset + got);
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - got, kMaxChunk));
    if (!::ReadFile(h, out.data() + got, want, &read, &o)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      out.clear();
      return false;
    }
    if (read == 0) break;
    got += read;
  }
  out.resize(got);
  return true;
}

// Names that Windows gives to devices in every folder, whatever follows a
// period: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and their superscript digits),
// CONIN$, CONOUT$.
bool reserved_name(const std::string& path) {
  std::string name = path_file_name(path);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
      name == "CONOUT$")
    return true;
  if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "LPT") != 0))
    return false;
  const std::string digit = name.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// The wide path of a file the program may open; "" for a device name.
std::wstring checked_path(const std::string& path) {
  if (path.empty() || reserved_name(path)) return {};
  return win::file_path(path);
}

// A regular file on a disk: no folder, device, pipe or console.
bool is_disk_file(HANDLE h, uint64_t* size) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return true;
}

class WinReadableFile : public ReadableFile {
 public:
  WinReadableFile(HANDLE h, uint64_t size) : h_(h), size_(size) {}
  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    return read_all_at(h_.get(), offset, n, out);
  }
  uint64_t size() const override { return size_; }

 private:
  Handle h_;
  uint64_t size_;
};

// The name of `path` as a rename through a handle takes it: the system's own
// form ("\??\C:\..."), which the "\\?\" form maps onto one for one.
std::vector<unsigned char> rename_info(const std::wstring& target, bool replace) {
  std::wstring name = target;
  if (name.starts_with(L"\\\\?\\")) name[1] = L'?';
  const size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  return buffer;
}

// The cause of a failed call, as far as the user can act on it.
FileFault fault_of(DWORD error) {
  switch (error) {
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return FileFault::kNameTooLong;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFault::kNoSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FileFault::kNoPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileFault::kInUse;
    default:
      return FileFault::kOther;
  }
}

// Whether another program holds the file open so that it cannot be
// replaced: a handle that asks for deletion, with every kind of sharing, is
// refused only while another handle does not share it.
bool held_open(const std::wstring& path) {
  HANDLE h = ::CreateFileW(path.c_str(), DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool set_delete_on_close(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = remove;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

// A named file that no other program can open (no sharing) and that the
// system removes when its handle closes, however the process ends (Ctrl+C,
// a closed console, a killed process), until rename_to() has put it in
// place; so no signal-time cleanup has to know its name.
class WinTempFile : public TempFile {
 public:
  explicit WinTempFile(HANDLE h) : h_(h) {}
  ~WinTempFile() override {
    if (!placed_) set_delete_on_close(h_.get(), true);
  }

  bool append(std::string_view data) override {
    if (!ok_) return false;
    if (!write_all_at(h_.get(), size_, data)) return ok_ = failed(fault_of(::GetLastError()));
    size_ += data.size();
    return true;
  }
  bool write_at(uint64_t offset, std::string_view data) override {
    if (!ok_ || offset > size_ || data.size() > size_ - offset) return false;
    return ok_ = write_all_at(h_.get(), offset, data) || failed(fault_of(::GetLastError()));
  }
  bool close() override { return ok_; }
  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    return read_all_at(h_.get(), offset, n, out);
  }
  bool sync() override {
    return ::FlushFileBuffers(h_.get()) || failed(fault_of(::GetLastError()));
  }

  bool link_as(const std::string& path) override {
    return !placed_ && (rename(path, false) || failed(fault_of(::GetLastError())));
  }

  // A read-only old file stays; so does one that another program holds open
  // (a spreadsheet program denies the rename: a sharing violation, or an
  // access denied where the holder shares no deletion).
  bool rename_to(const std::string& path) override {
    if (placed_) return false;
    const std::wstring target = checked_path(path);
    if (target.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      return failed(FileFault::kReadOnly);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return failed(FileFault::kOther);
    if (!rename(path, true)) {
      const DWORD error = ::GetLastError();
      return failed(held_open(target) ? FileFault::kInUse : fault_of(error));
    }
    placed_ = true;
    // The rename written through to the device, as the data was by sync().
    ::FlushFileBuffers(h_.get());
    return true;
  }

  FileFault fault() const override { return fault_.value_or(FileFault::kOther); }

 private:
  // Renames through the handle, as no other open of the file is shared. A
  // file marked for deletion cannot be renamed: the mark goes for the
  // rename and comes back unless the file has reached its final name.
  bool rename(const std::string& path, bool final_name) {
    // Ctrl+C waits: ending the process while the mark is off would leave
    // the file under its name.
    HoldSignals hold;
    const std::wstring target = checked_path(path);
    if (target.empty() || !set_delete_on_close(h_.get(), false)) return false;
    std::vector<unsigned char> info = rename_info(target, final_name);
    const bool renamed = ::SetFileInformationByHandle(h_.get(), FileRenameInfo, info.data(),
                                                      static_cast<DWORD>(info.size()));
    if (!renamed || !final_name) set_delete_on_close(h_.get(), true);
    return renamed;
  }

  // Keeps the first cause; returns false.
  bool failed(FileFault fault) {
    if (!fault_) fault_ = fault;
    return false;
  }

  Handle h_;
  uint64_t size_ = 0;
  bool ok_ = true;
  bool placed_ = false;
  std::optional<FileFault> fault_;  // of the first failed call
};

// The lock of Env::lock_file: the lock file, opened without sharing and
// deleted by the system when its handle closes, however the process ends.
class WinFileLock : public FileLock {
 public:
  explicit WinFileLock(HANDLE h) : h_(h) {}

 private:
  Handle h_;
};

// The file number of `path` (links followed), as its volume and index.
std::optional<std::pair<DWORD, uint64_t>> file_number(const std::string& path) {
  const std::wstring p = checked_path(path);
  if (p.empty()) return std::nullopt;
  Handle h(::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return std::make_pair(info.dwVolumeSerialNumber,
                        (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

class WinEnv : public Env {
 public:
  std::unique_ptr<ReadableFile> open_readable(const std::string& path) override {
    const std::wstring p = checked_path(path);
    if (p.empty()) return nullptr;
    // Others may go on reading and writing it, as on POSIX.
    HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    uint64_t size = 0;
    if (!is_disk_file(h, &size)) {
      ::CloseHandle(h);
      return nullptr;
    }
    return std::make_unique<WinReadableFile>(h, size);
  }

  bool write_file(const std::string& path, const std::string& data) override {
    const std::wstring p = checked_path(path);
    if (p.empty()) return false;
    Handle h(::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    const bool ok = write_all_at(h.get(), 0, data);
    return h.reset() && ok;
  }

  std::unique_ptr<TempFile> create_temp_file(const std::string& folder, unsigned,
                                             FileFault* fault) override {
    const auto none = [fault](FileFault cause) -> std::unique_ptr<TempFile> {
      if (fault) *fault = cause;
      return nullptr;
    };
    const std::string dir = folder.empty() ? "." : folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = path_join(dir, ".tallevo." + random_hex() + ".tmp");
      // Ctrl+C waits until the new file is marked for deletion: ending the
      // process in between would leave it behind.
      HoldSignals hold;
      HANDLE h = ::CreateFileW(checked_path(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        if (!set_delete_on_close(h, true)) {
          const DWORD error = ::GetLastError();
          ::CloseHandle(h);
          ::DeleteFileW(checked_path(name).c_str());
          return none(fault_of(error));
        }
        return std::make_unique<WinTempFile>(h);
      }
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS) return none(fault_of(error));
    }
    return none(FileFault::kOther);
  }

  // The hidden ".NAME.lock" beside `path`, opened without sharing: a second
  // holder gets a sharing violation (or, while the file is being deleted as
  // its holder lets go, access denied) until the first closes it.
  FileLockAttempt lock_file(const std::string& path, std::chrono::milliseconds wait) override {
    const std::wstring name =
        checked_path(path_join(path_folder(path), "." + path_file_name(path) + ".lock"));
    if (name.empty()) return {};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (h != INVALID_HANDLE_VALUE) return {std::make_unique<WinFileLock>(h), false};
      const DWORD error = ::GetLastError();
      const bool held =
          error == ERROR_SHARING_VIOLATION ||
          (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES);
      if (!held) return {};
      if (std::chrono::steady_clock::now() >= deadline) return {nullptr, true};
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }

  bool file_exists(const std::string& path) override {
    const std::wstring p = checked_path(path);
    if (p.empty()) return false;
    const DWORD a = ::GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::vector<std::string> list_dir(const std::string& path) override {
    std::vector<std::string> names;
    const std::wstring p = win::file_path(path.empty() ? "." : path);
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW((p + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::string n = win::narrow(found.cFileName);
      if (n != "." && n != "..") names.push_back(n);
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
  }

  bool remove_file(const std::string& path) override {
    const std::wstring p = checked_path(path);
    return !p.empty() && ::DeleteFileW(p.c_str());
  }
  bool rename_file(const std::string& from, const std::string& to) override {
    const std::wstring f = checked_path(from), t = checked_path(to);
    return !f.empty() && !t.empty() &&
           ::MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }

  bool same_file(const std::string& a, const std::string& b) override {
    const auto first = file_number(a);
    return first && first == file_number(b);
  }

  std::string temp_dir() override {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    std::string dir = n > 0 && n <= MAX_PATH + 1 ? win::narrow({buffer, n}) : ".";
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
  }

  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::unique_ptr<Env> new_system_env() { return std::make_unique<WinEnv>(); }

}  // namespace tallevo
