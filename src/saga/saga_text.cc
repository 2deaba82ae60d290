#include <algorithm>

#include "platform/text/text.h"
#include "saga/saga_internal.h"

namespace tallevo::saga {
namespace {

// The start of the file in which the byte-order mark and the XML
// declaration are looked for, whatever the size of the pieces: the
// encoding of a file must not depend on how it is read.
constexpr size_t kDeclarationRoom = 4 << 20;

Status read_failed(const std::string& path) {
  return Status(StatusCode::kSagaUnreadable, {.file = path});
}

Status undecodable(const std::string& path, const std::string& charset) {
  return Status(StatusCode::kSagaUndecodable, {.file = path, .value = charset});
}

// The charset named by a byte-order mark at the start of `bytes` and the
// mark's length, or empty text.
std::string charset_of_mark(std::string_view bytes, size_t& mark) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    mark = 3;
    return "UTF-8";
  }
  mark = 2;
  if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
  mark = 0;
  return "";
}

bool is_utf8(const std::string& charset) {
  std::string name = ascii_lower(charset);
  return name == "utf-8" || name == "utf8";
}

// Whether the charset encodes every code point (UTF-16, UTF-32, ...), so
// that bytes which decode to none are damage, never a character the charset
// lacks.
bool is_unicode(const std::string& charset) { return ascii_lower(charset).starts_with("utf"); }

enum class Decoding { kWhole, kUnreadable, kUndecodable };

// Whether the bytes of `file` from `from` on decode whole in `charset`,
// read in pieces of their own: bytes that decode to no text may lie
// anywhere, and are looked for before any element is read, so that the
// outcome does not depend on the pieces the text is read in (a bad element
// before them found in one reading, the bytes in another).
Decoding decode_whole(ReadableFile& file, uint64_t from, uint64_t size,
                      const std::string& charset) {
  constexpr size_t kPiece = 1 << 20;
  std::unique_ptr<CharsetDecoder> decoder =
      CharsetDecoder::open(charset, CharsetDecoder::Malformed::kFail);
  std::string bytes, text;
  for (uint64_t offset = from; offset < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size - offset));
    if (!file.read_at(offset, n, bytes) || bytes.size() != n) return Decoding::kUnreadable;
    offset += n;
    text.clear();
    if (!decoder->decode(bytes, offset >= size, text)) return Decoding::kUndecodable;
  }
  return Decoding::kWhole;
}

}  // namespace

std::string declared_encoding(std::string_view text) {
  // The size is tested before the sixth character is read, and that character must be white space,
  // so "<?xml-stylesheet" is not taken for a declaration.
  if (!text.starts_with("<?xml") || text.size() < 6 || !is_xml_space(text[5])) return "";
  std::string_view declaration = text.substr(0, text.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return "";
  std::string_view rest = declaration.substr(at + 8);
  while (!rest.empty() && is_xml_space(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '=') return "";
  rest.remove_prefix(1);
  while (!rest.empty() && is_xml_space(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return "";
  // The value ends at the same kind of quote that opened it. For "ISO-8859-2" in quotes, close is
  // 11 and the 10 characters between are returned.
  size_t close = rest.find(rest.front(), 1);
  if (close == std::string_view::npos) return "";
  return std::string(rest.substr(1, close - 1));
}

ExportText::ExportText(std::unique_ptr<ReadableFile> file, uint64_t size, size_t piece_bytes,
                       Executor* read_ahead)
    : file_(std::move(file)), size_(size), piece_bytes_(piece_bytes), read_ahead_(read_ahead) {}

std::unique_ptr<ExportText> ExportText::open(Env& env, const std::string& path, size_t piece_bytes,
                                             Status& status, Executor* read_ahead) {
  std::unique_ptr<ReadableFile> file = env.open_readable(path);
  if (!file) {
    status = read_failed(path);
    return nullptr;
  }
  const uint64_t size = file->size();
  auto text = std::make_unique<ExportText>(std::move(file), size, piece_bytes, read_ahead);
  text->path_ = path;
  const size_t head = static_cast<size_t>(std::min<uint64_t>(size, kDeclarationRoom));
  std::string& first = text->first_;
  if (!text->file_->read_at(0, head, first) || first.size() != head) {
    status = read_failed(path);
    return nullptr;
  }
  size_t mark = 0;
  std::string charset = charset_of_mark(first, mark);
  if (charset.empty()) charset = declared_encoding(first);
  if (charset.empty() || is_utf8(charset)) {
    first.erase(0, mark);
    text->offset_ = head;
    return text;
  }
  text->decoder_ =
      CharsetDecoder::open(charset, is_unicode(charset) ? CharsetDecoder::Malformed::kFail
                                                        : CharsetDecoder::Malformed::kReplace);
  text->charset_ = charset;
  if (!text->decoder_) {
    status = Status(StatusCode::kSagaUnknownCharset, {.file = path, .value = charset});
    return nullptr;
  }
  if (is_unicode(charset)) {
    switch (decode_whole(*text->file_, mark, size, charset)) {
      case Decoding::kWhole:
        break;
      case Decoding::kUnreadable:
        status = read_failed(path);
        return nullptr;
      case Decoding::kUndecodable:
        status = undecodable(path, charset);
        return nullptr;
    }
  }
  // The file is converted from the start, in pieces, like any other.
  first.clear();
  text->offset_ = mark;
  return text;
}

Status ExportText::next(std::string& piece) {
  if (!first_.empty()) {
    piece.swap(first_);
    first_.clear();
    start_reading_ahead();
    return Status();
  }
  const size_t n = static_cast<size_t>(std::min<uint64_t>(piece_bytes_, size_ - offset_));
  std::string& raw = decoder_ ? bytes_ : piece;
  if (ahead_) {
    ahead_->wait();
    ahead_.reset();
    if (!ahead_whole_) return read_failed(path_);
    raw.swap(ahead_bytes_);
  } else if (!file_->read_at(offset_, n, raw) || raw.size() != n) {
    return read_failed(path_);
  }
  offset_ += n;
  start_reading_ahead();
  if (!decoder_) return Status();
  piece.clear();
  if (!decoder_->decode(raw, offset_ >= size_, piece)) return undecodable(path_, charset_);
  return Status();
}

void ExportText::start_reading_ahead() {
  if (!read_ahead_ || offset_ >= size_) return;
  const uint64_t offset = offset_;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(piece_bytes_, size_ - offset));
  ahead_.emplace(*read_ahead_, [this, offset, n] {
    ahead_whole_ = file_->read_at(offset, n, ahead_bytes_) && ahead_bytes_.size() == n;
  });
}

}  // namespace tallevo::saga
