#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo {
namespace xlsx {
namespace {

// The XML that a block hands to the deflate at once.
constexpr size_t kRenderPiece = 64 * 1024;

}  // namespace

uint32_t TextIndex::intern(std::string_view text, size_t hash, bool& added) {
  if (2 * (entries_.size() + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  // The slot's part of the hash spares a look at most entries that differ.
  const auto tag = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot slot = slots_[i];
    if (slot.id == 0) {
      entries_.push_back({arena_.size(), hash, text.size()});
      arena_.append(text);
      slots_[i] = {static_cast<uint32_t>(entries_.size()), tag};
      added = true;
      return static_cast<uint32_t>(entries_.size() - 1);
    }
    if (slot.tag != tag) continue;
    const Entry& e = entries_[slot.id - 1];
    // An empty view may have no data at all, which memcmp must not see.
    if (e.hash == hash && e.size == text.size() &&
        (text.empty() || std::memcmp(arena_.data() + e.offset, text.data(), text.size()) == 0)) {
      added = false;
      return slot.id - 1;
    }
  }
}

void TextIndex::grow() {
  // Open addressing, at most half full.
  std::vector<Slot> slots(std::max<size_t>(64, 2 * slots_.size()));
  const size_t mask = slots.size() - 1;
  for (size_t id = 0; id < entries_.size(); ++id) {
    const size_t hash = entries_[id].hash;
    size_t i = hash & mask;
    while (slots[i].id != 0) i = (i + 1) & mask;
    slots[i] = {static_cast<uint32_t>(id + 1), static_cast<uint32_t>(hash >> 32)};
  }
  slots_ = std::move(slots);
}

void TextIndex::clear() {
  arena_.clear();
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot{});
}

SharedTexts::Entry& SharedTexts::add(std::string_view text, size_t hash, uint32_t epoch,
                                     bool& added) {
  // The top bits pick the shard, the low ones the slot within it.
  Shard& shard = shards_[hash >> 58];
  std::lock_guard lock(shard.mutex);
  if (2 * (shard.entries.size() + 1) > shard.slots.size()) shard.grow();
  const size_t mask = shard.slots.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot slot = shard.slots[i];
    if (!slot.entry) {
      const std::string_view kept = shard.keep(text);
      Entry& entry = shard.entries.emplace_back(kept, hash, epoch);
      shard.slots[i] = {&entry, tag};
      added = true;
      return entry;
    }
    if (slot.tag != tag) continue;
    Entry& e = *slot.entry;
    // An empty view may have no data at all, which memcmp must not see.
    if (e.hash == hash && e.text.size() == text.size() &&
        (text.empty() || std::memcmp(e.text.data(), text.data(), text.size()) == 0)) {
      if (epoch < e.first.load(std::memory_order_relaxed))
        e.first.store(epoch, std::memory_order_relaxed);
      added = false;
      return e;
    }
  }
}

void SharedTexts::Shard::grow() {
  // Open addressing, at most half full.
  std::vector<Slot> grown(std::max<size_t>(64, 2 * slots.size()));
  const size_t mask = grown.size() - 1;
  for (Entry& e : entries) {
    size_t i = e.hash & mask;
    while (grown[i].entry) i = (i + 1) & mask;
    grown[i] = {&e, static_cast<uint32_t>(e.hash >> 32)};
  }
  slots = std::move(grown);
}

std::string_view SharedTexts::Shard::keep(std::string_view text) {
  if (text.size() > page_left) {
    // A long text takes a page of its own, leaving the current one open.
    if (text.size() > kPageSize / 4) {
      pages.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
      std::memcpy(pages.back().get(), text.data(), text.size());
      return {pages.back().get(), text.size()};
    }
    pages.push_back(std::make_unique_for_overwrite<char[]>(kPageSize));
    page_at = pages.back().get();
    page_left = kPageSize;
  }
  if (!text.empty()) std::memcpy(page_at, text.data(), text.size());
  const std::string_view kept(page_at, text.size());
  page_at += text.size();
  page_left -= text.size();
  return kept;
}

void SharedTexts::clear() {
  for (Shard& shard : shards_) {
    shard.entries.clear();
    shard.slots.clear();
    shard.pages.clear();
    shard.page_at = nullptr;
    shard.page_left = 0;
  }
}

void append_string_item(std::string& out, std::string_view text) {
  out += needs_preserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
  append_escaped(out, text);
  out += "</t></si>";
}

