// TZif files made in the tests, field by field, so that each can be given
// exactly the fault a test needs; and the system's own zone files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvane::testing {

struct RawType {
  std::int32_t utc_offset_seconds;
  std::uint8_t is_dst;
  std::uint8_t designation_index;
};

/// The fields of a file as they are written, faults allowed.
struct TzifSpec {
  char version = '2';  // '\0' for a version 1 file
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> time_types;
  std::vector<RawType> types;
  std::string designations;  // NULs included
  std::string footer;        // written between two newlines from version 2 on
  std::uint32_t leap_count = 0;
  std::vector<std::uint8_t> std_indicators;
  std::vector<std::uint8_t> ut_indicators;

  /// Adds a type whose abbreviation is appended to the designations.
  TzifSpec& type(std::int32_t offset, bool dst, const std::string& abbreviation) {
    types.push_back({offset, static_cast<std::uint8_t>(dst),
                     static_cast<std::uint8_t>(designations.size())});
    designations += abbreviation;
    designations += '\0';
    return *this;
  }
  TzifSpec& transition(std::int64_t at, std::uint8_t type_index) {
    times.push_back(at);
    time_types.push_back(type_index);
    return *this;
  }
};

namespace detail_builder {

inline void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(v >> shift));
  }
}

inline void put_header(std::vector<unsigned char>& out, char version, std::uint32_t times,
                       std::uint32_t types, std::uint32_t chars, const TzifSpec& s) {
  out.insert(out.end(), {'T', 'Z', 'i', 'f', static_cast<unsigned char>(version)});
  out.insert(out.end(), 15, 0);
  put_u32(out, static_cast<std::uint32_t>(s.ut_indicators.size()));
  put_u32(out, static_cast<std::uint32_t>(s.std_indicators.size()));
  put_u32(out, s.leap_count);
  put_u32(out, times);
  put_u32(out, types);
  put_u32(out, chars);
}

inline void put_block(std::vector<unsigned char>& out, const TzifSpec& s, int time_size) {
  for (const std::int64_t t : s.times) {
    if (time_size == 8) {
      put_u32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) >> 32));
    }
    put_u32(out, static_cast<std::uint32_t>(t));
  }
  out.insert(out.end(), s.time_types.begin(), s.time_types.end());
  for (const RawType& t : s.types) {
    put_u32(out, static_cast<std::uint32_t>(t.utc_offset_seconds));
    out.push_back(t.is_dst);
    out.push_back(t.designation_index);
  }
  out.insert(out.end(), s.designations.begin(), s.designations.end());
  for (std::uint32_t i = 0; i < s.leap_count; ++i) {
    // Occurrence, then the correction so far.
    const std::int64_t at = 78796800 + std::int64_t{i} * 31536000;
    if (time_size == 8) put_u32(out, 0);
    put_u32(out, static_cast<std::uint32_t>(at));
    put_u32(out, i + 1);
  }
  out.insert(out.end(), s.std_indicators.begin(), s.std_indicators.end());
  out.insert(out.end(), s.ut_indicators.begin(), s.ut_indicators.end());
}

}  // namespace detail_builder

/// The bytes of the file. From version 2 on, the version 1 block that comes
/// first is a stub of one type with no transitions, as compact files have it.
inline std::vector<unsigned char> build_tzif(const TzifSpec& s) {
  using namespace detail_builder;
  std::vector<unsigned char> out;
  const auto times = static_cast<std::uint32_t>(s.times.size());
  const auto types = static_cast<std::uint32_t>(s.types.size());
  const auto chars = static_cast<std::uint32_t>(s.designations.size());
  if (s.version == '\0') {
    put_header(out, s.version, times, types, chars, s);
    put_block(out, s, 4);
    return out;
  }
  TzifSpec stub;
  stub.types = {{0, 0, 0}};
  stub.designations = std::string("\0", 1);
  stub.leap_count = 0;
  put_header(out, s.version, 0, 1, 1, stub);
  put_block(out, stub, 4);
  put_header(out, s.version, times, types, chars, s);
  put_block(out, s, 8);
  out.push_back('\n');
  out.insert(out.end(), s.footer.begin(), s.footer.end());
  out.push_back('\n');
  return out;
}

/// Where the version 2+ header starts in a file build_tzif made.
inline constexpr std::size_t kSecondHeaderAt = 44 + 6 + 1;

inline const std::filesystem::path kSystemZones = "/usr/share/zoneinfo";

inline std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The system zone of that key, or empty bytes when the machine lacks it.
inline std::vector<unsigned char> system_zone(const std::string& key) {
  return file_bytes(kSystemZones / key);
}

/// Every TZif file of the system's zone data (the leap-second "right/"
/// variants included), keyed by their path below the data's root.
inline std::vector<std::string> system_zone_keys() {
  std::vector<std::string> keys;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(kSystemZones, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    if (std::string(magic, 4) == "TZif") {
      keys.push_back(std::filesystem::relative(it->path(), kSystemZones).string());
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace quorvane::testing
