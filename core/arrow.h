// Columns in the Arrow format, exchanged through the Arrow C data interface:
// its three C structs, text arrays (utf8, large_utf8, string_view) read
// with every length, offset and view checked, and the pieces of the arrays
// this module hands out (timestamps, dates, texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/column.h"
#include "core/common.h"

namespace quorvane::arrow {

// ---------------------------------------------------------------------------
// The C data interface. The layouts are the interface's ABI, which producers
// and consumers in any language share; the fields keep the interface's names.

extern "C" {

struct Schema {
  const char* format;
  const char* name;
  const char* metadata;
  std::int64_t flags;
  std::int64_t n_children;
  Schema** children;
  Schema* dictionary;
  void (*release)(Schema*);  // nullptr once released
  void* private_data;
};

struct Array {
  std::int64_t length;
  std::int64_t null_count;  // -1 when not yet computed
  std::int64_t offset;      // of the first item within the buffers
  std::int64_t n_buffers;
  std::int64_t n_children;
  const void** buffers;
  Array** children;
  Array* dictionary;
  void (*release)(Array*);  // nullptr once released
  void* private_data;
};

struct Stream {
  int (*get_schema)(Stream*, Schema* out);
  /// A released array (release == nullptr) in *out marks the end.
  int (*get_next)(Stream*, Array* out);
  const char* (*get_last_error)(Stream*);
  void (*release)(Stream*);
  void* private_data;
};

}  // extern "C"

/// Bit i of an Arrow bitmap, least significant bit first.
inline bool bit(const std::uint8_t* bitmap, std::int64_t i) {
  return (bitmap[i >> 3] >> (i & 7)) & 1;
}

// ---------------------------------------------------------------------------
// Text arrays

/// The layouts of the Arrow text types.
enum class TextLayout : std::uint8_t {
  Utf8,       // "u": int32 offsets into one buffer of characters
  LargeUtf8,  // "U": int64 offsets
  View,       // "vu": 16-byte views, short texts inline, others in variadic buffers
};

/// Why an array cannot be read as texts.
enum class OpenError : std::uint8_t {
  Released,    // the array was released already
  NotText,     // the format names no text type
  Nested,      // it has children or a dictionary
  Shape,       // a negative length or offset, or an end beyond int64
  NullCount,   // a null count beyond the length, or nulls and no validity bitmap
  Buffers,     // the wrong number of buffers for the layout, or one missing
  Offsets,     // the first offset negative, or after the last
};

/// A text array opened for reading. The C interface tells no buffer's size:
/// the offsets of a utf8 array say where its characters end, and a view
/// array gives the size of each of its data buffers. Every item is checked
/// against these as it is read.
struct Texts {
  TextLayout layout;
  std::int64_t length;
  std::int64_t offset;
  const std::uint8_t* validity;  // nullptr when no item is null
  const void* index;             // the offsets, or the views
  const char* characters;        // utf8 and large_utf8: the character at the first offset
  std::int64_t first;            // the first and last offsets
  std::int64_t last;
  const char* const* data;       // the view array's data buffers,
  const std::int64_t* sizes;     // their sizes
  std::int64_t data_count;       // and how many there are
};

/// Opens an array of a text type, described by schema, checking what can be
/// checked before reading any item.
Result<Texts, OpenError> open_texts(const Schema& schema, const Array& array);

/// What an item of a text array holds.
enum class Item : std::uint8_t {
  Text,
  Null,
  Malformed,  // offsets out of order or beyond the characters, or a view outside its buffer
};

namespace detail {

template <class Offset>
Item offset_item(const Texts& texts, std::int64_t j, std::string_view* text) {
  const Offset* offsets = static_cast<const Offset*>(texts.index);
  const std::int64_t start = offsets[j];
  const std::int64_t end = offsets[j + 1];
  // Within [first, last] and in order: then the characters lie inside what
  // the last offset says the buffer holds.
  if (start < texts.first || start > end || end > texts.last) return Item::Malformed;
  *text = std::string_view(texts.characters + (start - texts.first),
                           static_cast<std::size_t>(end - start));
  return Item::Text;
}

inline Item view_item(const Texts& texts, std::int64_t j, std::string_view* text) {
  const char* view = static_cast<const char*>(texts.index) + j * 16;
  std::int32_t size;
  std::memcpy(&size, view, 4);
  if (size < 0) return Item::Malformed;
  if (size <= 12) {  // inline, after the size
    *text = std::string_view(view + 4, static_cast<std::size_t>(size));
    return Item::Text;
  }
  std::int32_t buffer, start;
  std::memcpy(&buffer, view + 8, 4);
  std::memcpy(&start, view + 12, 4);
  if (buffer < 0 || buffer >= texts.data_count || start < 0 ||
      std::int64_t{start} + size > texts.sizes[buffer] || texts.data[buffer] == nullptr) {
    return Item::Malformed;
  }
  *text = std::string_view(texts.data[buffer] + start, static_cast<std::size_t>(size));
  return Item::Text;
}

}  // namespace detail

/// Item i (0 <= i < length) of an opened text array, its text in *text.
inline Item read_item(const Texts& texts, std::int64_t i, std::string_view* text) {
  const std::int64_t j = texts.offset + i;
  if (texts.validity != nullptr && !bit(texts.validity, j)) return Item::Null;
  switch (texts.layout) {
    case TextLayout::Utf8: return detail::offset_item<std::int32_t>(texts, j, text);
    case TextLayout::LargeUtf8: return detail::offset_item<std::int64_t>(texts, j, text);
    case TextLayout::View: return detail::view_item(texts, j, text);
  }
  return Item::Malformed;
}

/// The count that stands for a missing value: NumPy's NaT, and a null in
/// the Arrow arrays made from counts. No parsed count is ever this.
inline constexpr std::int64_t kMissing = INT64_MIN;

/// Converts every item of the array with parse (one of column::parse_*) into
/// out[0..length): a null becomes kMissing, and so does a text that does not
/// convert when bad_as_missing, which otherwise stops the conversion there.
/// A malformed item always stops it.
template <class Parse>
column::Stop parse_texts(const Texts& texts, std::int64_t* out, bool bad_as_missing,
                         Parse parse) {
  for (std::int64_t i = 0; i < texts.length; ++i) {
    std::string_view text;
    const Item item = read_item(texts, i, &text);
    if (item == Item::Text) [[likely]] {
      const column::Fault fault = parse(text, &out[i]);
      if (fault == column::Fault::None) [[likely]] continue;
      if (bad_as_missing) {
        out[i] = kMissing;
        continue;
      }
      return {i, fault};
    }
    if (item == Item::Malformed) return {i, column::Fault::Malformed};
    out[i] = kMissing;
  }
  return {texts.length, column::Fault::None};
}

// ---------------------------------------------------------------------------
// Counts: timestamp and date arrays

/// A timestamp or date array's counts and their unit.
struct Counts {
  const void* values;
  bool narrow;  // int32 counts (date32) rather than int64
  column::TimeUnit unit;
  std::int64_t length;
  std::int64_t offset;
  const std::uint8_t* validity;  // nullptr when no item is null

