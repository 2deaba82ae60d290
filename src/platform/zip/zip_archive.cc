/*
 * Reads ZIP archives through libzip, which pulls its bytes from a ReadableFile by way of a
 * callback, and builds new ones in memory. Opening makes the State that holds both the file and
 * the libzip handle; an entry reader borrows that State and inflates piece by piece, checking the
 * limits before it opens the entry and after each piece. A std::bad_alloc from the file is parked
 * in the shared FileSource and thrown once libzip has reported its own error.
 */
#include "platform/zip/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace tallevo {
namespace {

// Set by read_entry() itself, so that its promise of 64 KiB does not hang on the default in
// ZipLimits.
constexpr size_t kPiece = 64 * 1024;

// Serves libzip's reads from a ReadableFile, so that the archive is read in
// place through the Env rather than opened by path behind its back.
struct FileSource {
  std::unique_ptr<ReadableFile> file;
  uint64_t offset = 0;
  std::string buffer;
  zip_error_t error;
  // No exception may pass through libzip's C frames: an allocation failure
  // of the file is kept here and thrown again once libzip has returned.
  std::exception_ptr out_of_memory;
};

// Throws what the file source kept, or std::bad_alloc for libzip's own
// allocation failure; returns otherwise.
void throw_if_out_of_memory(FileSource& source, const zip_error_t* error) {
  // The exchange empties the slot, so that a failure is thrown once and a later, unrelated error
  // is not taken for it.
  if (source.out_of_memory) std::rethrow_exception(std::exchange(source.out_of_memory, nullptr));
  if (error && zip_error_code_zip(error) == ZIP_ER_MEMORY) throw std::bad_alloc();
}

zip_int64_t file_source_callback(void* userdata, void* data, zip_uint64_t len,
                                 zip_source_cmd_t cmd) {
  auto* source = static_cast<FileSource*>(userdata);
  const uint64_t size = source->file->size();
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Clamped to what is left: with size 100 and offset 90, a request for 64 gives 10. An offset
      // at or past the end gives 0, and the subtraction cannot wrap.
      uint64_t n = std::min<uint64_t>(len, size - std::min(size, source->offset));
      bool read = false;
      try {
        read = source->file->read_at(source->offset, static_cast<size_t>(n), source->buffer);
      } catch (const std::bad_alloc&) {
        source->out_of_memory = std::current_exception();
        zip_error_set(&source->error, ZIP_ER_MEMORY, 0);
        return -1;
      }
      if (!read) {
        zip_error_set(&source->error, ZIP_ER_READ, EIO);
        return -1;
      }
      std::memcpy(data, source->buffer.data(), source->buffer.size());
      source->offset += source->buffer.size();
      return static_cast<zip_int64_t>(source->buffer.size());
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, len);
    case ZIP_SOURCE_SEEK: {
      // The helper refuses a target outside 0 to size and sets the error, so that a failed seek
      // leaves the offset as it was.
      zip_int64_t offset =
          zip_source_seek_compute_offset(source->offset, size, data, len, &source->error);
      if (offset < 0) return -1;
      source->offset = static_cast<uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->offset);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      return 0;  // an empty file is no archive (libzip's default takes it for one)
    case ZIP_SOURCE_SUPPORTS:
      // Seeking has to be among these because a ZIP directory sits at the end of the file; -1 ends
      // the argument list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                            ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

struct ZipArchive::State {
  FileSource source;
  zip_t* archive = nullptr;
  ~State() {
    // Discarding still calls back into `source`, so it has to happen here, before the members are
    // destroyed.
    if (archive) zip_discard(archive);
    zip_error_fini(&source.error);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {
  zip_int64_t count = zip_get_num_entries(state_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(state_->archive, static_cast<zip_uint64_t>(i), 0);
    // A missing name still takes a slot, so that positions in names_ stay equal to libzip's entry
    // indexes.
    names_.push_back(name ? name : "");
  }
}

ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::open(std::unique_ptr<ReadableFile> file) {
  if (!file) return nullptr;
  auto state = std::make_unique<State>();
  state->source.file = std::move(file);
  zip_error_init(&state->source.error);
  zip_error_t error;
  zip_error_init(&error);
  // libzip keeps this pointer, so the FileSource may not move: State stays at one heap address
  // when its unique_ptr passes to the ZipArchive.
  zip_source_t* src = zip_source_function_create(file_source_callback, &state->source, &error);
  if (src) {
    state->archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    // An archive that opened owns the source; after a failure it is still ours to free, while
    // State is alive for the callback.
    if (!state->archive) zip_source_free(src);
  }
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (!state->archive) {
    // Freed first, so that nothing is left when the throw leaves.
    std::exception_ptr out_of_memory = std::exchange(state->source.out_of_memory, nullptr);
    state.reset();
    if (out_of_memory) std::rethrow_exception(out_of_memory);
    if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
    return nullptr;
  }
  return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(state)));
}

std::unique_ptr<ZipEntryReader> ZipArchive::open_entry(size_t index, const ZipLimits& limits) {
  if (index >= names_.size()) return nullptr;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(state_->archive, index, 0, &st) != 0)
    throw_if_out_of_memory(state_->source, zip_get_error(state_->archive));
  const uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  const uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  auto reader =
      std::unique_ptr<ZipEntryReader>(new ZipEntryReader(*state_, size, compressed, limits));
  // Both sizes are needed: the limits rest on them, and read() compares its total with the
  // declared one. An entry refused here is never opened, so nothing of it is inflated.
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
    reader->fail(ZipEntryState::kDamaged);
  } else if (!reader->within_limits(size)) {
    reader->fail(ZipEntryState::kTooLarge);
  } else if (zip_file_t* file = zip_fopen_index(state_->archive, index, 0)) {
    reader->file_ = file;
  } else {
    throw_if_out_of_memory(state_->source, zip_get_error(state_->archive));
    reader->fail(ZipEntryState::kDamaged);
  }
  return reader;
}

