// SipHash-1-3 with a zero key, and the little-endian field message it hashes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/common.h"

namespace quorvane {

/// SipHash-1-3 (one compression round per block, three finalisation rounds)
/// keyed with k0 = k1 = 0, so the same bytes hash alike in every process.
std::uint64_t siphash13(const std::uint8_t* data, std::size_t size);

/// The bytes of a value's fields in declaration order, each fixed-width and
/// little-endian, with nothing between them.
class HashMessage {
 public:
  static constexpr std::size_t kCapacity = 32;

  constexpr HashMessage& u8(std::uint8_t v) { return bytes(v, 1); }
  constexpr HashMessage& u32(std::uint32_t v) { return bytes(v, 4); }
  constexpr HashMessage& i32(std::int32_t v) { return bytes(static_cast<std::uint32_t>(v), 4); }
  constexpr HashMessage& i128(quorvane::i128 v) {
    const auto u = static_cast<u128>(v);
    bytes(static_cast<std::uint64_t>(u), 8);
    return bytes(static_cast<std::uint64_t>(u >> 64), 8);
  }

  std::uint64_t hash() const { return siphash13(data_, size_); }

 private:
  constexpr HashMessage& bytes(std::uint64_t v, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) data_[size_++] = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }

  std::uint8_t data_[kCapacity] = {};
  std::size_t size_ = 0;
};

}  // namespace quorvane
