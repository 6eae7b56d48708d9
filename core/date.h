// Calendar dates of the proleptic Gregorian calendar with a signed 32-bit
// year, their day counts since 1970-01-01, weekdays and the text form
// "YYYY-MM-DD".
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "core/common.h"
#include "core/detail/canonical.h"

namespace quorvane {

enum class DateError : std::uint8_t { InvalidDate, OutOfRange };

/// The variant's name, the text that ends an error's message.
constexpr std::string_view name(DateError e) {
  return e == DateError::InvalidDate ? "InvalidDate" : "OutOfRange";
}

enum class Weekday : std::uint8_t {
  Monday,
  Tuesday,
  Wednesday,
  Thursday,
  Friday,
  Saturday,
  Sunday
};

constexpr std::string_view name(Weekday w) {
  constexpr std::string_view kNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};
  return kNames[static_cast<std::uint8_t>(w)];
}

/// Monday is 1, Sunday 7.
constexpr std::uint8_t number_from_monday(Weekday w) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(w) + 1);
}

/// Day counts of the first and the last day of the signed 32-bit year range.
inline constexpr std::int64_t kMinDays = -784353015833;  // -2147483648-01-01
inline constexpr std::int64_t kMaxDays = 784351576776;   //  2147483647-12-31

constexpr bool is_leap_year(std::int32_t year) {
  // A multiple of 100 is a leap year only as a multiple of 400; among
  // multiples of 25 that is the same as being a multiple of 16. The low bits
  // of the two's-complement value give the right answer for negative years.
  // The mask is chosen rather than branched on: parsers test random years.
  const std::int32_t mask = (year % 25 != 0) ? 3 : 15;
  return (year & mask) == 0;
}

/// The length of the month; any month number gives 28 to 31, so that
/// is_valid_date may ask before it knows the month is valid.
constexpr std::uint8_t days_in_month(std::int32_t year, std::uint8_t month) {
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  // The lengths alternate 31, 30 from January to July and again from August
  // to December, which starts over with 31: odd months have 31 days before
  // August and even months from August on. month >> 3 is 1 from August, and
  // flips the parity that the low bit tests.
  return static_cast<std::uint8_t>(30 | ((month ^ (month >> 3)) & 1));
}

static_assert([] {
  constexpr std::uint8_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (std::uint8_t month = 1; month <= 12; ++month) {
    if (days_in_month(2023, month) != kLengths[month - 1]) return false;
  }
  return true;
}());

/// True when month is 1 to 12 and day 1 to the month's length in that year.
constexpr bool is_valid_date(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  // Bitwise, not short-circuit: the parsers test many fields at once.
  return (month - 1u < 12u) & (day - 1u < days_in_month(year, month));
}

/// A valid calendar date; year 0 exists and is a leap year.
class Date {
 public:
  /// The date with these fields.
  /// Errors: InvalidDate when month is not 1 to 12 or day not 1 to the
  /// month's length. Every year is accepted.
  static constexpr Result<Date, DateError> create(std::int32_t year, std::uint8_t month,
                                                  std::uint8_t day) {
    if (!is_valid_date(year, month, day)) return DateError::InvalidDate;
    return Date(year, month, day);
  }

  /// The date of fields already known to be valid (is_valid_date holds),
  /// for readers that check many fields at once: they are not checked again.
  static constexpr Date from_valid_fields(std::int32_t year, std::uint8_t month,
                                          std::uint8_t day) {
    assert(is_valid_date(year, month, day));
    return Date(year, month, day);
  }

  /// The date whose day count since 1970-01-01 is days.
  /// Errors: OutOfRange when days is outside [kMinDays, kMaxDays].
  static constexpr Result<Date, DateError> from_days_since_unix_epoch(std::int64_t days);

  /// Reads "[+|-]Y...-M...-D..." (digits only, leading zeros allowed).
  /// Errors: InvalidDate for any other text, an impossible date, or a year
  /// beyond the signed 32-bit range.
  static Result<Date, DateError> parse(std::string_view text);

  constexpr std::int32_t year() const { return static_cast<std::int32_t>(fields_ & 0xFFFFFFFF); }
  constexpr std::uint8_t month() const { return static_cast<std::uint8_t>((fields_ >> 32) + 1); }
  constexpr std::uint8_t day() const { return static_cast<std::uint8_t>((fields_ >> 40) + 1); }

  friend constexpr bool operator==(const Date&, const Date&) = default;
  friend Result<Date, DateError> add_days(const Date& date, std::int64_t days);

