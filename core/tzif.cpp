// The TZif reader: every count, index and offset checked before use.
#include "core/tzif.h"

namespace quorvane {

namespace {

// Checks a whole TZif image once in read(), then answers lookups straight from its bytes. read()
// measures the data block with Counts, points the file's tables into the buffer, checks their
// contents and, for version 2 and later, compares the closing TZ string with the last transition.
// The accessors decode big-endian fields on demand and check no index, so they rely on read()
// having succeeded and on the buffer outliving the file.
constexpr std::size_t kHeaderSize = 44;

std::uint32_t load_u32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint64_t load_u64(const unsigned char* p) {
  return std::uint64_t{load_u32(p)} << 32 | load_u32(p + 4);
}

// The field order is that of the counts in the header, because read_header fills this struct by
// position. Reordering the fields would silently swap counts.
struct Counts {
  std::uint32_t ut_indicators, std_indicators, leap_seconds, transitions, types, designations;

  // The size of the data block that follows the header, with times of
  // time_size bytes. Counts are 32-bit, so the sum cannot overflow 64 bits.
  std::uint64_t block_size(std::uint64_t time_size) const {
    // With 8-byte times, 2 transitions, 2 types and 8 designation characters take 2 * 9 + 2 * 6 +
    // 8 = 38 bytes; with 4-byte times they take 30.
    return transitions * (time_size + 1) + std::uint64_t{types} * 6 + designations +
           leap_seconds * (time_size + 4) + std_indicators + ut_indicators;
  }
};

// The header at p, of which kHeaderSize bytes are known to be there.
Result<Counts, ZoneError> read_header(const unsigned char* p, unsigned char* version) {
  if (p[0] != 'T' || p[1] != 'Z' || p[2] != 'i' || p[3] != 'f') return ZoneError::NotTzif;
  *version = p[4];
  if (*version != 0 && (*version < '2' || *version > '4')) return ZoneError::UnknownVersion;
  return Counts{load_u32(p + 20), load_u32(p + 24), load_u32(p + 28),
                load_u32(p + 32), load_u32(p + 36), load_u32(p + 40)};
}

}  // namespace

std::int64_t TzifFile::transition_time(std::uint32_t i) const {
  if (time_size_ == 8) return static_cast<std::int64_t>(load_u64(times_ + 8 * std::size_t{i}));
  // Narrowing to a signed 32-bit value first extends the sign: 0xFFFFFFFF is -1, one second before
  // 1970, not 4294967295.
  return static_cast<std::int32_t>(load_u32(times_ + 4 * std::size_t{i}));
}

// Each record has 6 bytes: a four-byte signed offset, the DST flag and the designation index. The
// caller keeps i below the type count.
TzifType TzifFile::type(std::uint32_t i) const {
  const unsigned char* p = types_ + 6 * std::size_t{i};
  return {static_cast<std::int32_t>(load_u32(p)), p[4] != 0, p[5]};
}

std::string_view TzifFile::designation(std::uint32_t type_index) const {
  // read() checked that the index is within the characters and a NUL follows.
  const std::size_t begin = type(type_index).designation_index;
  std::size_t end = begin;
  while (designations_[end] != '\0') ++end;
  return {designations_ + begin, end - begin};
}

Result<TzifFile, ZoneError> TzifFile::read(std::span<const unsigned char> bytes) {
  const std::size_t size = bytes.size();
  const unsigned char* data = bytes.data();
  // Tested before the length, so a short file of another format is NotTzif and only one with the
  // right magic is Truncated.
  if (size < 4 || data[0] != 'T' || data[1] != 'Z' || data[2] != 'i' || data[3] != 'f') {
    return ZoneError::NotTzif;
  }
  if (size < kHeaderSize) return ZoneError::Truncated;
  unsigned char version;
  const auto first = read_header(data, &version);
  if (!first) return first.error();
  Counts counts = first.value();
  std::size_t at = kHeaderSize;  // where the data block starts
  std::uint64_t time_size = 4;
  if (version != 0) {
    // The version 1 block only repeats the data with 32-bit times: skipped.
    const std::uint64_t skip = counts.block_size(4);
    // The order matters: the second subtraction is reached only once skip is known to fit, so
    // neither can wrap below zero.
    if (skip > size - at || size - at - skip < kHeaderSize) return ZoneError::Truncated;
    at += static_cast<std::size_t>(skip);
    unsigned char second_version;
    const auto second = read_header(data + at, &second_version);
    if (!second) return second.error();
    if (second_version != version) return ZoneError::UnknownVersion;
    counts = second.value();
    at += kHeaderSize;
    time_size = 8;
  }
  // This one test bounds every table pointer set below, since the steps of at add up to exactly
  // block_size.
  if (counts.block_size(time_size) > size - at) return ZoneError::Truncated;
  if (counts.types == 0) return ZoneError::NoLocalTimeTypes;
  if (counts.designations == 0) return ZoneError::NoDesignations;
  if ((counts.std_indicators != 0 && counts.std_indicators != counts.types) ||
      (counts.ut_indicators != 0 && counts.ut_indicators != counts.types)) {
    return ZoneError::IndicatorCountMismatch;
  }

  TzifFile file;
  file.version_ = version == 0 ? 1 : static_cast<std::uint8_t>(version - '0');
  file.time_size_ = static_cast<std::uint8_t>(time_size);
  file.transition_count_ = counts.transitions;
  file.type_count_ = counts.types;
  file.designation_count_ = counts.designations;
  file.times_ = data + at;
  at += static_cast<std::size_t>(time_size * counts.transitions);
  file.transition_types_ = data + at;
  at += counts.transitions;
  file.types_ = data + at;
  at += std::size_t{6} * counts.types;
  file.designations_ = reinterpret_cast<const char*>(data + at);
  at += counts.designations;
  // Leap-second records are stepped over; their contents are not examined.
  at += static_cast<std::size_t>((time_size + 4) * counts.leap_seconds);
  const unsigned char* indicators = data + at;
  at += std::size_t{counts.std_indicators} + counts.ut_indicators;
  for (std::size_t i = 0; i < std::size_t{counts.std_indicators} + counts.ut_indicators; ++i) {
    if (indicators[i] > 1) return ZoneError::BadIndicator;
  }

  for (std::uint32_t i = 0; i < counts.transitions; ++i) {
    // Equal times are refused as well as falling ones.
    if (i > 0 && file.transition_time(i) <= file.transition_time(i - 1)) {
      return ZoneError::TransitionsNotAscending;
    }
    if (file.transition_types_[i] >= counts.types) return ZoneError::TransitionTypeOutOfRange;
  }
  for (std::uint32_t i = 0; i < counts.types; ++i) {
    const unsigned char* p = file.types_ + 6 * std::size_t{i};
    const auto offset = static_cast<std::int32_t>(load_u32(p));
    if (offset < -kMaxZoneOffsetSeconds || offset > kMaxZoneOffsetSeconds) {
      return ZoneError::OffsetOutOfRange;
    }
    if (p[4] > 1) return ZoneError::BadDstFlag;
    // An index already past the characters skips the scan and fails the same test as a name with
    // no NUL. Names may share characters, as an index may point into the middle of another name.
    std::uint32_t end = p[5];
    while (end < counts.designations && file.designations_[end] != '\0') ++end;
    if (end >= counts.designations) return ZoneError::DesignationOutOfRange;
  }

  if (version != 0) {
    // "\n", the TZ string, "\n", and nothing after.
    if (at >= size || data[at] != '\n') return ZoneError::MissingFooter;
    const char* text = reinterpret_cast<const char*>(data + at + 1);
    std::size_t length = 0;
    while (at + 1 + length < size && text[length] != '\n') ++length;
    // Reaching the end of the file means the closing newline is absent.
    if (at + 1 + length >= size) return ZoneError::MissingFooter;
    // Counts both newlines: "UTC0" has length 4, so at moves by 6.
    at += length + 2;
    file.footer_ = {text, length};
    // An empty TZ string is accepted and gives no rule to compare.
    if (length != 0) {
      const auto tz = PosixTz::parse(file.footer_);
      if (!tz) return tz.error();
      if (counts.transitions != 0) {
        const std::uint32_t last = counts.transitions - 1;
        const TzifType type = file.type(file.transition_types_[last]);
        // At the last transition's own instant the rule must already give the new offset, DST flag
        // and abbreviation, so lookups agree where the table hands over to the rule.
        const ZoneOffset rule = tz.value().offset_at(file.transition_time(last));
        if (rule.utc_offset_seconds != type.utc_offset_seconds || rule.is_dst != type.is_dst ||
            rule.abbreviation != file.designation(file.transition_types_[last])) {
          return ZoneError::FooterMismatch;
        }
      }
    }
  }
  if (at != size) return ZoneError::TrailingBytes;
  return file;
}

}  // namespace quorvane
