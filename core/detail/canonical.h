// The canonical text forms read at fixed positions: "YYYY-MM-DD",
// "HH:MM:SS[.fffffffff]", the date-time made of the two, and "+HH:MM". Every
// digit and separator has a known place, so a whole chunk of eight bytes is
// checked and converted with a few word-wide steps instead of a loop over its
// characters. The readers only know the byte layout: they give the fields
// and a mismatch that is non-zero when the bytes do not have the shape, and
// leave the calendar checks to the value types' factories.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quorvane::detail {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

/// The eight bytes at p as one number, the first byte in the low eight bits,
/// whatever the machine's byte order. At run time it is one unaligned load.
constexpr std::uint64_t load_8_bytes(const char* p) {
  if (std::is_constant_evaluated()) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
  }
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

/// What the eight bytes of a chunk must hold, given as text: 'd' for an ASCII
/// digit, '?' for any byte, and any other character for itself.
class ChunkShape {
 public:
  constexpr explicit ChunkShape(const char (&layout)[9]) {
    for (int i = 0; i < 8; ++i) {
      const int shift = 8 * i;
      const char c = layout[i];
      if (c == '?') continue;  // pattern and keep stay 0: the byte becomes 0
      keep_ |= std::uint64_t{0xFF} << shift;
      pattern_ |= std::uint64_t{static_cast<unsigned char>(c == 'd' ? '0' : c)} << shift;
      // A digit leaves 0-9 after the pattern is taken away and a fixed byte
      // leaves 0; the bias carries anything larger into the byte's top bit.
      bias_ |= std::uint64_t{c == 'd' ? 0x76u : 0x7Fu} << shift;
    }
  }

  /// The chunk with the pattern taken away: each digit's value where the
  /// shape has a digit, 0 at its fixed and free bytes when the chunk fits.
  constexpr std::uint64_t values(std::uint64_t chunk) const { return (chunk ^ pattern_) & keep_; }

  /// Non-zero when values(chunk) came from a chunk that does not fit. No byte
  /// below 0x80 carries into the next one, and any byte at or above it is
  /// caught by itself.
  constexpr std::uint64_t mismatch(std::uint64_t values) const {
    return ((values + bias_) | values) & 0x8080808080808080u;
  }

 private:
  std::uint64_t pattern_ = 0;
  std::uint64_t keep_ = 0;
  std::uint64_t bias_ = 0;
};

/// From digit values (as ChunkShape::values gives them): byte i becomes the
/// two-digit number of bytes i and i + 1.
constexpr std::uint64_t pair_values(std::uint64_t values) { return values * 10 + (values >> 8); }

constexpr unsigned byte_at(std::uint64_t word, int index) {
  return static_cast<unsigned>(word >> (8 * index)) & 0xFF;
}

/// The eight-digit number whose digit values are the chunk's bytes, the first
/// byte the most significant: pairs, then fours, then the whole.
constexpr std::uint32_t eight_digits_value(std::uint64_t values) {
  const std::uint64_t pairs = pair_values(values) & 0x00FF00FF00FF00FFu;
  const std::uint64_t fours = (pairs * (1 + (100u << 16)) >> 16) & 0x0000FFFF0000FFFFu;
  return static_cast<std::uint32_t>(fours * (1 + (std::uint64_t{10000} << 32)) >> 32);
}

static_assert(eight_digits_value(ChunkShape("dddddddd").values(load_8_bytes("12345678"))) ==
              12345678);
static_assert(ChunkShape("dd:dd-??").mismatch(ChunkShape("dd:dd-??").values(
                  load_8_bytes("09:90-\xff\x00"))) == 0);
static_assert(ChunkShape("dddddddd").mismatch(ChunkShape("dddddddd").values(
                  load_8_bytes("1234567:"))) != 0);

/// The fields of "YYYY-MM-DD" in the ten bytes at p.
struct CanonicalDate {
  std::uint64_t mismatch;
  std::int32_t year;
  std::uint8_t month;
  std::uint8_t day;
};

constexpr CanonicalDate read_canonical_date(const char* p) {
  // Two overlapping chunks, bytes 0-7 and 2-9, cover the ten bytes.
  constexpr ChunkShape kHead("dddd-dd-");
  constexpr ChunkShape kTail("dd-dd-dd");
  const std::uint64_t head = kHead.values(load_8_bytes(p));
  const std::uint64_t tail = kTail.values(load_8_bytes(p + 2));
  const std::uint64_t head_pairs = pair_values(head);
  const std::uint64_t tail_pairs = pair_values(tail);
  return {kHead.mismatch(head) | kTail.mismatch(tail),
          static_cast<std::int32_t>(byte_at(head_pairs, 0) * 100 + byte_at(head_pairs, 2)),
          static_cast<std::uint8_t>(byte_at(tail_pairs, 3)),
          static_cast<std::uint8_t>(byte_at(tail_pairs, 6))};
}

