// Readable 128-bit integers in test failure messages.
//
// GoogleTest finds a user PrintTo by argument-dependent lookup, which a
// fundamental type like __int128 does not have; left alone, it would convert
// the value to long long and print a truncated number. PrintTo is therefore
// also wired in through a specialisation of GoogleTest's printer.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/common.h"

namespace quorvane {

inline std::string to_string(i128 value) {
  TextSink sink;
  sink.put_decimal(value);
  return std::string(sink.view());
}

inline void PrintTo(i128 value, std::ostream* os) { *os << to_string(value); }

}  // namespace quorvane

namespace testing::internal {

template <>
class UniversalPrinter<quorvane::i128> {
 public:
  static void Print(quorvane::i128 value, std::ostream* os) { quorvane::PrintTo(value, os); }
};

}  // namespace testing::internal
