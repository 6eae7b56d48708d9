// Calendar values read back from text through strftime-style patterns.
#include "core/parse_format.h"

#include <array>
#include <cstring>

#include "core/offset.h"

namespace quorvane {
namespace {

// The fields a text can give, each once or more.
enum Slot : std::uint8_t {
  kYear,      // %Y
  kYear2,     // %y, the last two digits
  kMonth,     // %m %b %B
  kDay,       // %d
  kOrdinal,   // %j
  kIsoYear,   // %G
  kIsoWeek,   // %V
  kWeekday,   // %u %w %a %A, 1 (Monday) to 7
  kHour,      // %H
  kHour12,    // %I
  kPm,        // %p, 1 for PM
  kMinute,    // %M
  kSecond,    // %S
  kMicro,     // %f
  kNano,      // %N
  kOffset,    // %z, in seconds
  kSlotCount
};

constexpr std::uint32_t bit(Slot s) { return std::uint32_t{1} << s; }

// The slot a directive fills; kSlotCount for "%%", which fills none, and
// for a character that is no directive.
constexpr Slot slot_of(char directive) {
  switch (directive) {
    case 'Y': return kYear;
    case 'y': return kYear2;
    case 'm': case 'b': case 'B': return kMonth;
    case 'd': return kDay;
    case 'j': return kOrdinal;
    case 'G': return kIsoYear;
    case 'V': return kIsoWeek;
    case 'u': case 'w': case 'a': case 'A': return kWeekday;
    case 'H': return kHour;
    case 'I': return kHour12;
    case 'p': return kPm;
    case 'M': return kMinute;
    case 'S': return kSecond;
    case 'f': return kMicro;
    case 'N': return kNano;
    case 'z': return kOffset;
    default: return kSlotCount;
  }
}

constexpr bool is_directive(char c) { return c == '%' || slot_of(c) != kSlotCount; }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// True when the part of the pattern at `at` starts by reading a digit, which
// a directive of open width before it must leave to it.
constexpr bool next_reads_digit(std::string_view pattern, std::size_t at) {
  if (at >= pattern.size()) return false;
  if (pattern[at] != '%') return is_digit(pattern[at]);
  if (at + 1 >= pattern.size()) return false;
  switch (pattern[at + 1]) {
    case 'd': case 'm': case 'j': case 'y': case 'V': case 'u': case 'w': case 'H':
    case 'I': case 'M': case 'S': case 'f': case 'N':
      return true;
    case 'Y': case 'G':  // a '-' may come first, but need not
      return true;
    default:
      return false;
  }
}

// What a directive reads, found with one look-up: its slot, and for the
// directives of fixed width, the width and the range of the value.
struct Directive {
  Slot slot = kSlotCount;
  std::uint8_t width = 0;  // 0: a directive of its own shape
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

constexpr Directive fixed(Slot slot, std::uint8_t width, std::uint32_t min, std::uint32_t max) {
  return {slot, width, min, max};
}

inline constexpr auto kDirectives = [] {
  std::array<Directive, 128> table{};
  for (std::size_t c = 0; c < table.size(); ++c) table[c].slot = slot_of(static_cast<char>(c));
  table['d'] = fixed(kDay, 2, 1, 31);
  table['m'] = fixed(kMonth, 2, 1, 12);
  table['j'] = fixed(kOrdinal, 3, 1, 366);
  table['y'] = fixed(kYear2, 2, 0, 99);
  table['V'] = fixed(kIsoWeek, 2, 1, 53);
  table['u'] = fixed(kWeekday, 1, 1, 7);
  table['w'] = fixed(kWeekday, 1, 0, 6);
  table['H'] = fixed(kHour, 2, 0, 23);
  table['I'] = fixed(kHour12, 2, 1, 12);
  table['M'] = fixed(kMinute, 2, 0, 59);
  table['S'] = fixed(kSecond, 2, 0, 59);
  table['N'] = fixed(kNano, 9, 0, 999'999'999);
  return table;
}();

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// True when text at `at` starts with word, in any case of ASCII letters.
constexpr bool starts_with_word(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != lower(word[i])) return false;
  }
  return true;
}

constexpr std::string_view weekday_name(int number_from_monday) {
  return name(static_cast<Weekday>(number_from_monday - 1));
}

// Reads exactly width digits at `at`, or returns false.
constexpr bool read_digits(std::string_view text, std::size_t at, int width, std::int64_t* value) {
  if (text.size() - at < static_cast<std::size_t>(width)) return false;
  std::int64_t v = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[at + static_cast<std::size_t>(i)];
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// 69 to 99 are 1969 to 1999, 00 to 68 are 2000 to 2068, as POSIX reads %y.
constexpr std::int64_t year_of_two_digits(std::int64_t digits) {
  return digits < 69 ? 2000 + digits : 1900 + digits;
}

constexpr std::int64_t last_two_digits(std::int64_t year) {
  return (year < 0 ? -year : year) % 100;
}

class Reader {
 public:
  Reader(std::string_view text, std::string_view pattern) : text_(text), pattern_(pattern) {}

  // Reads the whole text through the pattern, up to the first fault of
  // either; on a fault of the text, the pattern may still hold one further on.
  std::optional<PatternParseFault> read() {
    std::size_t p = 0;
    while (p < pattern_.size()) {
      if (pattern_[p] != '%') {
        if (t_ >= text_.size() || text_[t_] != pattern_[p]) {
          // Report the literal character whole, from its first byte; the
          // bytes of it already read were the text's.
          while (p > 0 && is_continuation(pattern_[p])) --p, --t_;
          return fault(PatternParseError::Mismatch, p);
        }
        ++t_;
        ++p;
        continue;
      }
      if (p + 1 == pattern_.size()) {
        return PatternParseFault{PatternParseError::LonePercent, PatternField::Year, p, 0};
      }
      if (const auto f = directive(p)) return f;
      p += 2;
    }
    if (t_ != text_.size()) return fault(PatternParseError::TrailingText, pattern_.size());
    return std::nullopt;
  }

  std::uint32_t given() const { return given_; }
  bool has(Slot s) const { return (given_ & bit(s)) != 0; }
  // The slot's value; zero when the text did not give it.
  std::int64_t value(Slot s) const { return has(s) ? value_[s] : 0; }
  // True when the text gave the slot a value other than `expected`.
  bool differs(Slot s, std::int64_t expected) const { return has(s) && value_[s] != expected; }

  // Where the first directive that gave the slot stands in the pattern.
  std::size_t pattern_at(Slot s) const { return pattern_at_[s]; }

  // The fault of a slot's value, at the directive that gave it.
  PatternParseFault fault_at(PatternParseError error, Slot s) const {
    return {error, PatternField::Year, pattern_at_[s], text_at_[s]};
  }

 private:
  PatternParseFault fault(PatternParseError error, std::size_t pattern_at) const {
    return {error, PatternField::Year, pattern_at, t_};
  }

  // Stores the value the directive at `p` read from `start`; a second value
  // for the same slot must be the first.
  std::optional<PatternParseFault> store(Slot s, std::int64_t v, std::size_t p,
                                         std::size_t start) {
    if (has(s)) {
      if (value_[s] == v) return std::nullopt;
      return PatternParseFault{PatternParseError::Disagrees, PatternField::Year, p, start};
    }
    given_ |= bit(s);
    value_[s] = v;
    pattern_at_[s] = p;
    text_at_[s] = start;
    return std::nullopt;
  }

  static constexpr std::size_t kWhole = std::string_view::npos;

  std::optional<PatternParseFault> directive(std::size_t p) {
    const char d = pattern_[p + 1];
    const std::size_t start = t_;
    const auto mismatch = [&] { return fault(PatternParseError::Mismatch, p); };
    const auto out_of_range = [&] {
      return PatternParseFault{PatternParseError::OutOfRange, PatternField::Year, p, start};
    };
    const auto code = static_cast<unsigned char>(d);
    const Directive what = code < kDirectives.size() ? kDirectives[code] : Directive{};
    if (what.width != 0) {
      std::int64_t v;
      if (!read_digits(text_, t_, what.width, &v)) return mismatch();
      if (v < what.min || v > what.max) return out_of_range();
      t_ += what.width;
      if (d == 'w' && v == 0) v = 7;
      return store(what.slot, v, p, start);
    }
    switch (d) {
      case 'Y':
      case 'G': {
        const bool negative = t_ < text_.size() && text_[t_] == '-';
        const std::size_t digits = t_ + negative;
        // Eleven digits already exceed every year either directive reads, so
        // the scan stops there: the digits after them would otherwise be
        // scanned again by each of a run of directives.
        std::size_t end = digits;
        while (end < text_.size() && end - digits <= 10 && is_digit(text_[end])) ++end;
        if (end - digits < 4) return mismatch();
        if (next_reads_digit(pattern_, p + 2)) end = digits + 4;
        if (end - digits > 10) return out_of_range();
        std::int64_t v = 0;
        for (std::size_t i = digits; i < end; ++i) v = v * 10 + (text_[i] - '0');
        if (negative) v = -v;
        // %G reaches one year past each end: the ISO year of a day at either
        // end of the range may be the neighbouring one.
        const std::int64_t slack = d == 'G';
        if (v < std::int64_t{INT32_MIN} - slack || v > std::int64_t{INT32_MAX} + slack) {
          return out_of_range();
        }
        t_ = end;
        return store(d == 'Y' ? kYear : kIsoYear, v, p, start);
      }
      case 'a':
      case 'A':
        for (int w = 1; w <= 7; ++w) {
          const std::string_view word = weekday_name(w).substr(0, d == 'a' ? 3 : kWhole);
          if (starts_with_word(text_, t_, word)) {
            t_ += word.size();
            return store(kWeekday, w, p, start);
          }
        }
        return mismatch();
      case 'b':
      case 'B':
        for (int m = 1; m <= 12; ++m) {
          const std::string_view word = kMonthNames[m - 1].substr(0, d == 'b' ? 3 : kWhole);
          if (starts_with_word(text_, t_, word)) {
            t_ += word.size();
            return store(kMonth, m, p, start);
          }
        }
        return mismatch();
      case 'p': {
        const bool am = starts_with_word(text_, t_, "AM");
        if (!am && !starts_with_word(text_, t_, "PM")) return mismatch();
        t_ += 2;
        return store(kPm, !am, p, start);
      }
      case 'f': {
        std::size_t end = t_;
        while (end < text_.size() && end - t_ < 6 && is_digit(text_[end])) ++end;
        if (end == t_) return mismatch();
        std::int64_t v = 0;
        for (std::size_t i = t_; i < end; ++i) v = v * 10 + (text_[i] - '0');
        v *= static_cast<std::int64_t>(kPowersOfTen[6 - (end - t_)]);
        t_ = end;
        return store(kMicro, v, p, start);
      }
      case 'z': return offset(p);
      case '%':
        if (t_ >= text_.size() || text_[t_] != '%') return mismatch();
        ++t_;
        return std::nullopt;
      default:
        return PatternParseFault{PatternParseError::UnknownDirective, PatternField::Year, p, 0};
    }
  }

  // Z, or a sign, two digits of hours and two of minutes with an optional
  // ':' between them, and two of seconds after the same separator.
  std::optional<PatternParseFault> offset(std::size_t p) {
    const std::size_t start = t_;
    const auto mismatch = [&] {
      return PatternParseFault{PatternParseError::Mismatch, PatternField::Year, p, start};
    };
    if (t_ < text_.size() && text_[t_] == 'Z') {
      ++t_;
      return store(kOffset, 0, p, start);
    }
    if (t_ >= text_.size() || (text_[t_] != '+' && text_[t_] != '-')) return mismatch();
    const bool negative = text_[t_] == '-';
    std::size_t at = t_ + 1;
    std::int64_t hours, minutes, seconds = 0;
    if (!read_digits(text_, at, 2, &hours)) return mismatch();
    at += 2;
    const bool colon = at < text_.size() && text_[at] == ':';
    at += colon;
    if (!read_digits(text_, at, 2, &minutes)) return mismatch();
    at += 2;
    if (colon) {
      if (at < text_.size() && text_[at] == ':' && read_digits(text_, at + 1, 2, &seconds)) at += 3;
    } else if (!next_reads_digit(pattern_, p + 2) && read_digits(text_, at, 2, &seconds)) {
      at += 2;
    }
    const std::int64_t total = hours * 3600 + minutes * 60 + seconds;
    if (minutes > 59 || seconds > 59 || total > UtcOffset::kMaxSeconds) {
      return PatternParseFault{PatternParseError::OutOfRange, PatternField::Year, p, start};
    }
    t_ = at;
    return store(kOffset, negative ? -total : total, p, start);
  }

  std::string_view text_;
  std::string_view pattern_;
  std::size_t t_ = 0;
  std::uint32_t given_ = 0;
  // Read only where given_ has the slot's bit: left unset otherwise, which
  // saves clearing them on every call.
  std::int64_t value_[kSlotCount];
  std::size_t pattern_at_[kSlotCount];
  std::size_t text_at_[kSlotCount];
};

// The slots the pattern gives and where its first %z is, or its first fault
// as a pattern.
std::optional<PatternParseFault> scan_pattern(std::string_view pattern, std::uint32_t* given,
                                              std::size_t* offset_at) {
  std::uint32_t slots = 0;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const void* percent = std::memchr(pattern.data() + at, '%', pattern.size() - at);
    if (percent == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(percent) - pattern.data());
    if (at + 1 == pattern.size()) {
      return PatternParseFault{PatternParseError::LonePercent, PatternField::Year, at, 0};
    }
    const char d = pattern[at + 1];
    if (!is_directive(d)) {
      return PatternParseFault{PatternParseError::UnknownDirective, PatternField::Year, at, 0};
    }
    if (d == 'z' && (slots & bit(kOffset)) == 0) *offset_at = at;
    if (d != '%') slots |= bit(slot_of(d));
    ++at;
  }
  *given = slots;
  return std::nullopt;
}

constexpr bool needs_date(PatternTarget target) { return target != PatternTarget::Time; }
constexpr bool needs_time(PatternTarget target) { return target != PatternTarget::Date; }
constexpr bool holds_offset(PatternTarget target) {
  return target == PatternTarget::DateTime || target == PatternTarget::OffsetDateTime;
}

// The field of the target that the slots leave undetermined, if any.
std::optional<PatternField> undetermined(std::uint32_t given, PatternTarget target) {
  const auto has = [given](Slot s) { return (given & bit(s)) != 0; };
  if (needs_date(target)) {
    const bool iso = has(kIsoYear) && has(kIsoWeek) && has(kWeekday);
    if (has(kYear) || has(kYear2)) {
      if (!(has(kMonth) && has(kDay)) && !has(kOrdinal) && !iso) {
        return has(kMonth) ? PatternField::Day : PatternField::Month;
      }
    } else if (!has(kIsoYear)) {
      return PatternField::Year;
    } else if (!has(kIsoWeek)) {
      return PatternField::Week;
    } else if (!has(kWeekday)) {
      return PatternField::Weekday;
    }
  }
  if (needs_time(target)) {
    if (!has(kHour) && !(has(kHour12) && has(kPm))) {
      return has(kHour12) ? PatternField::HalfDay : PatternField::Hour;
    }
    const bool fraction = has(kMicro) || has(kNano);
    if (!has(kMinute) && (has(kSecond) || fraction)) return PatternField::Minute;
    if (!has(kSecond) && fraction) return PatternField::Second;
  }
  if (target == PatternTarget::OffsetDateTime && !has(kOffset)) return PatternField::Offset;
  return std::nullopt;
}

// The date the slots determine, checked against every slot that gives a
// part of it.
std::optional<PatternParseFault> read_date(const Reader& r, Date* out) {
  Date date = FormatFields::kNoDate;
  // %Y first; the two digits of %y give the century least well, so the ISO
  // fields come before them.
  const bool iso = r.has(kIsoYear) && r.has(kIsoWeek) && r.has(kWeekday);
  const bool has_year = r.has(kYear) || (r.has(kYear2) && !iso);
  const std::int64_t year = r.has(kYear) ? r.value(kYear) : year_of_two_digits(r.value(kYear2));
  if (has_year && r.has(kMonth) && r.has(kDay)) {
    const auto made = Date::create(static_cast<std::int32_t>(year),
                                   static_cast<std::uint8_t>(r.value(kMonth)),
                                   static_cast<std::uint8_t>(r.value(kDay)));
    if (!made) return r.fault_at(PatternParseError::NoSuchDate, kDay);
    date = made.value();
  } else if (has_year && r.has(kOrdinal)) {
    if (r.value(kOrdinal) == 366 && !is_leap_year(static_cast<std::int32_t>(year))) {
      return r.fault_at(PatternParseError::NoSuchDate, kOrdinal);
    }
    // Both ends of the year lie in the range, which is whole years.
    date = Date::from_days_since_unix_epoch(detail::days_to_first_of_year(year) +
                                            r.value(kOrdinal) - 1)
               .value();
  } else {
    const auto made = from_iso_week_date(r.value(kIsoYear), r.value(kIsoWeek), r.value(kWeekday));
    if (!made) {
      return made.error() == IsoWeekDateError::InvalidWeek
                 ? r.fault_at(PatternParseError::NoSuchDate, kIsoWeek)
                 : r.fault_at(PatternParseError::ResultOutOfRange, kIsoYear);
    }
    date = made.value();
  }
  Slot wrong = kSlotCount;
  if (r.differs(kYear, date.year())) {
    wrong = kYear;
  } else if (r.differs(kYear2, last_two_digits(date.year()))) {
    wrong = kYear2;
  } else if (r.differs(kMonth, date.month())) {
    wrong = kMonth;
  } else if (r.differs(kDay, date.day())) {
    wrong = kDay;
  } else if (r.differs(kOrdinal, ordinal(date))) {
    wrong = kOrdinal;
  } else if (r.has(kIsoYear) || r.has(kIsoWeek) || r.has(kWeekday)) {
    const IsoWeekDate week_date = iso_week_date(date);
    wrong = r.differs(kIsoYear, week_date.year)      ? kIsoYear
            : r.differs(kIsoWeek, week_date.week)    ? kIsoWeek
            : r.differs(kWeekday, week_date.weekday) ? kWeekday
                                                     : kSlotCount;
  }
  if (wrong != kSlotCount) return r.fault_at(PatternParseError::Disagrees, wrong);
  *out = date;
  return std::nullopt;
}

// The time of day the slots determine, checked in the same way.
std::optional<PatternParseFault> read_time(const Reader& r, Time* out) {
  const std::int64_t hour =
      r.has(kHour) ? r.value(kHour) : r.value(kHour12) % 12 + 12 * r.value(kPm);
  const std::int64_t nanosecond =
      r.has(kNano) ? r.value(kNano) : r.has(kMicro) ? r.value(kMicro) * 1000 : 0;
  const Time time = Time::from_valid_fields(
      static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(r.value(kMinute)),
      static_cast<std::uint8_t>(r.value(kSecond)), static_cast<std::uint32_t>(nanosecond));
  const Slot wrong = r.differs(kHour12, hour % 12 == 0 ? 12 : hour % 12) ? kHour12
                     : r.differs(kPm, hour >= 12)                        ? kPm
                     : r.differs(kMicro, nanosecond / 1000)              ? kMicro
                                                                         : kSlotCount;
  if (wrong != kSlotCount) return r.fault_at(PatternParseError::Disagrees, wrong);
  *out = time;
  return std::nullopt;
}

}  // namespace

