// Building blocks shared by every calendar value: results, 128-bit integers,
// floor division, checked arithmetic and the text sink the printers write to.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace quorvane {

__extension__ using i128 = __int128;
__extension__ using u128 = unsigned __int128;

/// A value or the error that kept it from being made; never both.
/// A value that owns storage (a loaded zone) may be held too: it is then made
/// empty for an error, through a default constructor Result may call.
template <class T, class E>
class [[nodiscard]] Result {
  static_assert(std::is_enum_v<E>);

 public:
  constexpr Result(T value) : value_(static_cast<T&&>(value)), error_(), ok_(true) {}
  // The value of an error is all zero bytes and never read. Two plain members
  // rather than a union: the compiler keeps each in a register, where it
  // would copy a union through memory.
  constexpr Result(E error) : value_(empty_value()), error_(error), ok_(false) {}

  constexpr bool ok() const { return ok_; }
  constexpr explicit operator bool() const { return ok_; }
  constexpr const T& value() const {
    assert(ok_);
    return value_;
  }
  constexpr E error() const {
    assert(!ok_);
    return error_;
  }

 private:
  static constexpr T empty_value() {
    if constexpr (std::is_trivially_copyable_v<T>) {
      return std::bit_cast<T>(std::array<unsigned char, sizeof(T)>{});
    } else {
      return T();
    }
  }

  T value_;
  E error_;
  bool ok_;
};

/// The bare failure of parsers that report no detail.
enum class ParseError : std::uint8_t { Invalid };