/// The nanoseconds of the count (1 to 9) fraction digits at p; sets bits of
/// *mismatch when one of them is not a digit. Reads one chunk that ends at
/// the eighth digit or the last, whichever comes first, so up to seven bytes
/// before p must be readable; nothing after the last digit is read.
constexpr std::uint32_t read_fraction(const char* p, std::size_t count, std::uint64_t* mismatch) {
  assert(count >= 1 && count <= 9);
  constexpr ChunkShape kDigits("dddddddd");
  const std::size_t in_chunk = count < 8 ? count : 8;
  // Shifting drops the bytes before the fraction and fills in zero digits
  // after it: eight digits, the fraction in tens of nanoseconds.
  const std::uint64_t values =
      kDigits.values(load_8_bytes(p + in_chunk - 8)) >> (8 * (8 - in_chunk));
  *mismatch |= kDigits.mismatch(values);
  std::uint32_t nanosecond = eight_digits_value(values) * 10;
  if (count == 9) {
    const unsigned ninth = static_cast<unsigned char>(p[8]) - unsigned{'0'};
    *mismatch |= ninth > 9;
    nanosecond += ninth;
  }
  return nanosecond;
}

/// The fields of "HH:MM:SS" or "HH:MM:SS.f{1,9}" in the length bytes at p
/// (8, or 10 to 18).
struct CanonicalTime {
  std::uint64_t mismatch;
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
  std::uint32_t nanosecond;
};

constexpr CanonicalTime read_canonical_time(const char* p, std::size_t length) {
  assert(length == 8 || (length >= 10 && length <= 18));
  constexpr ChunkShape kShape("dd:dd:dd");
  const std::uint64_t values = kShape.values(load_8_bytes(p));
  const std::uint64_t pairs = pair_values(values);
  CanonicalTime t{kShape.mismatch(values), static_cast<std::uint8_t>(byte_at(pairs, 0)),
                  static_cast<std::uint8_t>(byte_at(pairs, 3)),
                  static_cast<std::uint8_t>(byte_at(pairs, 6)), 0};
  if (length > 8) {
    t.mismatch |= p[8] != '.';
    t.nanosecond = read_fraction(p + 9, length - 9, &t.mismatch);
  }
  return t;
}

/// The fields of "YYYY-MM-DDTHH:MM:SS[.f{1,9}]" ('T' or a space) in the
/// length bytes at p (19, or 21 to 29): the prefix both date-time forms share.
struct CanonicalDateTime {
  std::uint64_t mismatch;
  std::int32_t year;
  std::uint8_t month;
  std::uint8_t day;
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
  std::uint32_t nanosecond;
};

constexpr CanonicalDateTime read_canonical_date_time(const char* p, std::size_t length) {
  assert(length == 19 || (length >= 21 && length <= 29));
  const CanonicalDate d = read_canonical_date(p);
  const CanonicalTime t = read_canonical_time(p + 11, length - 11);
  return {d.mismatch | t.mismatch | ((p[10] != 'T') & (p[10] != ' ')),
          d.year, d.month, d.day, t.hour, t.minute, t.second, t.nanosecond};
}

/// The fields of the numeric offset "+HH:MM" or "-HH:MM" in the six bytes at
/// p; the two bytes before p must be readable.
struct CanonicalOffset {
  std::uint64_t mismatch;
  bool positive;
  std::uint8_t hours;
  std::uint8_t minutes;
};

constexpr CanonicalOffset read_canonical_offset(const char* p) {
  // The chunk of the eight bytes that end with the offset holds its digits
  // and colon; the sign is read alone.
  constexpr ChunkShape kShape("???dd:dd");
  const std::uint64_t values = kShape.values(load_8_bytes(p - 2));
  const std::uint64_t pairs = pair_values(values);
  return {kShape.mismatch(values) | ((p[0] != '+') & (p[0] != '-')), p[0] == '+',
          static_cast<std::uint8_t>(byte_at(pairs, 3)),
          static_cast<std::uint8_t>(byte_at(pairs, 6))};
}

}  // namespace quorvane::detail
