// The Env on Windows: files through the wide-character functions, with
// paths in UTF-8 inside the program and UTF-16 only here.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/core/env.h"
#include "platform/core/process.h"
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
    ok_ = ok_ && write_all_at(h_.get(), size_, data);
    if (ok_) size_ += data.size();
    return ok_;
  }
  bool write_at(uint64_t offset, std::string_view data) override {
    if (!ok_ || offset > size_ || data.size() > size_ - offset) return false;
    return ok_ = write_all_at(h_.get(), offset, data);
  }
  bool close() override { return ok_; }
  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    return read_all_at(h_.get(), offset, n, out);
  }
  bool sync() override { return ::FlushFileBuffers(h_.get()); }

  bool link_as(const std::string& path) override { return !placed_ && rename(path, false); }

  // A read-only old file stays; so does one that another program holds open
  // (a spreadsheet program denies the rename: a sharing violation).
  bool rename_to(const std::string& path) override {
    if (placed_) return false;
    const std::wstring target = checked_path(path);
    if (target.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
      return false;
    if (!rename(path, true)) return false;
    placed_ = true;
    // The rename written through to the device, as the data was by sync().
    ::FlushFileBuffers(h_.get());
    return true;
  }

 private:
  // Renames through the handle, as no other open of the file is shared. A
  // file marked for deletion cannot be renamed: the mark goes for the
  // rename and comes back unless the file has reached its final name.
  bool rename(const std::string& path, bool final_name) {
    const std::wstring target = checked_path(path);
    if (target.empty() || !set_delete_on_close(h_.get(), false)) return false;
    std::vector<unsigned char> info = rename_info(target, final_name);
    const bool renamed = ::SetFileInformationByHandle(h_.get(), FileRenameInfo, info.data(),
                                                      static_cast<DWORD>(info.size()));
    if (!renamed || !final_name) set_delete_on_close(h_.get(), true);
    return renamed;
  }

  Handle h_;
  uint64_t size_ = 0;
  bool ok_ = true;
  bool placed_ = false;
};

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

  std::unique_ptr<TempFile> create_temp_file(const std::string& folder, unsigned) override {
    const std::string dir = folder.empty() ? "." : folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = path_join(dir, ".tallevo." + random_hex() + ".tmp");
      HANDLE h = ::CreateFileW(checked_path(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        if (!set_delete_on_close(h, true)) {
          ::CloseHandle(h);
          ::DeleteFileW(checked_path(name).c_str());
          return nullptr;
        }
        return std::make_unique<WinTempFile>(h);
      }
      if (::GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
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

  // A handle that asks for deletion, with every kind of sharing, is refused
  // only while another handle does not share it.
  bool file_in_use(const std::string& path) override {
    const std::wstring p = checked_path(path);
    if (p.empty()) return false;
    HANDLE h = ::CreateFileW(p.c_str(), DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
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
