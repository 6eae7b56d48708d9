// PosixTz::parse on arbitrary bytes: it accepts exactly what the grammar
// below accepts, with the same fields; and a parsed rule's offsets agree with
// its changes over spans the input picks, the years at both ends of the
// range included.
#include <algorithm>
#include <optional>

#include "core/posix_tz.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

namespace {

// The grammar, read with plain scanning: names, clocks and rules.
struct Reader {
  std::string_view text;
  // Next unread character. The readers below advance it as they consume and don't rewind on
  // failure, so a caller that gets nullopt must refuse the whole text.
  std::size_t at = 0;

  // False at the end of the text, so callers need no bounds test of their own.
  bool peek(char c) const { return at < text.size() && text[at] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at;
    return true;
  }
  // 1 to max_count digits of value at most max.
  std::optional<long> number(std::size_t max_count, long max) {
    const std::size_t begin = at;
    long v = 0;
    // Stopping at four digits keeps v at 9999 or less on a long run, yet still reads one digit
    // more than the largest max_count used here (3), which is enough to refuse it. Leading zeros
    // count as digits: "007" passes for three digits, but not for two.
    while (at < text.size() && reference::digit(text[at]) && at - begin < 4) {
      v = v * 10 + (text[at++] - '0');
    }
    if (at == begin || at - begin > max_count || v > max) return std::nullopt;
    if (at < text.size() && reference::digit(text[at])) return std::nullopt;
    return v;
  }
  std::optional<std::string_view> name() {
    const std::size_t begin = at;
    if (take('<')) {
      while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) != 0 ||
                                  text[at] == '+' || text[at] == '-')) {
        ++at;
      }
      // The name's length leaves out the '<'. For "<+03>" at the start, at is 4 here, so 4 - 0 - 1
      // = 3 passes; taking '>' makes it 5, and the view below has 5 - 0 - 2 = 3 characters, "+03".
      if (at - begin - 1 < 3 || !take('>')) return std::nullopt;
      return text.substr(begin + 1, at - begin - 2);
    }
    while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])) != 0) ++at;
    if (at - begin < 3) return std::nullopt;
    return text.substr(begin, at - begin);
  }
  // The sign covers the whole clock, not just the hours: "-3:30" is -(10800 + 1800) = -12600.
  std::optional<long> clock(std::size_t hour_digits, long max_hours) {
    long sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    const auto h = number(hour_digits, max_hours);
    if (!h) return std::nullopt;
    long m = 0, s = 0;
    if (take(':')) {
      const auto mm = number(2, 59);
      if (!mm) return std::nullopt;
      m = *mm;
      if (take(':')) {
        const auto ss = number(2, 59);
        if (!ss) return std::nullopt;
        s = *ss;
      }
    }
    return sign * (*h * 3600 + m * 60 + s);
  }
  std::optional<PosixRule> rule() {
    // Value-initialised so that the fields a form doesn't set are zero when the rule is compared
    // with the parsed one.
    PosixRule r{};
    if (take('J')) {
      const auto n = number(3, 365);
      // J days start at 1, while the bare form below also admits 0.
      if (!n || *n == 0) return std::nullopt;
      r.kind = PosixRule::Kind::JulianNoLeap;
      r.day = static_cast<std::uint16_t>(*n);
    } else if (take('M')) {
      const auto m = number(2, 12);
      if (!m || *m == 0 || !take('.')) return std::nullopt;
      const auto w = number(1, 5);
      if (!w || *w == 0 || !take('.')) return std::nullopt;
      const auto d = number(1, 6);
      if (!d) return std::nullopt;
      r.kind = PosixRule::Kind::MonthWeekDay;
      r.month = static_cast<std::uint8_t>(*m);
      r.week = static_cast<std::uint8_t>(*w);
      r.weekday = static_cast<std::uint8_t>(*d);
    } else {
      const auto n = number(3, 365);
      if (!n) return std::nullopt;
      r.kind = PosixRule::Kind::ZeroBased;
      r.day = static_cast<std::uint16_t>(*n);
    }
    // A rule without '/' changes at 02:00:00. With it the time is signed and may run past a day,
    // up to 167:59:59.
    r.time_seconds = 7200;
    if (take('/')) {
      const auto t = clock(3, 167);
      if (!t) return std::nullopt;
      r.time_seconds = static_cast<std::int32_t>(*t);
    }
    return r;
  }
};

// The names are views into the parsed text, which must outlive this. Offsets are seconds east of
// UTC, and the dst and rule fields count only when has_dst is set.
struct Expected {
  std::string_view std_name, dst_name;
  long std_offset = 0, dst_offset = 0;
  bool has_dst = false;
  PosixRule start{}, end{};
};

