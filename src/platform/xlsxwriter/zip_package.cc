// Packs the parts with libzip. libzip writes the archive through a source of
// ours over a file of the Env, so that the file system stays injectable, and
// copies the large parts, deflated already, from sources of ours that read
// them back from their staging files.
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/os/atomic_file.h"
#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo::xlsx {
namespace {

// Set when a source of ours ran out of memory; write_package() throws
// std::bad_alloc for it once libzip has returned.
struct MemoryFlag {
  bool out_of_memory = false;
};

template <class Source>
zip_int64_t dispatch(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* source = static_cast<Source*>(state);
  // No exception may cross libzip's C frames.
  try {
    return source->handle(data, len, cmd);
  } catch (const std::bad_alloc&) {
    source->memory.out_of_memory = true;
  } catch (...) {
  }
  zip_error_set(&source->error, ZIP_ER_MEMORY, 0);
  return -1;
}

// libzip hands data over in pieces of a few KB; the sinks and sources of
// ours pass it to the files in pieces of this size.
constexpr size_t kIoSize = 1 << 20;

// The archive's output, streamed to an AtomicFile. libzip goes back only to
// rewrite each entry's local header once the entry's data is written; what
// it writes at the end is gathered in memory first.
class ArchiveSink {
 public:
  ArchiveSink(Env& env, std::string path, MemoryFlag& memory)
      : memory(memory), env_(env), path_(std::move(path)) {
    zip_error_init(&error);
  }
  ~ArchiveSink() { zip_error_fini(&error); }

  // Puts the written archive in place.
  bool commit() {
    if (!written_) return false;
    if (file_->commit()) return true;
    target_fault = file_->fault();
    return false;
  }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      case ZIP_SOURCE_STAT:
        // A new archive: libzip starts it empty without reading.
        return fail(ZIP_ER_READ, ENOENT);
      case ZIP_SOURCE_BEGIN_WRITE:
        file_ = std::make_unique<AtomicFile>(env_, path_);
        if (!file_->ok()) return fail_target(ZIP_ER_OPEN);
        size_ = position_ = written_size_ = 0;
        pending_.clear();
        return 0;
      case ZIP_SOURCE_WRITE:
        return write(static_cast<const char*>(data), len);
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t to = zip_source_seek_compute_offset(position_, size_, data, len, &error);
        if (to < 0) return -1;
        if (static_cast<uint64_t>(to) > size_) return fail(ZIP_ER_SEEK, 0);
        position_ = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_COMMIT_WRITE:
        // The rename waits for commit(), once libzip is done with the archive.
        if (!file_) return fail(ZIP_ER_WRITE, 0);
        if (!write_pending()) return fail_target(ZIP_ER_WRITE);
        written_ = true;
        return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        file_.reset();
        return 0;
      case ZIP_SOURCE_REMOVE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  zip_error_t error;
  MemoryFlag& memory;
  // Why the file failed, once it has.
  std::optional<FileFault> target_fault;

 private:
  zip_int64_t fail(int zip_code, int system_code) {
    zip_error_set(&error, zip_code, system_code);
    return -1;
  }
  zip_int64_t fail_target(int zip_code) {
    target_fault = file_->fault();
    return fail(zip_code, 0);
  }

  // The archive is the file's first written_size_ bytes, then pending_.
  zip_int64_t write(const char* data, zip_uint64_t len) {
    if (!file_) return fail(ZIP_ER_WRITE, 0);
    std::string_view piece(data, len);
    if (position_ < written_size_) {
      const size_t below = static_cast<size_t>(std::min<uint64_t>(len, written_size_ - position_));
      if (!file_->write_at(position_, piece.substr(0, below))) return fail_target(ZIP_ER_WRITE);
      piece.remove_prefix(below);
      position_ += below;
    }
    if (!piece.empty()) {
      const size_t at = static_cast<size_t>(position_ - written_size_);
      const size_t overlap = std::min(piece.size(), pending_.size() - at);
      pending_.replace(at, overlap, piece.substr(0, overlap));
      pending_.append(piece.substr(overlap));
      position_ += piece.size();
      if (pending_.size() >= kIoSize && !write_pending()) return fail_target(ZIP_ER_WRITE);
    }
    size_ = std::max(size_, position_);
    return static_cast<zip_int64_t>(len);
  }

  bool write_pending() {
    if (pending_.empty()) return true;
    if (!file_->append(pending_)) return false;
    written_size_ += pending_.size();
    pending_.clear();
    return true;
  }

