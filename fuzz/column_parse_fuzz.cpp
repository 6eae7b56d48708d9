// column::parse_all on arbitrary fixed-width columns (NumPy's S and U
// layouts, any item size and stride): it stops exactly where parsing each
// item on its own stops, with the same counts before that item. Each item is
// read here independently: trailing NULs dropped, bytes that must all be
// ASCII, or code points encoded as UTF-8 by hand. UTC texts are also
// counted the general way, which must agree.
//
// Input: a header byte choosing the parser and encoding, one for the item
// size, one for the extra stride; the rest are the items, back to back.
#include <vector>

#include "core/column.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

namespace {

using Parse = column::Fault (*)(std::string_view, std::int64_t*);

// The item's text, or nullopt when it is not valid text of its encoding.
std::optional<std::string> reference_text(const char* item, std::size_t item_size,
                                          column::Encoding encoding) {
  std::string text;
  if (encoding == column::Encoding::Bytes) {
    std::size_t size = item_size;
    while (size > 0 && item[size - 1] == '\0') --size;
    for (std::size_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(item[i]) >= 0x80) return std::nullopt;
      text.push_back(item[i]);
    }
    return text;
  }
  std::vector<std::uint32_t> points(item_size / 4);
  for (std::size_t k = 0; k < points.size(); ++k) std::memcpy(&points[k], item + 4 * k, 4);
  while (!points.empty() && points.back() == 0) points.pop_back();
  for (const std::uint32_t c : points) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (c >> 18)));
      text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  constexpr Parse kParsers[] = {column::parse_days, column::parse_utc_nanos,
                                column::parse_offset_nanos};
  const Parse parse = kParsers[data[0] % 3];
  const auto encoding = (data[0] >> 2) & 1 ? column::Encoding::Ucs4 : column::Encoding::Bytes;
  const std::size_t unit = encoding == column::Encoding::Ucs4 ? 4 : 1;
  const std::size_t item_size = (data[1] % 48 + 1) * unit;
  const std::size_t stride = item_size + data[2] % 4 * unit;
  const ExactInput input(data + 3, size - 3);
  const std::string_view bytes = input.text();
  const std::size_t count = bytes.size() < item_size ? 0 : (bytes.size() - item_size) / stride + 1;

  const column::FixedWidthTexts texts{bytes.data(), count, static_cast<std::ptrdiff_t>(stride),
                                      item_size, encoding};
  std::vector<char> scratch(texts.scratch_size() + 1);
  std::vector<std::int64_t> out(count);
  const column::Stop stop = column::parse_all(texts, scratch.data(), out.data(), parse);

  auto expected_stop = static_cast<std::int64_t>(count);
  column::Fault expected_fault = column::Fault::None;
  for (std::size_t i = 0; i < count; ++i) {
    const auto text = reference_text(bytes.data() + i * stride, item_size, encoding);
    std::int64_t value = 0;
    const column::Fault fault = text ? parse(*text, &value) : column::Fault::Invalid;
    if (text && parse == kParsers[1]) {
      // The reading of canonical texts from a table of years against the
      // general way, which counts every text in 128 bits.
      std::int64_t general = 0;
      FUZZ_CHECK(column::parse_utc_nanos_general(*text, &general) == fault, bytes);
      FUZZ_CHECK(fault != column::Fault::None || general == value, bytes);
    }
    if (fault != column::Fault::None) {
      expected_stop = static_cast<std::int64_t>(i);
      expected_fault = fault;
      break;
    }
    FUZZ_CHECK(out[i] == value, bytes);
  }
  FUZZ_CHECK(stop.index == expected_stop, bytes);
  FUZZ_CHECK(stop.fault == expected_fault, bytes);
  return 0;
}