/// Quotient rounded toward minus infinity.
template <class T>
constexpr T floor_div(T a, T b) {
  T q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

/// Remainder with the sign of the divisor, so that a == floor_div(a, b) * b + floor_mod(a, b).
template <class T>
constexpr T floor_mod(T a, T b) {
  T r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

/// a + b, or false when the true sum does not fit in T.
template <class T>
constexpr bool checked_add(T a, T b, T* sum) {
  return !__builtin_add_overflow(a, b, sum);
}

/// a * b, or false when the true product does not fit in T.
template <class T>
constexpr bool checked_mul(T a, T b, T* product) {
  return !__builtin_mul_overflow(a, b, product);
}

/// Writes a value below 100 as exactly two digits.
[[gnu::always_inline]] constexpr void write_two_digits(char8_t* out, unsigned value) {
  assert(value < 100);
  out[0] = static_cast<char8_t>(u8'0' + value / 10);
  out[1] = static_cast<char8_t>(u8'0' + value % 10);
}

/// Writes value as exactly width digits, zero-padded; value has at most width
/// digits. Forced inline: where width is known, the loops fold away.
[[gnu::always_inline]] constexpr void write_digits(char8_t* out, std::uint64_t value, int width) {
  // Two digits per division, from the right; in 32-bit arithmetic, which
  // divides by a constant faster, once the value fits.
  for (; width >= 2 && value > UINT32_MAX; width -= 2) {
    write_two_digits(out + width - 2, static_cast<unsigned>(value % 100));
    value /= 100;
  }
  auto narrow = static_cast<std::uint32_t>(value);
  for (; width >= 2; width -= 2) {
    write_two_digits(out + width - 2, narrow % 100);
    narrow /= 100;
  }
  if (width == 1) out[0] = static_cast<char8_t>(u8'0' + narrow);
}

inline constexpr std::uint64_t kPowersOfTen[20] = {1,
                                                     10,
                                                     100,
                                                     1'000,
                                                     10'000,
                                                     100'000,
                                                     1'000'000,
                                                     10'000'000,
                                                     100'000'000,
                                                     1'000'000'000,
                                                     10'000'000'000,
                                                     100'000'000'000,
                                                     1'000'000'000'000,
                                                     10'000'000'000'000,
                                                     100'000'000'000'000,
                                                     1'000'000'000'000'000,
                                                     10'000'000'000'000'000,
                                                     100'000'000'000'000'000,
                                                     1'000'000'000'000'000'000,
                                                     10'000'000'000'000'000'000u};

/// The number of decimal digits of value, at least one.
constexpr int decimal_length(std::uint64_t value) {
  // From the bit length: 1233 / 4096 is just above log10(2), so this is the
  // digit count or one less.
  // (Zero counts as one: it is taken as 1, which leaves every other count alone.)
  const std::uint64_t nonzero = value | 1;
  const int estimate = ((64 - __builtin_clzll(nonzero)) * 1233) >> 12;
  return estimate + (nonzero >= kPowersOfTen[estimate]);
}

static_assert(decimal_length(0) == 1 && decimal_length(9999) == 4 && decimal_length(10000) == 5);
static_assert(decimal_length(9) == 1 && decimal_length(10) == 2 &&
              decimal_length(UINT64_MAX) == 20);
static_assert(decimal_length(999'999'999) == 9 && decimal_length(1'000'000'000) == 10);

/// Where printers write: a buffer of its own, or the caller's. It holds the
/// longest text any value prints (an offset date-time in year -2147483648
/// with nine fraction digits and an offset, 44 characters) with room for the
/// words a repr puts around it. Text past the end is dropped, never written
/// out of bounds, and the sink remembers that it overflowed.
///
/// The text is kept as char8_t, which unlike char may not alias the sink's
/// own fields: the compiler keeps them in registers across the character
/// stores instead of reloading them after each one. The writing members are
/// forced inline for the same reason: called out of line, they keep the
/// sink in memory.
class TextSink {
 public:
  static constexpr std::size_t kCapacity = 96;

  TextSink() : data_(storage_), capacity_(kCapacity) {}
  /// Writes into the caller's buffer of the given capacity instead.
  TextSink(char* buffer, std::size_t capacity)
      : data_(reinterpret_cast<char8_t*>(buffer)), capacity_(capacity) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  /// A sink that keeps no text and only counts it, so that a buffer of the
  /// exact size can be made before the text is printed into it.
  static TextSink measuring() { return TextSink(nullptr, SIZE_MAX); }

  /// Room for exactly count more characters, to be written through the
  /// pointer; nullptr when they do not fit, and they are dropped, or when the
  /// sink only measures.
  [[gnu::always_inline]] char8_t* extend(std::size_t count) {
    if (data_ == nullptr) {
      size_ += count;
      return nullptr;
    }
    if (size_ + count > capacity_) {
      overflowed_ = true;
      return nullptr;
    }
    char8_t* out = data_ + size_;
    size_ += count;
    return out;
  }

  [[gnu::always_inline]] void put(char c) {
    if (char8_t* out = extend(1)) *out = static_cast<char8_t>(c);
  }
  [[gnu::always_inline]] void put(std::string_view text) {
    if (char8_t* out = extend(text.size())) {
      for (char c : text) *out++ = static_cast<char8_t>(c);
    }
  }

  /// Writes value in plain decimal.
  [[gnu::always_inline]] void put_unsigned(std::uint64_t value) {
    const int length = decimal_length(value);
    if (char8_t* out = extend(static_cast<std::size_t>(length))) write_digits(out, value, length);
  }

  /// Writes value in plain decimal with a '-' before negative values; every
  /// 128-bit value fits, the most negative included.
  [[gnu::always_inline]] void put_decimal(i128 value) {
    if (value >= 0 && value <= INT64_MAX) {  // 64-bit division is far cheaper
      put_unsigned(static_cast<std::uint64_t>(value));
      return;
    }
    put_wide_decimal(value);
  }

  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }
  std::size_t size() const { return size_; }
  /// True when some text did not fit and was dropped.
  bool overflowed() const { return overflowed_; }

 private:
  void put_wide_decimal(i128 value) {
    const bool negative = value < 0;
    u128 magnitude = negative ? u128{0} - static_cast<u128>(value) : static_cast<u128>(value);
    if (negative) put('-');
    if (magnitude <= UINT64_MAX) {
      put_unsigned(static_cast<std::uint64_t>(magnitude));
      return;
    }
    char8_t digits[40];
    int n = 0;
    do {
      digits[n++] = static_cast<char8_t>(u8'0' + static_cast<int>(magnitude % 10));
      magnitude /= 10;
    } while (magnitude != 0);
    if (char8_t* out = extend(static_cast<std::size_t>(n))) {
      while (n > 0) *out++ = digits[--n];
    }
  }

  char8_t* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool overflowed_ = false;
  char8_t storage_[kCapacity];  // only the first size_ characters are ever read
};

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

/// The value of a short run of digits already known to be all digits.
constexpr unsigned digits_value(std::string_view text) {
  unsigned v = 0;
  for (char c : text) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

/// Reads the run of ASCII digits that starts at text[*at], one digit or
/// more, whose value must not exceed max, and moves *at past it. Leading
/// zeros are free and long runs cannot overflow: the value is checked against
/// max after every step, and a value within 32 bits cannot wrap in one more.
constexpr bool read_bounded_digits(std::string_view text, std::size_t* at, std::uint32_t max,
                                   std::uint64_t* value) {
  std::size_t i = *at;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) break;
    v = v * 10 + digit;
    if (v > max) return false;
  }
  if (i == *at) return false;
  *at = i;
  *value = v;
  return true;
}

/// Reads text as a whole as one bounded run of digits.
constexpr bool parse_bounded_digits(std::string_view text, std::uint32_t max,
                                    std::uint64_t* value) {
  std::size_t at = 0;
  return read_bounded_digits(text, &at, max, value) && at == text.size();
}

/// Moves *at past text[*at] when that is the separator.
constexpr bool read_separator(std::string_view text, std::size_t* at, char separator) {
  if (*at >= text.size() || text[*at] != separator) return false;
  ++*at;
  return true;
}

}  // namespace quorvane