  Env& env_;
  std::string path_;
  std::unique_ptr<AtomicFile> file_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t written_size_ = 0;
  std::string pending_;
  bool written_ = false;
};

// A large part's deflated data: its head, then its staging file.
class DeflatedSource {
 public:
  DeflatedSource(const DeflatedData& data, time_t mtime, MemoryFlag& memory)
      : memory(memory), data_(data), mtime_(mtime) {
    zip_error_init(&error);
  }
  ~DeflatedSource() { zip_error_fini(&error); }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      case ZIP_SOURCE_OPEN:
        if (!data_.staged) return fail(ZIP_ER_OPEN);
        offset_ = 0;
        return 0;
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
        if (!st) return -1;
        zip_stat_init(st);
        // Sizes, CRC and method known: libzip copies the data as it is.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                    ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
        st->size = data_.size;
        st->comp_size = data_.compressed_size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = data_.crc;
        st->mtime = mtime_;
        st->encryption_method = ZIP_EM_NONE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), len);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      default:
        return fail(ZIP_ER_OPNOTSUPP);
    }
  }

  zip_error_t error;
  MemoryFlag& memory;

 private:
  zip_int64_t fail(int zip_code) {
    zip_error_set(&error, zip_code, 0);
    return -1;
  }

  zip_int64_t read(char* out, zip_uint64_t len) {
    const uint64_t head = data_.head.size();
    if (offset_ < head) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(len, head - offset_));
      std::memcpy(out, data_.head.data() + offset_, n);
      offset_ += n;
      return static_cast<zip_int64_t>(n);
    }
    const uint64_t left = data_.compressed_size() - offset_;
    if (left == 0) return 0;
    const uint64_t staged_at = offset_ - head;
    if (staged_at < buffer_at_ || staged_at >= buffer_at_ + buffer_.size()) {
      // The staging file ending early is an error, not the end of the part.
      buffer_at_ = staged_at;
      if (!data_.staged->read_at(staged_at, static_cast<size_t>(std::min<uint64_t>(kIoSize, left)),
                                 buffer_) ||
          buffer_.empty()) {
        return fail(ZIP_ER_READ);
      }
    }
    const size_t from = static_cast<size_t>(staged_at - buffer_at_);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(len, buffer_.size() - from));
    std::memcpy(out, buffer_.data() + from, n);
    offset_ += n;
    return static_cast<zip_int64_t>(n);
  }

  const DeflatedData& data_;
  time_t mtime_;
  uint64_t offset_ = 0;
  // Read ahead from the staging file at buffer_at_.
  uint64_t buffer_at_ = 0;
  std::string buffer_;
};

bool add_part(zip_t* archive, const PackagePart& part, time_t mtime, int level,
              std::vector<std::unique_ptr<DeflatedSource>>& sources, MemoryFlag& memory) {
  zip_source_t* source;
  if (part.deflated) {
    sources.push_back(std::make_unique<DeflatedSource>(*part.deflated, mtime, memory));
    source = zip_source_function(archive, dispatch<DeflatedSource>, sources.back().get());
  } else {
    source = zip_source_buffer(archive, part.text.data(), part.text.size(), 0);
  }
  if (!source) return false;
  const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, 0);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  const auto i = static_cast<zip_uint64_t>(index);
  return (part.deflated || zip_set_file_compression(archive, i, ZIP_CM_DEFLATE,
                                                    static_cast<zip_uint32_t>(level)) == 0) &&
         zip_file_set_mtime(archive, i, mtime, 0) == 0;
}

bool pack(ArchiveSink& sink, const std::vector<PackagePart>& parts, time_t mtime, int level) {
  zip_source_t* output = zip_source_function_create(dispatch<ArchiveSink>, &sink, nullptr);
  if (!output) return false;
  zip_t* archive = zip_open_from_source(output, ZIP_CREATE | ZIP_TRUNCATE, nullptr);
  if (!archive) {
    zip_source_free(output);
    return false;
  }
  std::vector<std::unique_ptr<DeflatedSource>> sources;  // outlive the archive
  for (const PackagePart& part : parts) {
    if (!add_part(archive, part, mtime, level, sources, sink.memory)) {
      zip_discard(archive);
      return false;
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  return sink.commit();
}

}  // namespace

bool write_package(Env& env, const std::string& path, const std::vector<PackagePart>& parts,
                   std::chrono::system_clock::time_point saved, int level,
                   std::optional<FileFault>& target_fault) {
  MemoryFlag memory;
  ArchiveSink sink(env, path, memory);
  const bool packed = pack(sink, parts, std::chrono::system_clock::to_time_t(saved), level);
  if (memory.out_of_memory) throw std::bad_alloc();
  target_fault = sink.target_fault;
  return packed;
}

}  // namespace tallevo::xlsx