 private:
  constexpr Date(std::int32_t year, std::uint8_t month, std::uint8_t day)
      : fields_(static_cast<std::uint32_t>(year) | std::uint64_t{month - 1u} << 32 |
                std::uint64_t{day - 1u} << 40) {}

  // from_days_since_unix_epoch once days is known to be in range.
  static constexpr Date from_days_since_unix_epoch_unchecked(std::int64_t days);

  // parse for every text but a valid canonical one: out of line, so that
  // the canonical reading stays small enough to inline into its callers.
  [[gnu::noinline]] static Result<Date, DateError> parse_general(std::string_view text);

  // The year in the low 32 bits, then the month and the day, each less one,
  // in one word: made, copied and compared in a register rather than field
  // by field. All bits zero are 0000-01-01, a valid date, so that memory
  // zeroed by someone else (an interpreter making an instance without its
  // constructor) still holds one. Each field has a fixed byte: the year at
  // 0 to 3, the month less one at 4 and the day less one at 5 (little-endian).
  std::uint64_t fields_;
};

static_assert(std::is_trivially_copyable_v<Date>);

namespace detail {

// Whole 400-year cycles added to the year keep every division of the day
// count on a non-negative number.
inline constexpr std::int64_t kEraShift = 2147484000;                 // 400 * 5368710
inline constexpr std::int64_t kEraDays = kEraShift / 400 * 146097;   // days in those cycles

/// The day count from a day so long before the year range that it is never
/// negative; 1970-01-01 is kShiftedEpoch.
constexpr std::uint64_t shifted_day_count(const Date& date) {
  // Neri and Schneider, "Euclidean affine functions and their application to
  // calendar algorithms" (2022), to_rata_die of section 5, the inverse of the
  // to_date below, on a year shifted by kEraShift rather than its 82 cycles.
  // The year runs from March so that the leap day falls at its end.
  const bool jan_or_feb = date.month() <= 2;
  // y in [351, 4294967647], m in [3, 14]
  const std::uint64_t y =
      static_cast<std::uint64_t>(std::int64_t{date.year()} - jan_or_feb + kEraShift);
  const std::uint64_t m = date.month() + (jan_or_feb ? 12u : 0u);
  // 365y + y/4 - y/100 + y/400, with one division: the first two terms are
  // 1461y/4, and y/400 is (y/100)/4. y/100 is (y/4)/25, and y/4 fits in 32
  // bits, where dividing by a constant is cheaper.
  const std::uint64_t century = static_cast<std::uint32_t>(y / 4) / 25u;
  const std::uint64_t days_before_year = 1461 * y / 4 - century + century / 4;
  const std::uint64_t days_before_month = (979 * m - 2919) / 32;  // [0, 337] from 1 March
  return days_before_year + days_before_month + date.day();
}

inline constexpr std::int64_t kShiftedEpoch = 719469 + kEraDays;

// The day conversion's 32-bit range and shift.
inline constexpr std::uint32_t kNarrowCycles = 82;
inline constexpr std::uint32_t kNarrowShift = 719468 + 146097 * kNarrowCycles;  // K
inline constexpr std::int64_t kNarrowMinDays = -std::int64_t{kNarrowShift};
inline constexpr std::int64_t kNarrowMaxDays = (std::int64_t{1} << 30) - 1 - kNarrowShift;

}  // namespace detail

