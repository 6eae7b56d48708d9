// Opening Arrow arrays for reading, and the passes over the counts of the
// arrays made here.
#include "core/arrow.h"

namespace quorvane::arrow {
namespace {

// Characters for a utf8 array whose texts are all empty, which may come
// with no character buffer at all.
constexpr char kNoCharacters[1] = {};

bool flat(const Schema& schema, const Array& array) {
  return schema.n_children == 0 && schema.dictionary == nullptr && array.n_children == 0 &&
         array.dictionary == nullptr;
}

// The length and offset are not negative and their sum fits int64, and the
// null count is possible.
bool shaped(const Array& array) {
  std::int64_t end;
  return array.length >= 0 && array.offset >= 0 &&
         checked_add(array.length, array.offset, &end);
}

bool counted(const Array& array) {
  if (array.null_count < -1 || array.null_count > array.length) return false;
  // Nulls need a validity bitmap; when there is one it is read whatever the
  // count says, so a count of 0 that lies makes no text out of a null.
  return array.null_count <= 0 || array.buffers[0] != nullptr;
}

template <class Offset>
Result<Texts, OpenError> open_offsets(Texts texts, const Array& array) {
  const auto* offsets = static_cast<const Offset*>(array.buffers[1]);
  const auto* characters = static_cast<const char*>(array.buffers[2]);
  if (offsets == nullptr) return OpenError::Buffers;
  texts.index = offsets;
  texts.first = offsets[array.offset];
  texts.last = offsets[array.offset + array.length];
  if (texts.first < 0 || texts.first > texts.last) return OpenError::Offsets;
  if (characters == nullptr) {
    if (texts.last != texts.first) return OpenError::Buffers;
    characters = kNoCharacters;
  } else {
    characters += texts.first;
  }
  texts.characters = characters;
  return texts;
}

}  // namespace

Result<Texts, OpenError> open_texts(const Schema& schema, const Array& array) {
  if (schema.release == nullptr || array.release == nullptr) return OpenError::Released;
  const std::string_view format = schema.format == nullptr ? "" : schema.format;
  Texts texts{};
  if (format == "u") {
    texts.layout = TextLayout::Utf8;
  } else if (format == "U") {
    texts.layout = TextLayout::LargeUtf8;
  } else if (format == "vu") {
    texts.layout = TextLayout::View;
  } else {
    return OpenError::NotText;
  }
  if (!flat(schema, array)) return OpenError::Nested;
  if (!shaped(array)) return OpenError::Shape;
  const bool view = texts.layout == TextLayout::View;
  if (array.buffers == nullptr || (view ? array.n_buffers < 3 : array.n_buffers != 3)) {
    return OpenError::Buffers;
  }
  if (!counted(array)) return OpenError::NullCount;
  texts.length = array.length;
  texts.offset = array.offset;
  texts.validity = static_cast<const std::uint8_t*>(array.buffers[0]);
  texts.characters = kNoCharacters;
  // An empty array may come without its other buffers.
  if (array.length == 0) return texts;
  switch (texts.layout) {
    case TextLayout::Utf8: return open_offsets<std::int32_t>(texts, array);
    case TextLayout::LargeUtf8: return open_offsets<std::int64_t>(texts, array);
    case TextLayout::View: break;
  }
  texts.index = array.buffers[1];
  // The data buffers, then one of their sizes.
  texts.data_count = array.n_buffers - 3;
  texts.data = reinterpret_cast<const char* const*>(array.buffers + 2);
  texts.sizes = static_cast<const std::int64_t*>(array.buffers[array.n_buffers - 1]);
  if (texts.index == nullptr || (texts.data_count > 0 && texts.sizes == nullptr)) {
    return OpenError::Buffers;
  }
  return texts;
}

Result<Counts, CountsError> open_counts(const Schema& schema, const Array& array) {
  if (schema.release == nullptr || array.release == nullptr) return CountsError::Released;
  const std::string_view format = schema.format == nullptr ? "" : schema.format;
  Counts counts{};
  counts.narrow = false;
  if (format.size() >= 4 && format.substr(0, 2) == "ts" && format[3] == ':') {
    switch (format[2]) {
      case 's': counts.unit = {column::Unit::Second, 1}; break;
      case 'm': counts.unit = {column::Unit::Milli, 1}; break;
      case 'u': counts.unit = {column::Unit::Micro, 1}; break;
      case 'n': counts.unit = {column::Unit::Nano, 1}; break;
      default: return CountsError::NotTemporal;
    }
  } else if (format == "tdD") {
    counts.unit = {column::Unit::Day, 1};
    counts.narrow = true;
  } else if (format == "tdm") {
    counts.unit = {column::Unit::Milli, 1};
  } else {
    return CountsError::NotTemporal;
  }
  if (!flat(schema, array)) return CountsError::Nested;
  if (!shaped(array)) return CountsError::Shape;
  if (array.buffers == nullptr || array.n_buffers != 2) return CountsError::Buffers;
  if (!counted(array)) return CountsError::NullCount;
  counts.length = array.length;
  counts.offset = array.offset;
  counts.validity = static_cast<const std::uint8_t*>(array.buffers[0]);
  counts.values = array.buffers[1];
  if (counts.values == nullptr && array.length > 0) return CountsError::Buffers;
  return counts;
}

std::int64_t fill_validity(const std::int64_t* counts, std::int64_t n, std::uint8_t* bitmap) {
  std::int64_t valid = 0;
  for (std::int64_t byte = 0; byte * 8 < n; ++byte) {
    const std::int64_t end = byte * 8 + 8 < n ? byte * 8 + 8 : n;
    unsigned bits = 0;
    for (std::int64_t i = byte * 8; i < end; ++i) {
      const unsigned present = counts[i] != kMissing;
      bits |= present << (i & 7);
      valid += present;
    }
    bitmap[byte] = static_cast<std::uint8_t>(bits);
  }
  return valid;
}

std::int64_t first_outside_date32(const std::int64_t* counts, std::int64_t start,
                                  std::int64_t n) {
  for (std::int64_t i = start; i < n; ++i) {
    if (counts[i] != kMissing && (counts[i] < INT32_MIN || counts[i] > INT32_MAX)) return i;
  }
  return n;
}

void narrow_days(std::int64_t* counts, std::int64_t n) {
  auto* narrow = reinterpret_cast<char*>(counts);
  for (std::int64_t i = 0; i < n; ++i) {
    // Item i's int32 ends at or before the start of item i's int64, which
    // is read first: no later count is overwritten before it is read.
    const std::int32_t day = counts[i] == kMissing ? 0 : static_cast<std::int32_t>(counts[i]);
    std::memcpy(narrow + i * 4, &day, 4);
  }
}

}  // namespace quorvane::arrow
