// Date from a day count, day arithmetic, and the date text form.
#include "core/date.h"

namespace quorvane {

namespace {

// The same algorithm in 32-bit arithmetic, which is faster, with the shift
// of 82 cycles that the paper's 32-bit version uses. It is exact while
// 4 * N + 3 fits in 32 bits: years -32800 to about 2.9 million.
constexpr std::uint32_t kNarrowCycles = 82;
constexpr std::uint32_t kNarrowShift = 719468 + 146097 * kNarrowCycles;  // K
constexpr std::int64_t kNarrowMinDays = -std::int64_t{kNarrowShift};
constexpr std::int64_t kNarrowMaxDays = (std::int64_t{1} << 30) - 1 - kNarrowShift;

}  // namespace

Date Date::from_days_narrow(std::int64_t days) {
  const std::uint32_t N = static_cast<std::uint32_t>(days + kNarrowShift);  // [0, 2^30)
  const std::uint32_t N_1 = 4 * N + 3;
  const std::uint32_t C = N_1 / 146097;
  const std::uint32_t N_C = N_1 % 146097 / 4;
  const std::uint32_t N_2 = 4 * N_C + 3;
  const std::uint64_t P_2 = std::uint64_t{2939745} * N_2;
  const std::uint32_t Z = static_cast<std::uint32_t>(P_2 >> 32);
  const std::uint32_t N_Y = static_cast<std::uint32_t>(P_2) / 2939745 / 4;
  const std::uint32_t Y = 100 * C + Z;
  const std::uint32_t N_3 = 2141 * N_Y + 197913;
  const std::uint32_t M = N_3 >> 16;
  const std::uint32_t D = (N_3 & 0xFFFF) / 2141;
  const bool J = N_Y >= 306;
  const std::int64_t year = std::int64_t{Y} + J - 400 * std::int64_t{kNarrowCycles};
  return Date(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(J ? M - 12 : M),
              static_cast<std::uint8_t>(D + 1));
}

Result<Date, DateError> Date::from_days_since_unix_epoch(std::int64_t days) {
  if (days < kMinDays || days > kMaxDays) return DateError::OutOfRange;
  if (days >= kNarrowMinDays && days <= kNarrowMaxDays) return from_days_narrow(days);

  // Neri and Schneider, "Euclidean affine functions and their application to
  // calendar algorithms" (2022), to_date of section 5 with its symbols,
  // widened to 64 bits. The count is shifted by s whole 400-year cycles (and
  // to 0000-03-01) so that every step works on non-negative numbers.
  constexpr std::uint64_t s = 5368710;
  constexpr std::uint64_t K = 719468 + 146097 * s;
  constexpr std::uint64_t L = 400 * s;
  static_assert(K + kMinDays >= 0, "the shift must cover the first day of the range");

  const std::uint64_t N = static_cast<std::uint64_t>(days + static_cast<std::int64_t>(K));
  // Century.
  const std::uint64_t N_1 = 4 * N + 3;
  const std::uint64_t C = N_1 / 146097;             // [0, 42949676]
  const std::uint64_t N_C = N_1 % 146097 / 4;       // [0, 36524] day of the century
  // Year of the century, by the multiply-and-shift form of division by 1461.
  const std::uint64_t N_2 = 4 * N_C + 3;
  const std::uint64_t P_2 = 2939745 * N_2;
  const std::uint64_t Z = P_2 >> 32;                                  // [0, 99]
  const std::uint64_t N_Y = static_cast<std::uint32_t>(P_2) / 2939745 / 4;  // [0, 365] from 1 March
  const std::uint64_t Y = 100 * C + Z;
  // Month and day, with the year starting in March.
  const std::uint64_t N_3 = 2141 * N_Y + 197913;
  const std::uint64_t M = N_3 >> 16;                  // [3, 14]
  const std::uint64_t D = (N_3 & 0xFFFF) / 2141;      // [0, 30]
  // Back to January as the first month.
  const bool J = N_Y >= 306;
  const std::int64_t year = static_cast<std::int64_t>(Y + J) - static_cast<std::int64_t>(L);
  const auto month = static_cast<std::uint8_t>(J ? M - 12 : M);
  const auto day = static_cast<std::uint8_t>(D + 1);
  return Date(static_cast<std::int32_t>(year), month, day);
}

Result<Date, DateError> add_days(const Date& date, std::int64_t days) {
  // Most steps stay inside the month and need no day count.
  if (days > -31 && days < 31) {
    const std::int64_t day = date.day() + days;
    if (day >= 1 && day <= days_in_month(date.year(), date.month())) {
      return Date(date.year(), date.month(), static_cast<std::uint8_t>(day));
    }
  }
  std::int64_t sum;
  if (!checked_add(days_since_unix_epoch(date), days, &sum)) return DateError::OutOfRange;
  return Date::from_days_since_unix_epoch(sum);
}

void print(const Date& date, TextSink& out) {
  const std::int64_t year = date.year();
  const bool negative = year < 0;
  const auto magnitude = static_cast<std::uint64_t>(negative ? -year : year);
  // At least four characters, the sign included.
  const int year_digits = magnitude < 1000 ? 4 - negative : decimal_length(magnitude);
  char8_t* text = out.extend(static_cast<std::size_t>(negative + year_digits + 6));
  if (text == nullptr) return;
  if (negative) *text++ = u8'-';
  write_digits(text, magnitude, year_digits);
  text += year_digits;
  text[0] = u8'-';
  write_two_digits(text + 1, date.month());
  text[3] = u8'-';
  write_two_digits(text + 4, date.day());
}

Result<Date, DateError> Date::parse(std::string_view text) {
  constexpr auto kInvalid = DateError::InvalidDate;
  // The canonical "YYYY-MM-DD" needs no search for its separators.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && all_digits(text.substr(0, 4)) &&
      all_digits(text.substr(5, 2)) && all_digits(text.substr(8, 2))) {
    return create(static_cast<std::int32_t>(digits_value(text.substr(0, 4))),
                  static_cast<std::uint8_t>(digits_value(text.substr(5, 2))),
                  static_cast<std::uint8_t>(digits_value(text.substr(8, 2))));
  }
  if (text.empty()) return kInvalid;
  const bool has_sign = text[0] == '+' || text[0] == '-';
  if (text.size() < (has_sign ? 3u : 2u)) return kInvalid;

  // The separators are the '-' after the first character, which may be the
  // year's sign.
  std::string_view fields[3];
  if (!split_in_three(text, '-', 1, fields)) return kInvalid;

  const bool negative = text[0] == '-';
  std::uint64_t magnitude, month, day;
  const std::uint64_t max_magnitude = negative ? 2147483648u : 2147483647u;
  if (!parse_bounded_digits(fields[0].substr(has_sign), max_magnitude, &magnitude) ||
      !parse_bounded_digits(fields[1], 12, &month) || !parse_bounded_digits(fields[2], 31, &day)) {
    return kInvalid;
  }
  const std::int64_t year =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return create(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                static_cast<std::uint8_t>(day));
}

}  // namespace quorvane