constexpr Date Date::from_days_since_unix_epoch_unchecked(std::int64_t days) {
  // Neri and Schneider, "Euclidean affine functions and their application to
  // calendar algorithms" (2022), to_date of section 5 with its symbols. The
  // count is shifted by whole 400-year cycles (and to 0000-03-01) so that
  // every step works on non-negative numbers. In 32-bit arithmetic, which is
  // faster, with the paper's shift of 82 cycles where that is exact (while
  // 4 * N + 3 fits in 32 bits: years -32800 to about 2.9 million), and
  // widened to 64 bits beyond.
  std::int64_t year;
  std::uint32_t N_Y, M, D;
  if (days >= detail::kNarrowMinDays && days <= detail::kNarrowMaxDays) {
    const std::uint32_t N = static_cast<std::uint32_t>(days + detail::kNarrowShift);  // [0, 2^30)
    const std::uint32_t N_1 = 4 * N + 3;
    const std::uint32_t C = N_1 / 146097;
    const std::uint32_t N_C = N_1 % 146097 / 4;
    const std::uint32_t N_2 = 4 * N_C + 3;
    const std::uint64_t P_2 = std::uint64_t{2939745} * N_2;
    const std::uint32_t Z = static_cast<std::uint32_t>(P_2 >> 32);
    N_Y = static_cast<std::uint32_t>(P_2) / 2939745 / 4;
    year = std::int64_t{100 * C + Z} - 400 * std::int64_t{detail::kNarrowCycles};
  } else {
    // The same steps in 64 bits: written twice, since one template over the
    // word type measured slower (3.6 against 3.4 ns in core_bench's
    // DaysToDate).
    constexpr std::uint64_t s = 5368710;
    constexpr std::uint64_t K = 719468 + 146097 * s;
    constexpr std::uint64_t L = 400 * s;
    static_assert(K + kMinDays >= 0, "the shift must cover the first day of the range");

    const std::uint64_t N = static_cast<std::uint64_t>(days + static_cast<std::int64_t>(K));
    // Century.
    const std::uint64_t N_1 = 4 * N + 3;
    const std::uint64_t C = N_1 / 146097;        // [0, 42949676]
    const std::uint64_t N_C = N_1 % 146097 / 4;  // [0, 36524] day of the century
    // Year of the century, by the multiply-and-shift form of division by 1461.
    const std::uint64_t N_2 = 4 * N_C + 3;
    const std::uint64_t P_2 = 2939745 * N_2;
    const std::uint64_t Z = P_2 >> 32;                            // [0, 99]
    N_Y = static_cast<std::uint32_t>(P_2) / 2939745 / 4;          // [0, 365] from 1 March
    year = static_cast<std::int64_t>(100 * C + Z) - static_cast<std::int64_t>(L);
  }
  // Month and day, with the year starting in March.
  const std::uint32_t N_3 = 2141 * N_Y + 197913;
  M = N_3 >> 16;                // [3, 14]
  D = (N_3 & 0xFFFF) / 2141;    // [0, 30]
  // Back to January as the first month.
  const bool J = N_Y >= 306;
  return Date(static_cast<std::int32_t>(year + J), static_cast<std::uint8_t>(J ? M - 12 : M),
              static_cast<std::uint8_t>(D + 1));
}

constexpr Result<Date, DateError> Date::from_days_since_unix_epoch(std::int64_t days) {
  // The 32-bit range lies inside the whole range: one test for most counts.
  const bool narrow = days >= detail::kNarrowMinDays && days <= detail::kNarrowMaxDays;
  if (!narrow && (days < kMinDays || days > kMaxDays)) return DateError::OutOfRange;
  return from_days_since_unix_epoch_unchecked(days);
}

inline Result<Date, DateError> Date::parse(std::string_view text) {
  // The canonical "YYYY-MM-DD" is read at fixed positions with one test for
  // both its shape and its date. Every other text, and a canonical one with
  // an impossible date, is read the general way, which gives the same answer
  // for every canonical text.
  if (text.size() == 10) {
    const auto f = detail::read_canonical_date(text.data());
    if ((f.mismatch | !is_valid_date(f.year, f.month, f.day)) == 0) {
      return from_valid_fields(f.year, f.month, f.day);
    }
  }
  return parse_general(text);
}

/// Days since 1970-01-01, negative before it; exact for every date.
constexpr std::int64_t days_since_unix_epoch(const Date& date) {
  return static_cast<std::int64_t>(detail::shifted_day_count(date)) - detail::kShiftedEpoch;
}

static_assert(days_since_unix_epoch(Date::create(1970, 1, 1).value()) == 0);
static_assert(days_since_unix_epoch(Date::create(-2147483648, 1, 1).value()) == kMinDays);
static_assert(days_since_unix_epoch(Date::create(2147483647, 12, 31).value()) == kMaxDays);
static_assert(Date::from_days_since_unix_epoch(kMinDays).value() ==
              Date::create(-2147483648, 1, 1).value());
static_assert(Date::from_days_since_unix_epoch(0).value() == Date::create(1970, 1, 1).value());

/// The date days later (earlier when negative).
/// Errors: OutOfRange when the sum overflows or leaves the year range.
Result<Date, DateError> add_days(const Date& date, std::int64_t days);

/// The days from self to other: positive when other is later. Exact: two
/// day counts differ by less than 2^41.
constexpr std::int64_t days_until(const Date& self, const Date& other) {
  return days_since_unix_epoch(other) - days_since_unix_epoch(self);
}