void RowChunk::run(z_stream& stream) {
  ok = false;
  out_of_memory = false;
  // It runs on a worker thread, where no exception may go; the row source's
  // own fail the block.
  try {
    switch (phase) {
      case Phase::kGenerate:
        generate();
        ok = !refused_;
        return;
      case Phase::kNumber:
        number();
        ok = true;
        return;
      case Phase::kRender:
        render(stream);
        return;
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (...) {
  }
}

void RowChunk::number() {
  strings_xml.clear();
  new_texts = 0;
  // Local numbers follow the first use within the block.
  for (SharedTexts::Entry* e : entries) {
    if (e->first.load(std::memory_order_relaxed) != epoch) continue;
    e->rank = new_texts++;
    append_string_item(strings_xml, e->text);
  }
}

void RowChunk::render(z_stream& stream) {
  block.ok = false;
  block.deflated.clear();
  block.crc = 0;
  block.size = 0;
  if (deflateReset(&stream) != Z_OK) return;
  block.deflated.reserve(deflateBound(&stream, xml.size() + 8 * refs.size()) + 16);
  // The XML goes to the deflate a piece at a time, small enough to stay in
  // the cache from its making through its checksum to its compression.
  std::string& out = block.text;
  out.clear();
  const auto feed = [&](int flush) {
    block.crc = crc_of(block.crc, out);
    block.size += out.size();
    const bool fed = deflate_append(stream, out, flush, block.deflated);
    out.clear();
    return fed;
  };
  std::vector<uint32_t>& shared = shared_ids_;
  shared.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const SharedTexts::Entry& e = *entries[i];
    shared[i] = bases[e.first.load(std::memory_order_relaxed)] + e.rank;
  }
  size_t at = 0;
  char digits[16];
  for (const Ref& ref : refs) {
    out.append(xml, at, ref.offset - at);
    out.append(digits, std::to_chars(digits, digits + sizeof digits, shared[ref.local]).ptr);
    at = ref.offset;
    if (out.size() >= kRenderPiece && !feed(Z_NO_FLUSH)) return;
  }
  out.append(xml, at);
  block.last = false;
  block.ok = feed(Z_FULL_FLUSH);
  ok = block.ok;
}

void RowChunk::generate() {
  xml.clear();
  refs.clear();
  texts.clear();
  last_column = 0;
  date_format = false;
  refused_ = false;
  for (LastText& last : last_texts_) last.set = false;
  RowCells cells(*this);
  for (size_t i = 0; i < count && !refused_; ++i) {
    row_ = std::string_view(
        row_buf_,
        std::to_chars(row_buf_, row_buf_ + sizeof row_buf_, first_row + static_cast<int>(i)).ptr);
    column_ = 0;
    append_row_start(xml, row_);
    (*fill)(first_index + i, cells);
    xml += kRowEnd;
  }
  if (refused_) return;
  entries.resize(texts.size());
  for (uint32_t i = 0; i < texts.size(); ++i) {
    bool added;
    entries[i] = &shared_texts->add(texts.text(i), texts.hash_of(i), epoch, added);
  }
}

bool RowChunk::open_cell(int column, bool date, bool shared_string) {
  if (refused_ || column <= column_ || column > kMaxColumns) {
    refused_ = true;
    return false;
  }
  column_ = column;
  last_column = std::max(last_column, column);
  date_format |= date;
  append_cell_start(xml, column, row_, date, shared_string);
  return true;
}

void RowChunk::text(int column, std::string_view text, bool date) {
  if (!open_cell(column, date, true)) return;
  // A column mostly holds the text of the row before (a constant column, the
  // lines of one invoice): that row's number serves without cleaning and
  // hashing the text again.
  if (static_cast<size_t>(column) >= last_texts_.size())
    last_texts_.resize(static_cast<size_t>(column) + 1);
  LastText& last = last_texts_[static_cast<size_t>(column)];
  if (!last.set || last.date != date || last.given != text) {
    // A date's text keeps its blanks (those of the empty date).
    const std::string_view kept = date ? text : clean_view(text, scratch_);
    bool added;
    last.local = texts.intern(kept, TextIndex::hash(kept), added);
    last.given.assign(text);
    last.date = date;
    last.set = true;
  }
  refs.push_back({xml.size(), last.local});
  xml += kCellEnd;
}

}  // namespace xlsx

void RowCells::text(int column, std::string_view text) { chunk_.text(column, text, false); }

void RowCells::number(int column, const Decimal& value) {
  if (!chunk_.open_cell(column, false, false)) return;
  value.append_plain(chunk_.xml);
  chunk_.number_end();
}

void RowCells::integer(int column, int32_t value) {
  if (!chunk_.open_cell(column, false, false)) return;
  char buf[16];
  chunk_.xml.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
  chunk_.number_end();
}

void RowCells::real(int column, double value) {
  if (!std::isfinite(value) || !chunk_.open_cell(column, false, false)) return;
  xlsx::append_real(chunk_.xml, value);
  chunk_.number_end();
}

void RowCells::date(int column, Date value) { date_time(column, DateTime(value, 0)); }

void RowCells::date_time(int column, const DateTime& value) {
  std::string scratch;
  const xlsx::DateForm form = xlsx::date_form(value.date(), value.seconds_of_day(), scratch);
  if (form.text) {
    chunk_.text(column, form.chars, true);
  } else if (chunk_.open_cell(column, true, false)) {
    chunk_.xml += form.chars;
    chunk_.number_end();
  }
}

void RowCells::logical(int column, bool value) { chunk_.text(column, value ? "Yes" : "No", false); }

}  // namespace tallevo
