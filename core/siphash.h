// SipHash-1-3 with a zero key over the little-endian field message of a value,
// and over text of any length after it (a zone's key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/common.h"

namespace quorvane {

/// The bytes of a value's fields in declaration order, each fixed-width and
/// little-endian, with nothing between them; packed straight into the 64-bit
/// words SipHash reads, so hashing a value copies no bytes.
class HashMessage {
 public:
  constexpr HashMessage& u8(std::uint8_t v) { return put(v, 1); }
  constexpr HashMessage& u32(std::uint32_t v) { return put(v, 4); }
  constexpr HashMessage& i32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
  constexpr HashMessage& i128(quorvane::i128 v) {
    const auto u = static_cast<u128>(v);
    put(static_cast<std::uint64_t>(u), 8);
    return put(static_cast<std::uint64_t>(u >> 64), 8);
  }

  // The hash, its rounds and the packing are forced inline: left to itself
  // the compiler may call them out of line, keeping the message and the
  // state in memory, which makes a hash take half as long again.

  /// SipHash-1-3 (one compression round per 8-byte block and for the final
  /// block holding the length in its top byte, three finalisation rounds).
  /// Values hash with the zero key, so the same fields hash alike in every
  /// process; the key words are the key's two little-endian halves.
  [[gnu::always_inline]] constexpr std::uint64_t hash(std::uint64_t k0 = 0,
                                                      std::uint64_t k1 = 0) const {
    std::uint64_t v[4];
    start(v, k0, k1);
    for (std::size_t i = 0; i < size_ / 8; ++i) compress(v, words_[i]);
    return finish(v, words_[size_ / 8], size_);
  }

  /// The hash of the message followed by bytes of any length (a zone's key,
  /// in UTF-8), as hash() would give it for the whole: the fixed fields stay
  /// packed, and the bytes are read through a word at a time.
  constexpr std::uint64_t hash_then(std::string_view bytes, std::uint64_t k0 = 0,
                                    std::uint64_t k1 = 0) const {
    std::uint64_t v[4];
    start(v, k0, k1);
    for (std::size_t i = 0; i < size_ / 8; ++i) compress(v, words_[i]);
    std::uint64_t word = words_[size_ / 8];
    std::size_t filled = size_ % 8;
    for (const char c : bytes) {
      word |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * filled);
      if (++filled == 8) {
        compress(v, word);
        word = 0;
        filled = 0;
      }
    }
    return finish(v, word, size_ + bytes.size());
  }

 private:
  static constexpr std::size_t kCapacity = 24;  // bytes; the longest message has 17

  // The published initial words, "somepseudorandomlygeneratedbytes", xored
  // with the key.
  [[gnu::always_inline]] static constexpr void start(std::uint64_t (&v)[4], std::uint64_t k0,
                                                    std::uint64_t k1) {
    v[0] = k0 ^ 0x736f6d6570736575;
    v[1] = k1 ^ 0x646f72616e646f6d;
    v[2] = k0 ^ 0x6c7967656e657261;
    v[3] = k1 ^ 0x7465646279746573;
  }

  // The final block (the last bytes, with the length in its top byte) and
  // the finalisation rounds.
  [[gnu::always_inline]] static constexpr std::uint64_t finish(std::uint64_t (&v)[4],
                                                              std::uint64_t last,
                                                              std::size_t length) {
    compress(v, last | (std::uint64_t{length & 0xff} << 56));
    v[2] ^= 0xff;
    round(v);
    round(v);
    round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
  }

  [[gnu::always_inline]] static constexpr void round(std::uint64_t (&v)[4]) {
    v[0] += v[1], v[1] = rotl(v[1], 13), v[1] ^= v[0], v[0] = rotl(v[0], 32);
    v[2] += v[3], v[3] = rotl(v[3], 16), v[3] ^= v[2];
    v[0] += v[3], v[3] = rotl(v[3], 21), v[3] ^= v[0];
    v[2] += v[1], v[1] = rotl(v[1], 17), v[1] ^= v[2], v[2] = rotl(v[2], 32);
  }

  [[gnu::always_inline]] static constexpr void compress(std::uint64_t (&v)[4],
                                                       std::uint64_t block) {
    v[3] ^= block;
    round(v);
    v[0] ^= block;
  }

  static constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

  [[gnu::always_inline]] constexpr HashMessage& put(std::uint64_t v, std::size_t count) {
    const std::size_t word = size_ / 8;
    const std::size_t shift = 8 * (size_ % 8);
    words_[word] |= v << shift;
    if (shift != 0 && shift + 8 * count > 64) words_[word + 1] |= v >> (64 - shift);
    size_ += count;
    return *this;
  }

  std::uint64_t words_[kCapacity / 8 + 1] = {};  // one more for the final block
  std::size_t size_ = 0;
};

static_assert(static_cast<std::int64_t>(HashMessage().i32(2024).u8(1).u8(15).hash()) ==
              -5449881968594414549);
static_assert(static_cast<std::int64_t>(HashMessage().i32(3600).hash()) == -6999854392838765814);

}  // namespace quorvane