/// The date months later (earlier when negative), its day clamped to the
/// length of the new month: 2024-01-31 plus one month is 2024-02-29, and
/// 2024-03-31 minus one month too. The clamp makes it no group: adding one
/// month twice can differ from adding two months once.
/// Errors: OutOfRange when the year leaves the signed 32-bit range or the
/// count of months overflows.
constexpr Result<Date, DateError> add_months(const Date& date, std::int64_t months) {
  // Months since January of year 0: at most 2^31 * 12 in magnitude.
  const std::int64_t start = std::int64_t{date.year()} * 12 + (date.month() - 1);
  std::int64_t total;
  if (!checked_add(start, months, &total)) return DateError::OutOfRange;
  const std::int64_t year = floor_div<std::int64_t>(total, 12);
  if (year < INT32_MIN || year > INT32_MAX) return DateError::OutOfRange;
  const auto y = static_cast<std::int32_t>(year);
  const auto month = static_cast<std::uint8_t>(floor_mod<std::int64_t>(total, 12) + 1);  // [1, 12]
  const std::uint8_t length = days_in_month(y, month);
  return Date::from_valid_fields(y, month, date.day() < length ? date.day() : length);
}

/// The same month and day years later (earlier when negative); 29 February
/// becomes 28 February in a common year.
/// Errors: OutOfRange when the year leaves the signed 32-bit range.
constexpr Result<Date, DateError> add_years(const Date& date, std::int64_t years) {
  std::int64_t year;
  if (!checked_add<std::int64_t>(date.year(), years, &year) || year < INT32_MIN ||
      year > INT32_MAX) {
    return DateError::OutOfRange;
  }
  const auto y = static_cast<std::int32_t>(year);
  const std::uint8_t length = days_in_month(y, date.month());
  return Date::from_valid_fields(y, date.month(), date.day() < length ? date.day() : length);
}

static_assert(add_months(Date::create(2024, 1, 31).value(), 1).value() ==
              Date::create(2024, 2, 29).value());
static_assert(add_months(Date::create(2024, 1, 15).value(), -13).value() ==
              Date::create(2022, 12, 15).value());
static_assert(add_years(Date::create(2024, 2, 29).value(), 1).value() ==
              Date::create(2025, 2, 28).value());

constexpr Weekday weekday(const Date& date) {
  // 1970-01-01 was a Thursday, code 3; the shifted count keeps the
  // remainder unsigned.
  constexpr std::uint64_t kOffset = (3 + 7 - detail::kShiftedEpoch % 7) % 7;
  return static_cast<Weekday>((detail::shifted_day_count(date) + kOffset) % 7);
}

namespace detail {

// Days of a common year before each month. At namespace scope: a table local
// to a function is built on the stack at every call.
inline constexpr std::uint16_t kDaysBeforeMonth[] = {0,   31,  59,  90,  120, 151,
                                                     181, 212, 243, 273, 304, 334};

}  // namespace detail

/// Day of the year, 1 to 366.
constexpr std::uint16_t ordinal(const Date& date) {
  const bool after_leap_day = date.month() > 2 && is_leap_year(date.year());
  return static_cast<std::uint16_t>(detail::kDaysBeforeMonth[date.month() - 1] + date.day() +
                                    after_leap_day);
}

// ---------------------------------------------------------------------------
// ISO 8601 week dates: weeks run Monday to Sunday, and week 1 of a year is the
// week with its first Thursday, so a few days around 1 January belong to a
// week of the neighbouring year.

enum class IsoWeekDateError : std::uint8_t { InvalidWeek, InvalidWeekday, OutOfRange };

constexpr std::string_view name(IsoWeekDateError e) {
  constexpr std::string_view kNames[] = {"InvalidWeek", "InvalidWeekday", "OutOfRange"};
  return kNames[static_cast<std::uint8_t>(e)];
}

/// A day as ISO 8601 counts weeks: the week-numbering year, the week (1 to
/// 53) and the day of the week (1 Monday to 7 Sunday). The year is 64 bits
/// wide: the first days of year -2147483648 and the last of 2147483647 can
/// fall in weeks of the years just beyond the 32-bit range.
struct IsoWeekDate {
  std::int64_t year;
  std::uint8_t week;
  std::uint8_t weekday;

  friend constexpr bool operator==(const IsoWeekDate&, const IsoWeekDate&) = default;
};

static_assert(std::is_trivially_copyable_v<IsoWeekDate>);

