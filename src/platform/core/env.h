// The operating system as the program sees it: files, folders, the temporary
// folder, the clock, sleeping and the OS product type.
//
// Only main() creates the real one (new_posix_env()); everything below it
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

class Env {
 public:
  virtual ~Env() = default;

  // Opens a file for reading; nullptr when it cannot be opened.
  virtual std::unique_ptr<ReadableFile> open_readable(const std::string& path) = 0;
  // The whole file; nullopt when it cannot be read.
  virtual std::optional<std::string> read_file(const std::string& path) = 0;
  // Writes (creating or replacing) a file; false on failure.
  virtual bool write_file(const std::string& path, const std::string& data) = 0;
  // Creates (or truncates) a file to be written in pieces; nullptr when it
  // cannot be created. The default gathers the pieces and hands them to
  // write_file() on close().
  virtual std::unique_ptr<WritableFile> open_writable(const std::string& path);
  // Creates a file that must not exist yet (no entry of that name, not even
  // a link) and opens it to be written in pieces; nullptr when the name is
  // taken or the file cannot be created.
  virtual std::unique_ptr<WritableFile> create_new_file(const std::string& path) = 0;

  virtual bool file_exists(const std::string& path) = 0;
  virtual bool dir_exists(const std::string& path) = 0;
  // Names (not paths) of the entries of a folder, sorted; empty when it cannot be read.
  virtual std::vector<std::string> list_dir(const std::string& path) = 0;

  // Creates a folder that must not exist yet, readable by its owner only.
  virtual bool create_dir_exclusive(const std::string& path) = 0;
  virtual bool remove_file(const std::string& path) = 0;
  // Removes an empty folder.
  virtual bool remove_dir(const std::string& path) = 0;
  // Renames atomically, replacing `to` when it exists (same file system).
  virtual bool rename_file(const std::string& from, const std::string& to) = 0;
  virtual bool copy_file(const std::string& from, const std::string& to) = 0;

  // The folder for temporary files (no trailing separator).
  virtual std::string temp_dir() = 0;

  virtual std::chrono::system_clock::time_point now() = 0;
  virtual void sleep_ms(int ms) = 0;
  // 1 for a workstation, 2 for a domain controller, 3 for a server.
  virtual int os_product_type() = 0;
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
  std::unique_ptr<WritableFile> open_writable(const std::string& p) override {
    return target_.open_writable(p);
  }
  std::unique_ptr<WritableFile> create_new_file(const std::string& p) override {
    return target_.create_new_file(p);
  }
  bool file_exists(const std::string& p) override { return target_.file_exists(p); }
  bool dir_exists(const std::string& p) override { return target_.dir_exists(p); }
  std::vector<std::string> list_dir(const std::string& p) override { return target_.list_dir(p); }
  bool create_dir_exclusive(const std::string& p) override {
    return target_.create_dir_exclusive(p);
  }
  bool remove_file(const std::string& p) override { return target_.remove_file(p); }
  bool remove_dir(const std::string& p) override { return target_.remove_dir(p); }
  bool rename_file(const std::string& f, const std::string& t) override {
    return target_.rename_file(f, t);
  }
  bool copy_file(const std::string& f, const std::string& t) override {
    return target_.copy_file(f, t);
  }
  std::string temp_dir() override { return target_.temp_dir(); }
  std::chrono::system_clock::time_point now() override { return target_.now(); }
  void sleep_ms(int ms) override { target_.sleep_ms(ms); }
  int os_product_type() override { return target_.os_product_type(); }

 private:
  Env& target_;
};

// The real file system (POSIX), clock and sleep; product type 1.
std::unique_ptr<Env> new_posix_env();

// Path helpers (separator "/").
std::string path_join(const std::string& folder, const std::string& name);
// The folder part, without a trailing separator ("" for a bare name).
std::string path_folder(const std::string& path);
// The last component.
std::string path_file_name(const std::string& path);
// The text after the last period of the last component; "" when it has none.
std::string path_extension(const std::string& path);
// The path with the extension of its last component replaced (or added).
std::string path_with_extension(const std::string& path, const std::string& extension);

}  // namespace tallevo
