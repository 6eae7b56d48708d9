// Fixed offsets from UTC and date-times shown through them: local and UTC
// conversions, arithmetic, and the RFC 3339 text form.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "core/common.h"
#include "core/date.h"
#include "core/datetime.h"
#include "core/duration.h"
#include "core/time.h"

namespace quorvane {

enum class UtcOffsetError : std::uint8_t { OutOfRange };

/// The variant's name, the text that ends an error's message.
constexpr std::string_view name(UtcOffsetError) { return "OutOfRange"; }

/// A fixed distance from UTC in whole seconds, -86400 to 86400 (both ends
/// included); local time is UTC plus the offset.
class UtcOffset {
 public:
  static constexpr std::int32_t kMaxSeconds = 86'400;

  /// The offset of this many seconds; it need not be whole minutes.
  /// Errors: OutOfRange when seconds is outside [-kMaxSeconds, kMaxSeconds].
  static constexpr Result<UtcOffset, UtcOffsetError> from_seconds(std::int32_t seconds) {
    if (seconds < -kMaxSeconds || seconds > kMaxSeconds) return UtcOffsetError::OutOfRange;
    return UtcOffset(seconds);
  }

  /// The offset +hours:minutes, or -hours:minutes when sign_positive is
  /// false; a negative zero is zero.
  /// Errors: OutOfRange when hours > 23 or minutes > 59, whatever the sign.
  static constexpr Result<UtcOffset, UtcOffsetError> from_hours_minutes(bool sign_positive,
                                                                       std::uint8_t hours,
                                                                       std::uint8_t minutes) {
    if (hours > 23 || minutes > 59) return UtcOffsetError::OutOfRange;
    const std::int32_t seconds = hours * 3600 + minutes * 60;  // [0, 86340]
    return UtcOffset(sign_positive ? seconds : -seconds);
  }

  constexpr std::int32_t as_seconds() const { return seconds_; }
  constexpr bool is_utc() const { return seconds_ == 0; }

  friend constexpr bool operator==(const UtcOffset&, const UtcOffset&) = default;
  friend constexpr std::strong_ordering operator<=>(const UtcOffset&, const UtcOffset&) = default;

 private:
  constexpr explicit UtcOffset(std::int32_t seconds) : seconds_(seconds) {}

  std::int32_t seconds_;
};

static_assert(std::is_trivially_copyable_v<UtcOffset>);

/// Writes a sign ('+' for zero), two hour digits, ':' and two minute digits.
/// Leftover seconds are dropped, not rounded: 3659 prints as +01:00, -59 as
/// -00:00, and +-86400 as +24:00 / -24:00.
void print(const UtcOffset& offset, TextSink& out);

/// A UTC instant shown through a fixed offset. Only the instant and the
/// offset are stored; the local fields are derived on demand and may lie
/// outside the date-time range (within one offset of either end), in which
/// case only to_local and print fail.
///
/// Equality is field by field, offset included; instants are ordered by
/// compare_instants, which ignores the offset. The two disagree for one
/// instant under two offsets, so there is deliberately no operator<=>.
class OffsetDateTime {
 public:
  static constexpr OffsetDateTime from_utc(DateTime utc, UtcOffset offset) {
    return OffsetDateTime(utc, offset);
  }

  /// The instant whose local wall-clock date and time under offset are
  /// these. Its local form is always representable.
  /// Errors: OutOfRange when the UTC instant (local minus offset) lies
  /// outside the date-time range.
  static Result<OffsetDateTime, DateError> from_local(Date date, Time time, UtcOffset offset);

  /// Reads RFC 3339 text: a date, 'T' (or, when the text has no 'T', a
  /// space), a time, and "Z", "z" or a numeric offset of at most 23:59 in one
  /// of the forms +HH:MM, +H:MM, +H:M, +HH:M, +HH:, +H:, +HH, +HHMM (or '-').
  /// Unicode white space is trimmed from both ends.
  /// Errors: ParseError::Invalid for any other text, an impossible date or
  /// time, or a UTC instant outside the date-time range.
  static Result<OffsetDateTime, ParseError> parse(std::string_view text);

  constexpr DateTime utc() const { return utc_; }
  constexpr UtcOffset offset() const { return offset_; }

  friend constexpr bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;

 private:
  constexpr OffsetDateTime(DateTime utc, UtcOffset offset) : utc_(utc), offset_(offset) {}

  DateTime utc_;
  UtcOffset offset_;
};

static_assert(std::is_trivially_copyable_v<OffsetDateTime>);

/// The local wall-clock date and time, UTC plus the offset.
/// Errors: OutOfRange when that lies outside the date-time range.
Result<DateTime, DateError> to_local(const OffsetDateTime& odt);

constexpr std::int64_t unix_timestamp(const OffsetDateTime& odt) {
  return unix_timestamp(odt.utc());
}

constexpr i128 unix_timestamp_nanos(const OffsetDateTime& odt) {
  return unix_timestamp_nanos(odt.utc());
}

/// The instant d later, under the same offset. Only the new UTC instant is
/// checked; its local form may be unrepresentable.
/// Errors: OutOfRange when the UTC instant leaves the date-time range.
Result<OffsetDateTime, DateError> add_duration(const OffsetDateTime& odt, const Duration& d);

/// The instant d earlier, under the same offset, exact for every d as
/// subtract_duration of DateTime is.
/// Errors: OutOfRange when the UTC instant leaves the date-time range.
Result<OffsetDateTime, DateError> subtract_duration(const OffsetDateTime& odt, const Duration& d);

/// self minus other as instants; the offsets play no part.
constexpr Duration difference(const OffsetDateTime& self, const OffsetDateTime& other) {
  return difference(self.utc(), other.utc());
}

/// The instant whose local date-time is rounded to a multiple of unit
/// counted from local midnight, under the same offset.
/// Errors: InvalidUnit when unit does not divide a day; OutOfRange when the
/// local form or the result lies outside the date-time range.
Result<OffsetDateTime, RoundError> round_to(const OffsetDateTime& odt, const Duration& unit,
                                            Rounding mode);

/// Orders by instant alone: equal for one instant under different offsets,
/// although such values are not ==.
constexpr std::strong_ordering compare_instants(const OffsetDateTime& a, const OffsetDateTime& b) {
  return a.utc() <=> b.utc();
}

/// Writes the local date, 'T', the local time, then 'Z' for a zero offset or
/// the offset's text otherwise (a non-zero offset under a minute prints as
/// +00:00 or -00:00). Returns false, having written nothing, when the local
/// form lies outside the date-time range (the OutOfRange of to_local).
[[nodiscard]] bool print(const OffsetDateTime& odt, TextSink& out);

/// What print writes for an offset date-time whose local form is local: for
/// callers that print one value more than once and convert it only once.
void print_rfc3339(const DateTime& local, const UtcOffset& offset, TextSink& out);

}  // namespace quorvane