bool ZipArchive::read_entry(size_t index, const std::function<bool(std::string_view)>& sink) {
  ZipLimits limits;
  limits.chunk_size = kPiece;
  std::unique_ptr<ZipEntryReader> reader = open_entry(index, limits);
  if (!reader) return false;
  std::string piece;
  // The view given to `sink` lasts only for that call, as the next read() reuses `piece`. Pieces
  // are delivered before the checksum is known, so false can follow data already handed over. An
  // empty entry gives true without a call.
  while (reader->read(piece))
    if (!sink(piece)) return false;
  return reader->state() == ZipEntryState::kOk;
}

std::optional<std::string> ZipArchive::read_entry(size_t index) {
  std::string data;
  if (!read_entry(index, [&](std::string_view piece) {
        data.append(piece);
        return true;
      }))
    return std::nullopt;
  return data;
}

ZipEntryReader::ZipEntryReader(ZipArchive::State& archive, uint64_t size, uint64_t compressed,
                               const ZipLimits& limits)
    : archive_(archive), size_(size), compressed_(compressed), limits_(limits) {}

ZipEntryReader::~ZipEntryReader() {
  if (file_) zip_fclose(static_cast<zip_file_t*>(file_));
}

// Both bounds are inclusive. With ratio_from 1000, max_ratio 100 and 300 compressed bytes, 30000
// inflated bytes pass and 30001 do not, if max_entry_size allows them. The 128-bit product cannot
// overflow, as a 64-bit one could.
bool ZipEntryReader::within_limits(uint64_t inflated) const {
  if (inflated > limits_.max_entry_size) return false;
  return inflated <= limits_.ratio_from ||
         inflated <= static_cast<unsigned __int128>(compressed_) * limits_.max_ratio;
}

bool ZipEntryReader::fail(ZipEntryState state) {
  // Only the first fault is recorded.
  if (state_ == ZipEntryState::kOk) state_ = state;
  ended_ = true;
  if (file_) {
    zip_fclose(static_cast<zip_file_t*>(file_));
    file_ = nullptr;
  }
  return false;
}

bool ZipEntryReader::read(std::string& out) {
  out.clear();
  if (ended_ || !file_) return false;
  auto* file = static_cast<zip_file_t*>(file_);
  // At least one byte: a zero-length read would return 0 and pass for the end of the entry.
  out.resize(std::max<size_t>(1, limits_.chunk_size));
  zip_int64_t n = zip_fread(file, out.data(), out.size());
  if (n < 0) {
    out.clear();
    // Copied, since closing the file frees its error.
    zip_error_t error;
    zip_error_init_with_code(&error, zip_error_code_zip(zip_file_get_error(file)));
    FileSource& source = archive_.source;
    // Closes the file and marks the reader ended before the throw, so that a call after
    // std::bad_alloc returns false.
    fail(ZipEntryState::kDamaged);
    throw_if_out_of_memory(source, &error);
    return false;
  }
  out.resize(static_cast<size_t>(n));
  if (n == 0) {
    ended_ = true;
    // Cleared before the close below, so that the destructor does not close the file again.
    file_ = nullptr;
    // libzip checks the checksum, not the size.
    if (zip_fclose(file) != 0 || read_ != size_) state_ = ZipEntryState::kDamaged;
    return false;
  }
  read_ += static_cast<uint64_t>(n);
  // The declared size is no bound on what the compressed data inflates to.
  if (!within_limits(read_)) {
    out.clear();
    return fail(ZipEntryState::kTooLarge);
  }
  return true;
}

std::optional<std::string> make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!buffer) return std::nullopt;
  // zip_close() and zip_discard() give up the archive's reference; this second one keeps the
  // buffer readable afterwards.
  zip_source_keep(buffer);
  std::optional<std::string> bytes;
  if (zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr)) {
    bool ok = true;
    for (const ZipEntry& e : entries) {
      if (!e.name.empty() && e.name.back() == '/') {
        ok = ok && zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
        continue;
      }
      // The 0 leaves the bytes with `entries`; libzip reads them in zip_close(), so they have to
      // last until then.
      zip_source_t* data = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
      if (!data || zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
        // zip_file_add() takes over the source only when it succeeds.
        if (data) zip_source_free(data);
        ok = false;
      }
    }
    if (!ok) {
      zip_discard(archive);
    } else if (zip_close(archive) == 0) {
      zip_stat_t st;
      if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        std::string out(static_cast<size_t>(st.size), '\0');
        if (zip_source_read(buffer, out.data(), out.size()) == static_cast<zip_int64_t>(out.size()))
          bytes = std::move(out);
        zip_source_close(buffer);
      }
    } else {
      // A failed zip_close() leaves the archive open, so it still has to be discarded.
      zip_discard(archive);
    }
  }
  zip_source_free(buffer);
  return bytes;
}

}  // namespace tallevo
