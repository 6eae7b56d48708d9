// Arbitrary Arrow text arrays (utf8, large_utf8, string_view) read through
// parse_texts: every buffer is a heap block of exactly the size the array's
// own description implies (the last offset, or a view buffer's stated size),
// so a read outside what a malformed array describes is an AddressSanitizer
// finding. parse_texts must agree with reading each item on its own, and an
// item read as text must be the bytes its offsets or view name.
//
// Input: a header byte (layout, whether bad texts are missing, and in its
// top bit whether there is a validity bitmap), the length, the offset, the
// null count (each one byte), the bitmap (a byte per 8 slots), then per
// layout: offsets as signed bytes and the characters; or each of two
// buffers' size and bytes, then 16-byte views.
#include <vector>

#include "core/arrow.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

namespace {

void no_release(arrow::Schema*) {}
void no_release(arrow::Array*) {}

// Reads from the input; zeros once it runs out.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  void bytes(void* out, std::size_t n) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) o[i] = byte();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Reader in(data, size);
  const std::uint8_t header = in.byte();
  const int layout = header % 3;
  const bool bad_as_missing = (header >> 2) & 1;
  const std::int64_t length = in.byte() % 40;
  const std::int64_t offset = in.byte() % 8;
  const std::int64_t null_count = static_cast<std::int64_t>(in.byte() % 48) - 2;
  const std::int64_t slots = offset + length;

  std::vector<std::uint8_t> validity_bytes(static_cast<std::size_t>((slots + 7) / 8));
  for (auto& b : validity_bytes) b = in.byte();
  const std::uint8_t* validity = header & 0x80 ? validity_bytes.data() : nullptr;
  static const char* const kFormats[] = {"u", "U", "vu"};
  const arrow::Schema schema{kFormats[layout], nullptr, nullptr, 0, 0, nullptr, nullptr,
                             no_release, nullptr};

  std::vector<const void*> buffers{validity};
  std::unique_ptr<std::int32_t[]> offsets32;
  std::unique_ptr<std::int64_t[]> offsets64;
  std::unique_ptr<char[]> characters;
  std::unique_ptr<char[]> views;
  std::unique_ptr<char[]> data_buffers[2];
  std::int64_t sizes[2] = {};
  std::vector<std::int64_t> offsets(static_cast<std::size_t>(slots + 1));
  if (layout < 2) {
    for (auto& o : offsets) o = static_cast<std::int8_t>(in.byte());
    const std::int64_t last = offsets.back();
    offsets32.reset(new std::int32_t[offsets.size()]);
    offsets64.reset(new std::int64_t[offsets.size()]);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      offsets32[i] = static_cast<std::int32_t>(offsets[i]);
      offsets64[i] = offsets[i];
    }
    // The characters the last offset says there are; none when it is negative.
    if (last > 0) {
      characters.reset(new char[static_cast<std::size_t>(last)]);
      in.bytes(characters.get(), static_cast<std::size_t>(last));
    }
    buffers.push_back(layout == 0 ? static_cast<const void*>(offsets32.get()) : offsets64.get());
    buffers.push_back(characters.get());
  } else {
    for (int b = 0; b < 2; ++b) {
      sizes[b] = in.byte();
      data_buffers[b].reset(new char[static_cast<std::size_t>(sizes[b]) + 1]);
      in.bytes(data_buffers[b].get(), static_cast<std::size_t>(sizes[b]));
    }
    views.reset(new char[static_cast<std::size_t>(slots * 16)]);
    for (std::int64_t i = 0; i < slots; ++i) {
      // Sizes and places kept small, so that many views are valid.
      char* view = views.get() + i * 16;
      in.bytes(view, 16);
      const std::int32_t small_size = static_cast<std::int8_t>(view[0]);
      const std::int32_t buffer = static_cast<std::int8_t>(view[8]) % 3;
      const std::int32_t start = static_cast<std::int8_t>(view[12]);
      std::memcpy(view, &small_size, 4);
      std::memcpy(view + 8, &buffer, 4);
      std::memcpy(view + 12, &start, 4);
    }
    buffers.push_back(views.get());
    buffers.push_back(data_buffers[0].get());
    buffers.push_back(data_buffers[1].get());
    buffers.push_back(sizes);
  }
  const arrow::Array array{length, null_count, offset, static_cast<std::int64_t>(buffers.size()),
                           0, buffers.data(), nullptr, nullptr, no_release, nullptr};

  const auto opened = arrow::open_texts(schema, array);
  if (!opened) return 0;
  const arrow::Texts& texts = opened.value();
  FUZZ_CHECK(null_count <= 0 || validity != nullptr, input);

  std::vector<std::int64_t> out(static_cast<std::size_t>(length));
  const column::Stop stop =
      arrow::parse_texts(texts, out.data(), bad_as_missing, column::parse_days);
  std::int64_t expected_stop = length;
  for (std::int64_t i = 0; i < length; ++i) {
    const std::int64_t j = offset + i;
    std::string_view text;
    const arrow::Item item = arrow::read_item(texts, i, &text);
    if (validity != nullptr && !arrow::bit(validity, j)) {
      FUZZ_CHECK(item == arrow::Item::Null, input);
    } else if (item == arrow::Item::Text && layout < 2) {
      const std::int64_t start = offsets[static_cast<std::size_t>(j)];
      const std::int64_t end = offsets[static_cast<std::size_t>(j) + 1];
      FUZZ_CHECK(start >= 0 && start <= end && end <= offsets.back(), input);
      FUZZ_CHECK(text == std::string_view(characters.get() + start,
                                          static_cast<std::size_t>(end - start)),
                 input);
    } else if (item == arrow::Item::Text) {
      const auto view_size = static_cast<std::int8_t>(views[static_cast<std::size_t>(j * 16)]);
      FUZZ_CHECK(static_cast<std::size_t>(view_size) == text.size(), input);
    }
    std::int64_t count = arrow::kMissing;
    const column::Fault fault =
        item == arrow::Item::Text ? column::parse_days(text, &count) : column::Fault::None;
    if (item == arrow::Item::Malformed || (fault != column::Fault::None && !bad_as_missing)) {
      expected_stop = i;
      break;
    }
    FUZZ_CHECK(out[static_cast<std::size_t>(i)] ==
                   (fault == column::Fault::None ? count : arrow::kMissing),
               input);
  }
  FUZZ_CHECK(stop.index == expected_stop, input);
  FUZZ_CHECK((stop.fault == column::Fault::None) == (expected_stop == length), input);
  return 0;
}
