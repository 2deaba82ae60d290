#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo::xlsx {
namespace {

bool init_raw_deflate(z_stream& stream, int level) {
  // Negative window bits: raw deflate, as ZIP entries hold it (no zlib header).
  return deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

uint32_t crc_of(uint32_t crc, std::string_view data) {
  return static_cast<uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Feeds `in` through the stream and hands the output to `emit` piece by
// piece. False when zlib reports an error or `emit` fails.
template <class Emit>
bool deflate_into(z_stream& stream, std::string_view in, int flush, Emit&& emit) {
  unsigned char buf[64 * 1024];
  // zlib takes at most 4 GB per call; the pieces stay far below that.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    stream.next_out = buf;
    stream.avail_out = sizeof buf;
    rc = deflate(&stream, flush);
    if (rc == Z_STREAM_ERROR) return false;
    const size_t n = sizeof buf - stream.avail_out;
    if (n > 0 && !emit(std::string_view(reinterpret_cast<const char*>(buf), n))) return false;
  } while (stream.avail_out == 0);
  return stream.avail_in == 0 && (flush != Z_FINISH || rc == Z_STREAM_END);
}

}  // namespace

DeflatedPart::DeflatedPart(std::unique_ptr<TempFile> staging, int level)
    : level_(level), staging_(std::move(staging)) {
  ok_ = staging_ && init_raw_deflate(stream_, level);
  pending_.reserve(kChunk + 4096);
}

DeflatedPart::~DeflatedPart() { deflateEnd(&stream_); }

bool DeflatedPart::compress_pending(int flush) {
  if (!ok_) return false;
  crc_ = crc_of(crc_, pending_);
  size_ += pending_.size();
  ok_ = deflate_into(stream_, pending_, flush, [this](std::string_view out) {
    staged_size_ += out.size();
    return staging_->append(out);
  });
  pending_.clear();
  return ok_;
}

std::optional<DeflatedData> DeflatedPart::finish(std::string_view head, std::string_view tail) {
  pending_.append(tail);
  const bool body_ok = compress_pending(Z_FINISH) && staging_->close();
  ok_ = false;  // the stream has ended
  if (!body_ok) return std::nullopt;

  // The head ends with a sync flush: byte-aligned, no final block, so the
  // body's blocks follow it as one valid stream.
  z_stream head_stream{};
  if (!init_raw_deflate(head_stream, level_)) return std::nullopt;
  DeflatedData data;
  const bool head_ok = deflate_into(head_stream, head, Z_SYNC_FLUSH, [&](std::string_view out) {
    data.head.append(out);
    return true;
  });
  deflateEnd(&head_stream);
  if (!head_ok) return std::nullopt;

  data.crc =
      static_cast<uint32_t>(crc32_combine(crc_of(0, head), crc_, static_cast<z_off_t>(size_)));
  data.size = head.size() + size_;
  data.staged = staging_.get();
  data.staged_size = staged_size_;
  return data;
}

}  // namespace tallevo::xlsx
