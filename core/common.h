// Building blocks shared by every calendar value: results, 128-bit integers,
// floor division, checked arithmetic and the text sink the printers write to.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace quorvane {

__extension__ using i128 = __int128;
__extension__ using u128 = unsigned __int128;

/// A value or the error that kept it from being made; never both.
template <class T, class E>
class [[nodiscard]] Result {
  static_assert(std::is_trivially_copyable_v<T> && std::is_enum_v<E>);

 public:
  constexpr Result(T value) : value_(value), ok_(true) {}
  constexpr Result(E error) : error_(error), ok_(false) {}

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
  union {
    T value_;
    E error_;
  };
  bool ok_;
};

/// The bare failure of parsers that report no detail.
enum class ParseError : std::uint8_t { Invalid };

constexpr std::string_view name(ParseError) { return "Invalid"; }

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

/// Where printers write: a buffer of its own, or the caller's. It holds the
/// longest text any value prints (an offset date-time in year -2147483648
/// with nine fraction digits and an offset, 44 characters) with room for the
/// words a repr puts around it. Text past the end is dropped, never written
/// out of bounds, and the sink remembers that it overflowed.
class TextSink {
 public:
  static constexpr std::size_t kCapacity = 96;

  constexpr TextSink() : data_(storage_), capacity_(kCapacity) {}
  /// Writes into the caller's buffer of the given capacity instead.
  constexpr TextSink(char* buffer, std::size_t capacity) : data_(buffer), capacity_(capacity) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  constexpr void put(char c) {
    if (!fits(1)) return;
    data_[size_++] = c;
  }
  constexpr void put(std::string_view text) {
    if (!fits(text.size())) return;
    // Through a local pointer: a char store may alias size_, so writing
    // through the member would reload it after every character.
    char* out = data_ + size_;
    for (char c : text) *out++ = c;
    size_ += text.size();
  }
  /// Writes a value below 100 as exactly two digits.
  constexpr void put_two_digits(unsigned value) {
    assert(value < 100);
    if (!fits(2)) return;
    char* out = data_ + size_;
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    size_ += 2;
  }

  /// Writes value in decimal, left-padded with zeros to at least width digits.
  constexpr void put_digits(std::uint64_t value, int width) {
    if (width == 4 && value < 10000) {  // the common case of a year
      put_two_digits(static_cast<unsigned>(value / 100));
      put_two_digits(static_cast<unsigned>(value % 100));
      return;
    }
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) put('0');
    while (n > 0) put(digits[--n]);
  }

  /// Writes value in plain decimal with a '-' before negative values; every
  /// 128-bit value fits, the most negative included.
  constexpr void put_decimal(i128 value) {
    if (value >= 0 && value <= INT64_MAX) {  // 64-bit division is far cheaper
      put_digits(static_cast<std::uint64_t>(value), 1);
      return;
    }
    u128 magnitude = value < 0 ? u128{0} - static_cast<u128>(value) : static_cast<u128>(value);
    char digits[40];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) put('-');
    while (n > 0) put(digits[--n]);
  }

  constexpr std::string_view view() const { return {data_, size_}; }
  constexpr const char* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  /// True when some text did not fit and was dropped.
  constexpr bool overflowed() const { return overflowed_; }

 private:
  constexpr bool fits(std::size_t count) {
    if (size_ + count <= capacity_) return true;
    overflowed_ = true;
    return false;
  }

  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool overflowed_ = false;
  char storage_[kCapacity];  // only the first size_ characters are ever read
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

/// Reads a run of one or more ASCII digits whose value must not exceed max.
/// Leading zeros are free and long runs cannot overflow: the value is checked
/// against max before every step.
constexpr bool parse_bounded_digits(std::string_view text, std::uint64_t max,
                                    std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (digit > max || v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

/// Splits text at its separators into exactly three fields, looking for
/// separators from position `from` on (a leading sign is not one). False
/// when there are fewer or more than two.
constexpr bool split_in_three(std::string_view text, char separator, std::size_t from,
                              std::string_view fields[3]) {
  std::size_t found[2];
  int count = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] != separator) continue;
    if (count == 2) return false;
    found[count++] = i;
  }
  if (count != 2) return false;
  fields[0] = text.substr(0, found[0]);
  fields[1] = text.substr(found[0] + 1, found[1] - found[0] - 1);
  fields[2] = text.substr(found[1] + 1);
  return true;
}

}  // namespace quorvane