std::optional<PatternParseFault> parse_format(std::string_view text, std::string_view pattern,
                                              PatternTarget target, ParsedFields* out) {
  // One pass over pattern and text; a text that matches leaves nothing of
  // the pattern unread, while the first fault of a text that does not gives
  // way to any fault the whole pattern has.
  Reader r(text, pattern);
  const auto text_fault = r.read();
  std::uint32_t given = r.given();
  std::size_t offset_at = (given & bit(kOffset)) != 0 ? r.pattern_at(kOffset) : 0;
  if (text_fault) {
    if (const auto f = scan_pattern(pattern, &given, &offset_at)) return f;
  }
  if ((given & bit(kOffset)) != 0 && !holds_offset(target)) {
    return PatternParseFault{PatternParseError::OffsetNotHeld, PatternField::Offset, offset_at, 0};
  }
  if (const auto field = undetermined(given, target)) {
    return PatternParseFault{PatternParseError::Undetermined, *field, 0, 0};
  }
  if (text_fault) return text_fault;
  ParsedFields fields;
  if (needs_date(target)) {
    if (const auto f = read_date(r, &fields.date)) return f;
  }
  if (needs_time(target)) {
    if (const auto f = read_time(r, &fields.time)) return f;
  }
  if (holds_offset(target)) {
    fields.offset_seconds = static_cast<std::int32_t>(r.value(kOffset));
    // Every offset read is within a day, which UtcOffset holds.
    const auto instant = OffsetDateTime::from_local(
        fields.date, fields.time, UtcOffset::from_seconds(fields.offset_seconds).value());
    if (!instant) return r.fault_at(PatternParseError::ResultOutOfRange, kOffset);
    fields.utc = instant.value().utc();
  }
  *out = fields;
  return std::nullopt;
}

}  // namespace quorvane