  /// Whether item i is null. Only the validity bitmap says so: every count,
  /// the least int64 too, is a value.
  bool null(std::int64_t i) const { return validity != nullptr && !bit(validity, offset + i); }

  /// Count i, whatever its validity bit.
  std::int64_t count(std::int64_t i) const {
    const std::int64_t j = offset + i;
    if (narrow) {
      std::int32_t count;
      std::memcpy(&count, static_cast<const char*>(values) + j * 4, 4);
      return count;
    }
    std::int64_t count;
    std::memcpy(&count, static_cast<const char*>(values) + j * 8, 8);
    return count;
  }
};

/// Why an array cannot be read as counts.
enum class CountsError : std::uint8_t { Released, NotTemporal, Nested, Shape, NullCount, Buffers };

/// Opens a timestamp (any unit and time zone: its counts are of UTC),
/// date32 or date64 array, described by schema.
Result<Counts, CountsError> open_counts(const Schema& schema, const Array& array);

// ---------------------------------------------------------------------------
// Arrays made here

/// The formats of the arrays this module makes.
inline constexpr const char* kTimestampFormat = "tsn:UTC";
inline constexpr const char* kDate32Format = "tdD";
inline constexpr const char* kUtf8Format = "u";
inline constexpr const char* kLargeUtf8Format = "U";

/// Sets bit i of the validity bitmap (ceil(n / 8) bytes) when counts[i] is
/// not kMissing and returns how many are; the bitmap's unused bits are 0.
std::int64_t fill_validity(const std::int64_t* counts, std::int64_t n, std::uint8_t* bitmap);

/// The index of the first of n day counts from start on that is not
/// kMissing and lies outside int32, which date32 holds; n when there is none.
std::int64_t first_outside_date32(const std::int64_t* counts, std::int64_t start, std::int64_t n);

/// Narrows n day counts, each inside int32 or kMissing, in place: each int64
/// to the int32 at the same index, kMissing to 0 (its validity bit says it
/// is null), for a date32 array.
void narrow_days(std::int64_t* counts, std::int64_t n);

}  // namespace quorvane::arrow
