// The word-wide readers of fixed-layout text, checked byte by byte against a
// plain reading of each byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "core/detail/canonical.h"

namespace quorvane::detail {
namespace {

struct Layout {
  const char (&text)[9];
  ChunkShape shape;
};

bool fits(char layout, unsigned char byte) {
  if (layout == '?') return true;
  if (layout == 'd') return byte >= '0' && byte <= '9';
  return byte == static_cast<unsigned char>(layout);
}

/// A chunk that fits the layout: '5' for each digit, 'x' for each free byte.
std::string fitting(const char (&layout)[9]) {
  std::string s(layout, 8);
  for (char& c : s) {
    if (c == 'd') c = '5';
    if (c == '?') c = 'x';
  }
  return s;
}

const Layout kLayouts[] = {
    {"dddddddd", ChunkShape("dddddddd")}, {"dd:dd:dd", ChunkShape("dd:dd:dd")},
    {"dddd-dd-", ChunkShape("dddd-dd-")}, {"dd-dd-dd", ChunkShape("dd-dd-dd")},
    {"???dd:dd", ChunkShape("???dd:dd")},
};

TEST(ChunkShape, ChecksEveryByteOnItsOwn) {
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.text);
    for (int i = 0; i < 8; ++i) {
      for (int b = 0; b < 256; ++b) {
        std::string chunk = fitting(layout.text);
        chunk[i] = static_cast<char>(b);
        const std::uint64_t values = layout.shape.values(load_8_bytes(chunk.data()));
        const bool expected = fits(layout.text[i], static_cast<unsigned char>(b));
        ASSERT_EQ(layout.shape.mismatch(values) == 0, expected) << "byte " << i << " = " << b;
        if (!expected) continue;
        for (int j = 0; j < 8; ++j) {
          const unsigned want =
              layout.text[j] == 'd' ? static_cast<unsigned char>(chunk[j]) - '0' : 0;
          ASSERT_EQ(byte_at(values, j), want) << "byte " << i << " = " << b << ", value " << j;
        }
      }
    }
  }
}

// A carry out of one byte must not hide a bad neighbour, nor fake a good one.
TEST(ChunkShape, ChecksNeighboursTogether) {
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.text);
    for (int i = 0; i < 7; ++i) {
      for (int lo = 0; lo < 256; ++lo) {
        for (int hi = 0; hi < 256; ++hi) {
          std::string chunk = fitting(layout.text);
          chunk[i] = static_cast<char>(lo);
          chunk[i + 1] = static_cast<char>(hi);
          const bool expected = fits(layout.text[i], static_cast<unsigned char>(lo)) &&
                                fits(layout.text[i + 1], static_cast<unsigned char>(hi));
          const std::uint64_t values = layout.shape.values(load_8_bytes(chunk.data()));
          ASSERT_EQ(layout.shape.mismatch(values) == 0, expected)
              << "bytes " << i << " = " << lo << ", " << hi;
        }
      }
    }
  }
}

TEST(ChunkDigits, PairsAndEightDigitNumbers) {
  std::mt19937_64 rng(11);
  const ChunkShape digits("dddddddd");
  for (int n = 0; n < 20000; ++n) {
    // All nines, then a single non-zero digit in each place, then random.
    std::string text(8, n == 0 ? '9' : '0');
    if (n >= 1 && n <= 8) {
      text[n - 1] = '7';
    } else if (n > 8) {
      for (char& c : text) c = static_cast<char>('0' + rng() % 10);
    }
    SCOPED_TRACE(text);
    const std::uint64_t values = digits.values(load_8_bytes(text.data()));
    ASSERT_EQ(eight_digits_value(values), std::stoul(text));
    const std::uint64_t pairs = pair_values(values);
    for (int i = 0; i < 7; ++i) {
      ASSERT_EQ(byte_at(pairs, i), std::stoul(text.substr(i, 2))) << i;
    }
  }
}

// The fraction's chunk starts before the fraction when it is short; those
// bytes, whatever they hold, must not count, and nothing after the last
// digit may be read (the block ends there, for the address sanitizer).
TEST(ReadFraction, EveryLengthAndEveryBadDigit) {
  std::mt19937_64 rng(5);
  for (std::size_t count = 1; count <= 9; ++count) {
    for (int n = 0; n < 200; ++n) {
      std::string digits(count, '0');
      for (char& c : digits) c = static_cast<char>('0' + rng() % 10);
      std::uint64_t scale = 1;
      for (std::size_t i = count; i < 9; ++i) scale *= 10;
      const std::string before = n % 2 == 0 ? "\xff\xff\xff\xff\xff\xff\xff\xff" : "12:34:56.";
      for (std::size_t bad = 0; bad <= count; ++bad) {
        std::string fraction = digits;
        if (bad < count) fraction[bad] = static_cast<char>(n % 2 == 0 ? '/' : ':');
        const std::string text = before + fraction;
        auto block = std::make_unique<char[]>(text.size());
        text.copy(block.get(), text.size());
        std::uint64_t mismatch = 0;
        const std::uint32_t nanos =
            read_fraction(block.get() + before.size(), count, &mismatch);
        SCOPED_TRACE(text);
        if (bad < count) {
          ASSERT_NE(mismatch, 0u) << "bad digit " << bad;
        } else {
          ASSERT_EQ(mismatch, 0u);
          ASSERT_EQ(nanos, std::stoull(digits) * scale);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::detail
