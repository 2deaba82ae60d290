/*
 * Compresses the body of one package part block by block into a staging file, either on the
 * caller's thread or through a pool. Text gathers in pending_, cut_blocks() slices it, start()
 * compresses or submits each slice, and stage() writes the results in body order while updating
 * checksum and sizes. finish() compresses the head separately, so that it can precede a body
 * already written. After a failure ok_ stays false and later text is dropped.
 */
#include <algorithm>
#include <new>

#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo::xlsx {
namespace {}  // namespace

uint32_t crc_of(uint32_t crc, std::string_view data) {
  return static_cast<uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// A completely filled buffer may mean that more output is waiting, so the loop goes on until zlib
// leaves room in it. An extra round with nothing left to write gives Z_BUF_ERROR, which is
// harmless; only Z_STREAM_ERROR ends the loop early.
bool deflate_append(z_stream& stream, std::string_view in, int flush, std::string& out) {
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
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - stream.avail_out);
  } while (stream.avail_out == 0);
  return stream.avail_in == 0 && (flush != Z_FINISH || rc == Z_STREAM_END);
}

bool init_raw_deflate(z_stream& stream, int level) {
  // Negative window bits: raw deflate, as ZIP entries hold it (no zlib header).
  return deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

void deflate_block(z_stream& stream, DeflateBlock& block) {
  block.ok = false;
  block.out_of_memory = false;
  block.deflated.clear();
  // It runs on a worker thread, where no exception may go.
  try {
    block.crc = crc_of(0, block.text);
    block.size = block.text.size();
    // Resetting makes the block independent of what the stream compressed before, so blocks can
    // run on different threads. The full flush ends a block on a byte boundary without a final
    // marker, which lets the pieces be joined end to end.
    if (deflateReset(&stream) != Z_OK) return;
    block.deflated.reserve(deflateBound(&stream, block.text.size()) + 16);
    block.ok =
        deflate_append(stream, block.text, block.last ? Z_FINISH : Z_FULL_FLUSH, block.deflated);
  } catch (const std::bad_alloc&) {
    block.out_of_memory = true;
  }
}

void DeflateBlock::run(z_stream& stream) { deflate_block(stream, *this); }

DeflatedPart::DeflatedPart(std::unique_ptr<TempFile> staging, int level, size_t block_size,
                           DeflatePool* pool)
    : level_(level),
      block_size_(block_size),
      pool_(pool),
      window_(pool ? 2 * static_cast<size_t>(pool->size()) : 1),
      staging_(std::move(staging)) {
  stream_ready_ = !pool_ && init_raw_deflate(stream_, level);
  ok_ = staging_ && (pool_ || stream_ready_);
}

DeflatedPart::~DeflatedPart() {
  // The pool holds bare pointers to these blocks, so they must be withdrawn before they are freed.
  if (pool_) {
    for (auto& block : in_flight_) pool_->withdraw(*block);
  }
  if (stream_ready_) deflateEnd(&stream_);
}

void DeflatedPart::fail(bool out_of_memory) {
  ok_ = false;
  out_of_memory_ |= out_of_memory;
  if (pool_) {
    for (auto& block : in_flight_) pool_->withdraw(*block);
  }
  in_flight_.clear();
  spare_.clear();
  pending_ = std::string();
}

void DeflatedPart::cut_blocks(Cut cut) {
  if (!ok_) {
    pending_.clear();
    return;
  }
  try {
    size_t at = 0;
    // The cuts lie at multiples of the block size in the body, wherever
    // appended() was called; the rest is a block of its own when flushed,
    // the last block when finishing.
    for (;;) {
      const size_t rest = pending_.size() - at;
      // With a block size of 100 and 250 characters pending, kFull cuts two blocks and keeps 50,
      // kRest also cuts the 50, and kFinish marks that block as last. Finishing with nothing
      // pending still makes an empty last block, because the stream needs its end marker.
      if (rest < block_size_ && cut != Cut::kFinish && (cut == Cut::kFull || rest == 0)) break;
      std::unique_ptr<DeflateBlock> block = take_spare(spare_);
      const size_t n = std::min(block_size_, rest);
      block->last = cut == Cut::kFinish && n == rest;
      block->text.assign(pending_, at, n);
      at += n;
      const bool last = block->last;
      start(std::move(block));
      if (!ok_) return;
      if (last) break;
    }
    pending_.erase(0, at);
  } catch (const std::bad_alloc&) {
    fail(true);
    throw;
  }
}

void DeflatedPart::flush() {
  cut_blocks(Cut::kRest);
  if (pool_) stage_done(true);
}

// Writes at once, ahead of anything pending or in flight, so flush() has to come first where order
// matters.
void DeflatedPart::append_block(DeflateBlock& block) {
  if (ok_) stage(block);
}

void DeflatedPart::start(std::unique_ptr<DeflateBlock> block) {
  if (!pool_) {
    deflate_block(stream_, *block);
    stage(*block);
    spare_.push_back(std::move(block));
    return;
  }
  in_flight_.push_back(std::move(block));
  try {
    pool_->submit(*in_flight_.back());
  } catch (const std::bad_alloc&) {
    in_flight_.pop_back();
    throw;
  }
  stage_done(false);
}

void DeflatedPart::stage_done(bool all) {
  while (ok_ && !in_flight_.empty()) {
    DeflateBlock& front = *in_flight_.front();
    // Limits the memory held: with four workers the window is eight, and a ninth block makes the
    // caller wait for the oldest. Only the front is ever staged, which keeps the body in order
    // even when later blocks finish first.
    if (all || in_flight_.size() > window_) {
      pool_->wait(front);
    } else if (!pool_->done(front)) {
      break;
    }
    stage(front);
    if (!ok_) return;
    spare_.push_back(std::move(in_flight_.front()));
    in_flight_.pop_front();
  }
}

void DeflatedPart::stage(DeflateBlock& block) {
  if (!block.ok) {
    fail(block.out_of_memory);
    // fail() may have destroyed the block along with in_flight_, so the member is read here
    // instead.
    if (out_of_memory_) throw std::bad_alloc();
    return;
  }
  if (!staging_->append(block.deflated)) {
    fail(false);
    return;
  }
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.size)));
  size_ += block.size;
  staged_size_ += block.deflated.size();
}

// Works once, as ok_ is cleared on the way. The result points to the staging file owned by this
// object, which must therefore outlive it.
std::optional<DeflatedData> DeflatedPart::finish(std::string_view head, std::string_view tail) {
  if (ok_) {
    pending_.append(tail);
    cut_blocks(Cut::kFinish);
    if (pool_) stage_done(true);
  }
  if (out_of_memory_) throw std::bad_alloc();
  const bool body_ok = ok_ && staging_->close();
  ok_ = false;  // the stream has ended
  if (!body_ok) return std::nullopt;

  // The head ends with a sync flush: byte-aligned, no final block, so the
  // body's blocks follow it as one valid stream.
  z_stream head_stream{};
  if (!init_raw_deflate(head_stream, level_)) return std::nullopt;
  DeflatedData data;
  const bool head_ok = deflate_append(head_stream, head, Z_SYNC_FLUSH, data.head);
  deflateEnd(&head_stream);
  if (!head_ok) return std::nullopt;

  // The checksum covers head then body, so the head's value goes first and the length passed is
  // that of the uncompressed body.
  data.crc =
      static_cast<uint32_t>(crc32_combine(crc_of(0, head), crc_, static_cast<z_off_t>(size_)));
  data.size = head.size() + size_;
  data.staged = staging_.get();
  data.staged_size = staged_size_;
  return data;
}

}  // namespace tallevo::xlsx
