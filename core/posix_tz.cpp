// The POSIX TZ string: its reader, and the offsets its yearly rules give.
#include "core/posix_tz.h"

#include <algorithm>

#include "core/date.h"
#include "core/datetime.h"

namespace quorvane {

namespace {

constexpr bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An abbreviation: three letters or more, or three or more letters, digits,
// '+' and '-' between '<' and '>' (the brackets are not part of it).
bool read_name(std::string_view text, std::size_t* at, std::string_view* name) {
  std::size_t i = *at;
  if (i < text.size() && text[i] == '<') {
    const std::size_t begin = ++i;
    while (i < text.size() && (is_ascii_alpha(text[i]) || is_ascii_digit(text[i]) ||
                               text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    if (i - begin < 3 || i >= text.size() || text[i] != '>') return false;
    *name = text.substr(begin, i - begin);
    *at = i + 1;
    return true;
  }
  const std::size_t begin = i;
  while (i < text.size() && is_ascii_alpha(text[i])) ++i;
  if (i - begin < 3) return false;
  *name = text.substr(begin, i - begin);
  *at = i;
  return true;
}

// One to max_count digits whose value is at most max.
bool read_number(std::string_view text, std::size_t* at, std::size_t max_count, std::uint32_t max,
                 std::uint64_t* value) {
  const std::size_t begin = *at;
  return read_bounded_digits(text, at, max, value) && *at - begin <= max_count;
}

// [+-]h[h][:mm[:ss]] as signed seconds; the hours of a rule's time may have
// three digits (up to 167), an offset's two (up to 24).
bool read_clock(std::string_view text, std::size_t* at, std::uint32_t max_hours,
                std::int32_t* seconds) {
  std::size_t i = *at;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t hours = 0, minutes = 0, secs = 0;
  if (!read_number(text, &i, max_hours > 99 ? 3 : 2, max_hours, &hours)) return false;
  if (read_separator(text, &i, ':')) {
    if (!read_number(text, &i, 2, 59, &minutes)) return false;
    if (read_separator(text, &i, ':') && !read_number(text, &i, 2, 59, &secs)) return false;
  }
  const auto magnitude = static_cast<std::int32_t>(hours * 3600 + minutes * 60 + secs);
  *seconds = negative ? -magnitude : magnitude;  // |magnitude| < 168 hours
  *at = i;
  return true;
}

// A POSIX offset, west of UTC, turned into an offset east of it.
bool read_offset(std::string_view text, std::size_t* at, std::int32_t* utc_offset) {
  std::int32_t west;
  if (!read_clock(text, at, 24, &west) || west < -kMaxZoneOffsetSeconds ||
      west > kMaxZoneOffsetSeconds) {
    return false;
  }
  *utc_offset = -west;
  return true;
}

bool read_rule(std::string_view text, std::size_t* at, PosixRule* rule) {
  std::size_t i = *at;
  std::uint64_t a = 0, b = 0, c = 0;
  if (read_separator(text, &i, 'J')) {
    if (!read_number(text, &i, 3, 365, &a) || a == 0) return false;
    *rule = {PosixRule::Kind::JulianNoLeap, 0, 0, 0, static_cast<std::uint16_t>(a), 0};
  } else if (read_separator(text, &i, 'M')) {
    if (!read_number(text, &i, 2, 12, &a) || a == 0 || !read_separator(text, &i, '.') ||
        !read_number(text, &i, 1, 5, &b) || b == 0 || !read_separator(text, &i, '.') ||
        !read_number(text, &i, 1, 6, &c)) {
      return false;
    }
    *rule = {PosixRule::Kind::MonthWeekDay, static_cast<std::uint8_t>(a),
             static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c), 0, 0};
  } else {
    if (!read_number(text, &i, 3, 365, &a)) return false;
    *rule = {PosixRule::Kind::ZeroBased, 0, 0, 0, static_cast<std::uint16_t>(a), 0};
  }
  rule->time_seconds = 2 * 3600;
  if (read_separator(text, &i, '/') && !read_clock(text, &i, 167, &rule->time_seconds)) {
    return false;
  }
  *at = i;
  return true;
}

constexpr bool is_leap(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of the year before each month, in a common year.
constexpr std::uint16_t kDaysBeforeMonth[13] = {0,   31,  59,  90,  120, 151, 181,
                                                212, 243, 273, 304, 334, 365};

// The day count of the day on which the rule falls in year.
std::int64_t rule_day(const PosixRule& rule, std::int64_t year) {
  const std::int64_t first = detail::days_to_first_of_year(year);
  const bool leap = is_leap(year);
  switch (rule.kind) {
    case PosixRule::Kind::JulianNoLeap:
      return first + rule.day - 1 + (leap && rule.day >= 60);
    case PosixRule::Kind::ZeroBased:
      return first + rule.day;
    case PosixRule::Kind::MonthWeekDay:
      break;
  }
  const int m = rule.month;  // [1, 12]
  const std::int64_t month_first = first + kDaysBeforeMonth[m - 1] + (leap && m > 2);
  const int length = kDaysBeforeMonth[m] - kDaysBeforeMonth[m - 1] + (leap && m == 2);
  // 1970-01-01 was a Thursday, day 4 when Sunday is 0.
  const auto first_weekday = static_cast<int>(floor_mod<std::int64_t>(month_first + 4, 7));
  int day = (rule.weekday - first_weekday + 7) % 7 + 7 * (rule.week - 1);  // [0, 34]
  if (day >= length) day -= 7;  // week 5 is the last one, which may be the fourth
  return month_first + day;
}

// The earliest and latest second of its UTC year at which the rule's change
// can fall, with the offset in effect before it; leap and common years alike.
struct YearSpan {
  std::int64_t first, last;
};

YearSpan span_in_year(const PosixRule& rule, std::int32_t offset_before) {
  int lo = 0, hi = 0;  // days after 1 January
  switch (rule.kind) {
    case PosixRule::Kind::JulianNoLeap:
      lo = rule.day - 1;
      hi = lo + (rule.day >= 60);
      break;
    case PosixRule::Kind::ZeroBased:
      lo = hi = rule.day;
      break;
    case PosixRule::Kind::MonthWeekDay: {
      const int m = rule.month;
      const int common_length = kDaysBeforeMonth[m] - kDaysBeforeMonth[m - 1];
      lo = kDaysBeforeMonth[m - 1] + (rule.week == 5 ? common_length - 7 : 7 * (rule.week - 1));
      hi = kDaysBeforeMonth[m - 1] + (m > 2) +
           (rule.week == 5 ? common_length + (m == 2) - 1 : 7 * rule.week - 1);
      break;
    }
  }
  const std::int64_t shift = std::int64_t{rule.time_seconds} - offset_before;
  return {std::int64_t{lo} * kSecondsPerDay + shift, std::int64_t{hi} * kSecondsPerDay + shift};
}

// Reading the rules needs the year of an instant; past the ends of the
// date-time range, the year at the nearest end is taken.
std::int64_t clamp_to_range(std::int64_t unix_seconds) {
  return std::clamp(unix_seconds, kMinUnixSeconds, kMaxUnixSeconds);
}

std::int64_t year_of(std::int64_t unix_seconds_in_range) {
  return Date::from_days_since_unix_epoch(
             floor_div<std::int64_t>(unix_seconds_in_range, kSecondsPerDay))
      .value()
      .year();
}

// A start or end of daylight time. At one instant, the later year's change
// and then an end after a start count as the later one.
struct Event {
  std::int64_t at;
  std::int64_t year;
  bool is_start;

  bool before(const Event& other) const {
    if (at != other.at) return at < other.at;
    if (year != other.year) return year < other.year;
    return is_start && !other.is_start;
  }
};

}  // namespace

Result<PosixTz, ZoneError> PosixTz::parse(std::string_view text) {
  PosixTz tz;
  std::size_t at = 0;
  if (!read_name(text, &at, &tz.std_name_)) return ZoneError::InvalidTzName;
  if (!read_offset(text, &at, &tz.std_offset_)) return ZoneError::InvalidTzOffset;
  tz.dst_name_ = tz.std_name_;
  tz.dst_offset_ = tz.std_offset_;
  if (at == text.size()) return tz;

  if (!read_name(text, &at, &tz.dst_name_)) return ZoneError::InvalidTzName;
  tz.has_dst_ = true;
  tz.dst_offset_ = tz.std_offset_ + 3600;
  if (at < text.size() && text[at] != ',') {
    if (!read_offset(text, &at, &tz.dst_offset_)) return ZoneError::InvalidTzOffset;
  }
  if (tz.dst_offset_ > kMaxZoneOffsetSeconds) return ZoneError::InvalidTzOffset;
  if (!read_separator(text, &at, ',') || !read_rule(text, &at, &tz.start_) ||
      !read_separator(text, &at, ',') || !read_rule(text, &at, &tz.end_) || at != text.size()) {
    return ZoneError::InvalidTzRule;
  }

  const YearSpan start = span_in_year(tz.start_, tz.std_offset_);
  const YearSpan end = span_in_year(tz.end_, tz.dst_offset_);
  constexpr std::int64_t kCommonYear = 365 * kSecondsPerDay;
  const bool inside = start.first >= 0 && end.first >= 0 && start.last < kCommonYear &&
                      end.last < kCommonYear;
  tz.start_first_ = start.last < end.first;
  tz.regular_ = inside && (tz.start_first_ || end.last < start.first);
  return tz;
}

std::int64_t PosixTz::start_in_year(std::int64_t year) const {
  return rule_day(start_, year) * kSecondsPerDay + start_.time_seconds - std_offset_;
}

std::int64_t PosixTz::end_in_year(std::int64_t year) const {
  return rule_day(end_, year) * kSecondsPerDay + end_.time_seconds - dst_offset_;
}

std::int64_t PosixTz::year_at(std::int64_t unix_seconds) {
  return year_of(clamp_to_range(unix_seconds));
}

bool PosixTz::dst_at(std::int64_t t) const {
  const std::int64_t year = year_of(t);
  if (regular_) {
    const std::int64_t start = start_in_year(year);
    const std::int64_t end = end_in_year(year);
    return start_first_ ? (start <= t && t < end) : !(end <= t && t < start);
  }
  // A change may fall up to a week into a neighbouring year, and both of a
  // year's changes may come after an instant early in the next one; the
  // last change at or before t is among those of these four years, since
  // those of two years before always precede it.
  Event last{INT64_MIN, INT64_MIN, false};
  for (std::int64_t y = year - 2; y <= year + 1; ++y) {
    for (const Event e : {Event{start_in_year(y), y, true}, Event{end_in_year(y), y, false}}) {
      if (e.at <= t && last.before(e)) last = e;
    }
  }
  return last.is_start;
}

ZoneOffset PosixTz::offset_at(std::int64_t unix_seconds) const {
  if (!has_dst_) return standard();
  return dst_at(clamp_to_range(unix_seconds)) ? daylight() : standard();
}

std::size_t PosixTz::changes_in(std::int64_t from, std::int64_t to, std::int32_t* offset_at_from,
                                ZoneChange* out) const {
  from = clamp_to_range(from);
  to = clamp_to_range(to);
  if (!has_dst_) {
    *offset_at_from = std_offset_;
    return 0;
  }
  *offset_at_from = dst_at(from) ? dst_offset_ : std_offset_;
  if (to <= from) return 0;
  // The changes of the years the span touches (and, for rules that stray
  // outside their year, the years around), at most five years.
  const std::int64_t first_year = year_of(from) - (regular_ ? 0 : 1);
  const std::int64_t last_year = std::min(year_of(to) + (regular_ ? 0 : 1), first_year + 4);
  Event events[kMaxChangesInSpan];
  std::size_t count = 0;
  for (std::int64_t y = first_year; y <= last_year; ++y) {
    for (const Event e : {Event{start_in_year(y), y, true}, Event{end_in_year(y), y, false}}) {
      if (e.at > from && e.at <= to) {
        std::size_t i = count++;
        for (; i > 0 && e.before(events[i - 1]); --i) events[i] = events[i - 1];
        events[i] = e;
      }
    }
  }
  // Of the events at one instant the last one holds; an event that leaves
  // the offset as it was is no change.
  std::size_t written = 0;
  std::int32_t offset = *offset_at_from;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && events[i + 1].at == events[i].at) continue;
    const std::int32_t after = events[i].is_start ? dst_offset_ : std_offset_;
    if (after != offset) out[written++] = {events[i].at, after};
    offset = after;
  }
  return written;
}

}  // namespace quorvane