std::optional<Expected> reference_parse(std::string_view text) {
  Reader r{text};
  Expected e;
  const auto std_name = r.name();
  const auto std_west = std_name ? r.clock(2, 24) : std::nullopt;
  // The hour limit of 24 still lets "24:30" (88200 seconds) through clock(), so the total is
  // bounded here as well.
  if (!std_west || *std_west > 86400 || *std_west < -86400) return std::nullopt;
  e.std_name = *std_name;
  // The text counts west as positive: "EST5" reads as 18000 and is stored as -18000.
  e.std_offset = -*std_west;
  if (r.at == text.size()) return e;
  const auto dst_name = r.name();
  if (!dst_name) return std::nullopt;
  e.has_dst = true;
  e.dst_name = *dst_name;
  e.dst_offset = e.std_offset + 3600;
  // Only peeked at: the comma is taken below, on the path shared with an explicit offset.
  if (!r.peek(',')) {
    const auto west = r.clock(2, 24);
    if (!west || *west > 86400 || *west < -86400) return std::nullopt;
    e.dst_offset = -*west;
  }
  // The default hour ahead can pass the limit: a standard offset of "-24" is 86400 east, making
  // daylight time 90000. A daylight name without rules is refused here too.
  if (e.dst_offset > 86400 || !r.take(',')) return std::nullopt;
  const auto start = r.rule();
  if (!start || !r.take(',')) return std::nullopt;
  const auto end = r.rule();
  if (!end || r.at != text.size()) return std::nullopt;
  e.start = *start;
  e.end = *end;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ExactInput input(data, size);
  const std::string_view text = input.text();
  const auto parsed = PosixTz::parse(text);
  const auto expected = reference_parse(text);
  FUZZ_CHECK(parsed.ok() == expected.has_value(), text);
  if (!parsed) return 0;
  const PosixTz& tz = parsed.value();
  FUZZ_CHECK(tz.standard().abbreviation == expected->std_name, text);
  FUZZ_CHECK(tz.standard().utc_offset_seconds == expected->std_offset, text);
  FUZZ_CHECK(tz.has_dst() == expected->has_dst, text);
  if (!tz.has_dst()) return 0;
  FUZZ_CHECK(tz.daylight().abbreviation == expected->dst_name, text);
  FUZZ_CHECK(tz.daylight().utc_offset_seconds == expected->dst_offset, text);
  FUZZ_CHECK(tz.start_rule() == expected->start && tz.end_rule() == expected->end, text);

  // Spans of three days around each change of some years, and at the ends.
  std::uint64_t seed = 1469598103934665603u;
  // Hashing the text makes the year and span depend on the input alone, so a failure repeats on
  // replay.
  for (const char c : text) seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211u;
  const std::int64_t years[] = {static_cast<std::int64_t>(seed % 600) + 1800, -2147483648LL,
                                2147483647LL};
  for (const std::int64_t year : years) {
    for (const std::int64_t change : {tz.start_in_year(year), tz.end_in_year(year)}) {
      // The span starts one to two days before the change and ends one to two days after it, so
      // the change lies well inside.
      const std::int64_t from = change - 86400 - static_cast<std::int64_t>(seed % 86400);
      const std::int64_t to = from + 3 * 86400;
      std::int32_t offset;
      ZoneChange changes[PosixTz::kMaxChangesInSpan];
      const std::size_t count = tz.changes_in(from, to, &offset, changes);
      FUZZ_CHECK(count <= PosixTz::kMaxChangesInSpan, text);
      FUZZ_CHECK(offset == tz.offset_at(from).utc_offset_seconds, text);
      // Changes must rise strictly and lie after from: one exactly at from already shows in the
      // starting offset. The clamp matters for the extreme years, whose spans lie outside the
      // date-time range.
      std::int64_t previous = std::clamp(from, kMinUnixSeconds, kMaxUnixSeconds);
      for (std::size_t i = 0; i < count; ++i) {
        FUZZ_CHECK(changes[i].unix_seconds > previous && changes[i].unix_seconds <= to, text);
        FUZZ_CHECK(tz.offset_at(changes[i].unix_seconds - 1).utc_offset_seconds == offset, text);
        // A change that leaves the offset as it was must not be listed.
        FUZZ_CHECK(changes[i].offset_after != offset, text);
        offset = changes[i].offset_after;
        FUZZ_CHECK(tz.offset_at(changes[i].unix_seconds).utc_offset_seconds == offset, text);
        previous = changes[i].unix_seconds;
      }
      // Catches a change left out of the list, even when the list is empty.
      FUZZ_CHECK(tz.offset_at(to).utc_offset_seconds == offset, text);
    }
  }
  return 0;
}
