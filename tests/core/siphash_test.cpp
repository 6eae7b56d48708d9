// The value hash: SipHash-1-3 against the published test vectors (key
// 00 01 .. 0f, message 00 01 .. of each length, hash as its eight output
// bytes), and the field packing against the same bytes given one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/siphash.h"

namespace quorvane {
namespace {

constexpr std::uint64_t kKey0 = 0x0706050403020100;
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908;

// Output bytes in the order the reference implementation writes them.
constexpr std::string_view kVectors[] = {
    "dcc40f055801acab", "93ca577df39bf4c9", "4dd4c74d029bcb82", "fbf7dde7b80af88b",
    "2883d388605775cf", "673b53492fd5f9de", "a7229fc5502b0dc5", "4011b19b987d92d3",
    "8e9a298d11959036", "e43d066cb38ea425", "7f09ff92ee85de79", "52c34df9c118c170",
    "a2d9b457b184a378", "a7ff29120c766f30", "345df9c011a15a60",
};

std::uint64_t little_endian(std::string_view hex) {
  const auto nibble = [](char c) -> std::uint64_t {
    return c <= '9' ? static_cast<std::uint64_t>(c - '0') : static_cast<std::uint64_t>(c - 'a' + 10);
  };
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    word |= (nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1])) << (8 * i);
  }
  return word;
}

HashMessage counting_bytes(std::size_t length) {
  HashMessage m;
  for (std::size_t i = 0; i < length; ++i) m.u8(static_cast<std::uint8_t>(i));
  return m;
}

TEST(SipHash, PublishedVectors) {
  for (std::size_t length = 0; length < std::size(kVectors); ++length) {
    EXPECT_EQ(counting_bytes(length).hash(kKey0, kKey1), little_endian(kVectors[length]))
        << "message of " << length << " bytes";
  }
}

/// The bytes of v, low first, one at a time.
void put_bytes(HashMessage& m, u128 v, int count) {
  for (int i = 0; i < count; ++i) m.u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

TEST(SipHash, FieldsPackAsTheirLittleEndianBytes) {
  // Each field starts at every offset within a word, so some cross a word
  // boundary; the same bytes one at a time must give the same message. The
  // longest message is the 24 bytes a HashMessage holds.
  const std::uint8_t lead[] = {0xa5, 0x5a, 0xc3, 0x3c, 0x96, 0x69, 0x0f, 0xf0};
  const std::int32_t i32 = -123456789;
  const std::uint32_t u32 = 0xdeadbeef;
  const i128 wide = -(static_cast<i128>(0x0123456789abcdef) << 40) - 12345;
  for (std::size_t offset = 0; offset < std::size(lead); ++offset) {
    HashMessage fields, bytes;
    for (std::size_t i = 0; i < offset; ++i) fields.u8(lead[i]), bytes.u8(lead[i]);
    if (offset <= 4) {
      fields.i128(wide).i32(i32);
      put_bytes(bytes, static_cast<u128>(wide), 16);
      put_bytes(bytes, static_cast<std::uint32_t>(i32), 4);
    } else {
      fields.u32(u32).i32(i32);
      put_bytes(bytes, u32, 4);
      put_bytes(bytes, static_cast<std::uint32_t>(i32), 4);
    }
    EXPECT_EQ(fields.hash(), bytes.hash()) << "fields after " << offset << " bytes";
    EXPECT_EQ(fields.hash(kKey0, kKey1), bytes.hash(kKey0, kKey1)) << "fields after " << offset;
  }
}

TEST(SipHash, BytesAfterTheFieldsHashAsOneMessage) {
  // Every published message split at every point into packed fields and
  // the bytes that follow them.
  char bytes[std::size(kVectors)];
  for (std::size_t i = 0; i < std::size(bytes); ++i) bytes[i] = static_cast<char>(i);
  for (std::size_t length = 0; length < std::size(kVectors); ++length) {
    for (std::size_t split = 0; split <= length; ++split) {
      const std::string_view tail(bytes + split, length - split);
      EXPECT_EQ(counting_bytes(split).hash_then(tail, kKey0, kKey1),
                little_endian(kVectors[length]))
          << split << " bytes packed, " << length - split << " after";
    }
  }
  // Longer texts, with the length byte past 255: any number of the first
  // bytes may be packed.
  std::string text;
  for (std::size_t i = 0; i < 300; ++i) text.push_back(static_cast<char>(i * 7 + 3));
  for (const std::size_t length : {23, 64, 255, 256, 300}) {
    const std::string_view whole(text.data(), length);
    for (std::size_t split = 1; split <= std::min<std::size_t>(24, length); ++split) {
      HashMessage packed;
      for (std::size_t i = 0; i < split; ++i) packed.u8(static_cast<std::uint8_t>(whole[i]));
      EXPECT_EQ(packed.hash_then(whole.substr(split)), HashMessage().hash_then(whole))
          << split << " of " << length << " bytes packed";
    }
  }
  EXPECT_EQ(HashMessage().u8(7).hash_then(""), HashMessage().u8(7).hash());
}

TEST(SipHash, LengthIsPartOfTheMessage) {
  // Trailing zero bytes change the hash: the final block carries the length.
  EXPECT_NE(HashMessage().u8(1).hash(), HashMessage().u8(1).u8(0).hash());
  EXPECT_NE(HashMessage().hash(), HashMessage().u8(0).hash());
}

}  // namespace
}  // namespace quorvane