namespace detail {

/// The day count of 1 January of year, for any year from one before the
/// 32-bit range to one after it.
constexpr std::int64_t days_to_first_of_year(std::int64_t year) {
  // As shifted_day_count counts it: 1 January is day 306 of the year that
  // starts on 1 March of the year before.
  const auto y = static_cast<std::uint64_t>(year - 1 + kEraShift);  // [350, 4294967648]
  const std::uint64_t century = y / 100;
  const std::uint64_t days_before_year = 1461 * y / 4 - century + century / 4;
  return static_cast<std::int64_t>(days_before_year + 306 + 1) - kShiftedEpoch;
}

static_assert(days_to_first_of_year(1970) == 0);
static_assert(days_to_first_of_year(-2147483648LL) == kMinDays);
static_assert(days_to_first_of_year(2147483648LL) == kMaxDays + 1);
static_assert(days_to_first_of_year(-2147483647LL) - days_to_first_of_year(-2147483648LL) == 366);

}  // namespace detail

/// The number of ISO weeks of a week-numbering year, 52 or 53; any year.
constexpr std::uint8_t iso_weeks_in_year(std::int64_t year) {
  // A year has 53 weeks when its 31 December is a Thursday, or the 31
  // December before it a Wednesday. p is the weekday of 31 December (0 for
  // Sunday) from the leap-year count; 400 years are whole weeks, so the year
  // is taken modulo 400 first and nothing can overflow.
  const auto p = [](std::int64_t r) { return (r + r / 4 - r / 100 + r / 400) % 7; };
  const std::int64_t r = floor_mod<std::int64_t>(year, 400);  // [0, 399]
  return (p(r) == 4 || p((r + 399) % 400) == 3) ? 53 : 52;
}

static_assert(iso_weeks_in_year(2020) == 53 && iso_weeks_in_year(2021) == 52 &&
              iso_weeks_in_year(2026) == 53 && iso_weeks_in_year(INT64_MIN) == 52);

/// The ISO week date of the day; defined for every date.
constexpr IsoWeekDate iso_week_date(const Date& date) {
  const std::uint8_t day = number_from_monday(weekday(date));
  const int week = (ordinal(date) - day + 10) / 7;  // [0, 53]
  const std::int64_t year = date.year();
  if (week < 1) return {year - 1, iso_weeks_in_year(year - 1), day};
  if (week > iso_weeks_in_year(year)) return {year + 1, 1, day};
  return {year, static_cast<std::uint8_t>(week), day};
}

/// The date of an ISO week date; the inverse of iso_week_date.
/// Errors: InvalidWeek when week is not 1 to the year's iso_weeks_in_year;
/// InvalidWeekday when weekday is not 1 to 7 (checked in that order);
/// OutOfRange when the day lies outside the date range.
constexpr Result<Date, IsoWeekDateError> from_iso_week_date(std::int64_t year, std::int64_t week,
                                                            std::int64_t weekday) {
  if (week < 1 || week > iso_weeks_in_year(year)) return IsoWeekDateError::InvalidWeek;
  if (weekday < 1 || weekday > 7) return IsoWeekDateError::InvalidWeekday;
  // Only the years next to the range can hold a day of it.
  if (year < std::int64_t{INT32_MIN} - 1 || year > std::int64_t{INT32_MAX} + 1) {
    return IsoWeekDateError::OutOfRange;
  }
  // Week 1 is the week of 4 January; 1970-01-01, day 0, was a Thursday,
  // which counts 3 from Monday.
  const std::int64_t january_4 = detail::days_to_first_of_year(year) + 3;
  const std::int64_t monday = january_4 - floor_mod<std::int64_t>(january_4 + 3, 7);
  const auto date = Date::from_days_since_unix_epoch(monday + 7 * (week - 1) + (weekday - 1));
  if (!date) return IsoWeekDateError::OutOfRange;
  return date.value();
}

static_assert(iso_week_date(Date::create(2021, 1, 3).value()) == IsoWeekDate{2020, 53, 7});
static_assert(from_iso_week_date(2020, 53, 7).value() == Date::create(2021, 1, 3).value());

constexpr std::strong_ordering operator<=>(const Date& a, const Date& b) {
  if (a.year() != b.year()) return a.year() <=> b.year();
  if (a.month() != b.month()) return a.month() <=> b.month();
  return a.day() <=> b.day();
}

/// Writes "YYYY-MM-DD": the year has at least four characters, the sign
/// included, zero-padded after the sign.
void print(const Date& date, TextSink& out);

}  // namespace quorvane
