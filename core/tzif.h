// The TZif format of compiled time zone data (RFC 8536, versions 1 to 4): a
// reader that checks a whole file once and then gives its parts in place,
// with no copy and no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/common.h"
#include "core/posix_tz.h"

namespace quorvane {

/// One local time type of a file: an offset east of UTC, the DST flag, and
/// where its abbreviation starts among the file's designation characters.
struct TzifType {
  std::int32_t utc_offset_seconds;
  bool is_dst;
  std::uint8_t designation_index;
};

/// A checked TZif file: the data block with 64-bit times for version 2 and
/// later (the 32-bit one of version 1 files), and the footer's TZ string.
/// It points into the bytes it was read from, which must outlive it.
class TzifFile {
 public:
  /// Reads and checks a whole file: header, counts against the size, sorted
  /// transition times, every type index, offsets of at most 24 hours, DST
  /// flags and indicators of 0 or 1, NUL-ended abbreviations, and for
  /// version 2 and later the footer, whose TZ string must parse and agree
  /// with the type of the last transition. Leap-second records are checked
  /// for size and otherwise ignored: date-times here count no leap seconds.
  /// Errors: one ZoneError naming the first fault found.
  static Result<TzifFile, ZoneError> read(std::span<const unsigned char> bytes);

  /// 1 to 4.
  int version() const { return version_; }
  std::uint32_t transition_count() const { return transition_count_; }
  std::uint32_t type_count() const { return type_count_; }

  std::int64_t transition_time(std::uint32_t i) const;
  std::uint8_t transition_type(std::uint32_t i) const { return transition_types_[i]; }
  TzifType type(std::uint32_t i) const;
  /// The abbreviation of a type, up to its NUL.
  std::string_view designation(std::uint32_t type_index) const;
  /// The footer's TZ string; empty for version 1 files and for files that
  /// leave the time after the last transition unspecified.
  std::string_view footer() const { return footer_; }

 private:
  const unsigned char* times_ = nullptr;
  const unsigned char* transition_types_ = nullptr;
  const unsigned char* types_ = nullptr;
  const char* designations_ = nullptr;
  std::string_view footer_;
  std::uint32_t transition_count_ = 0;
  std::uint32_t type_count_ = 0;
  std::uint32_t designation_count_ = 0;
  std::uint8_t time_size_ = 0;
  std::uint8_t version_ = 0;
};

}  // namespace quorvane
