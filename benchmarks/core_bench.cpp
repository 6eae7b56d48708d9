// Micro-benchmarks of the calendar core, with the C++20 standard library's
// calendar conversions and a std::from_chars date parse as baselines measured
// in the same run, and a count of heap allocations for every benchmark.
//
// Built with -DQUORVANE_BUILD_BENCHMARKS=ON (Google Benchmark, Debian's
// libbenchmark-dev); benchmarks/run.sh builds and runs it and puts its table
// into RESULTS.md. Each benchmark times one operation per iteration over a
// table of inputs (cycled, so that neither the branch predictor nor the
// compiler sees a constant), and reports the counter "allocs": the heap
// allocations made by 1000 untimed calls of the same operation, counted by
// this binary's own malloc family. It must be 0 for every core path.
//
// Every benchmark also reports the least of its repetitions ("_min"): other
// work on the machine only ever adds time, so the least is the figure that
// run.sh compares, as module_bench.py does. Besides Google Benchmark's flags
// the binary takes --sizes_out=PATH: the size and alignment of each core
// value as JSON, for the memory table. The last results are in RESULTS.md.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/datetime.h"
#include "core/duration.h"
#include "core/offset.h"
#include "core/parse_format.h"
#include "core/time.h"
#include "core/zone.h"

// ---------------------------------------------------------------------------
// Allocation counting: this binary's malloc family forwards to glibc's and
// counts the calls made while `counting` is set. operator new goes through
// malloc, so it is counted too.

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
volatile bool counting = false;
volatile long allocations = 0;

inline void count_one() {
  if (counting) allocations = allocations + 1;
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) noexcept {
  count_one();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
  count_one();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  count_one();
  return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  count_one();
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  count_one();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  count_one();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

using namespace quorvane;
namespace chrono = std::chrono;

constexpr std::size_t kInputs = 1024;  // a power of two: the index wraps with a mask

/// Allocations made by 1000 calls of f, run untimed before the timing.
template <class F>
long allocations_of(F&& f) {
  allocations = 0;
  counting = true;
  for (int i = 0; i < 1000; ++i) f(i);
  counting = false;
  return allocations;
}

template <class F>
void run(benchmark::State& state, F&& f) {
  const long allocs = allocations_of(f);
  std::size_t i = 0;
  for (auto _ : state) {
    f(i);
    ++i;
  }
  state.counters["allocs"] = static_cast<double>(allocs);
}

double least(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

/// Where keep() stores results.
alignas(16) unsigned char kept[64];

/// Keeps a result from being optimised away the way the binding uses one: the
/// value (or the error) is copied into memory, as into a new object. Handing
/// the whole result to DoNotOptimize instead would have it loaded into
/// registers in one piece right after the narrower stores that built it,
/// and the benchmark would time that stall rather than the operation.
template <class T, class E>
void keep(const Result<T, E>& result) {
  if (result.ok()) {
    new (kept) T(result.value());
  } else {
    new (kept) E(result.error());
  }
  benchmark::DoNotOptimize(kept);
}

/// The same for the baseline parse's optional result.
template <class T>
void keep(const std::optional<T>& result) {
  if (result.has_value()) new (kept) T(*result);
  kept[sizeof(T)] = result.has_value();
  benchmark::DoNotOptimize(kept);
}

// Registers a benchmark with the "min" statistic over its repetitions.
#define QUORVANE_BENCHMARK(function) BENCHMARK(function)->ComputeStatistics("min", least)

/// Day counts of dates spread over 1900 to 2100, the typical span.
const std::array<std::int64_t, kInputs>& typical_days() {
  static const auto table = [] {
    std::array<std::int64_t, kInputs> t{};
    std::uint64_t x = 88172645463325252ULL;
    for (auto& d : t) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      d = -25567 + static_cast<std::int64_t>(x % 73049);  // 1900-01-01 + [0, 200 years)
    }
    return t;
  }();
  return table;
}

const std::vector<Date>& typical_dates() {
  static const auto table = [] {
    std::vector<Date> t;
    for (const std::int64_t days : typical_days()) {
      t.push_back(Date::from_days_since_unix_epoch(days).value());
    }
    return t;
  }();
  return table;
}

const std::array<chrono::year_month_day, kInputs>& typical_ymds() {
  static const auto table = [] {
    std::array<chrono::year_month_day, kInputs> t{};
    for (std::size_t i = 0; i < kInputs; ++i) {
      t[i] = chrono::year_month_day{chrono::sys_days{chrono::days{typical_days()[i]}}};
    }
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------
// Day counts and dates

void BM_DaysToDate(benchmark::State& state) {
  const auto& in = typical_days();
  run(state, [&](std::size_t i) {
    keep(Date::from_days_since_unix_epoch(in[i & (kInputs - 1)]));
  });
}
QUORVANE_BENCHMARK(BM_DaysToDate);

void BM_StdDaysToYearMonthDay(benchmark::State& state) {
  const auto& in = typical_days();
  run(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(
        chrono::year_month_day{chrono::sys_days{chrono::days{in[i & (kInputs - 1)]}}});
  });
}
QUORVANE_BENCHMARK(BM_StdDaysToYearMonthDay);

void BM_DateToDays(benchmark::State& state) {
  const auto& in = typical_dates();
  run(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(days_since_unix_epoch(in[i & (kInputs - 1)]));
  });
}
QUORVANE_BENCHMARK(BM_DateToDays);

void BM_StdYearMonthDayToDays(benchmark::State& state) {
  const auto& in = typical_ymds();
  run(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(chrono::sys_days{in[i & (kInputs - 1)]}.time_since_epoch().count());
  });
}
QUORVANE_BENCHMARK(BM_StdYearMonthDayToDays);

void BM_AddDays(benchmark::State& state) {
  const auto& in = typical_dates();
  const std::int64_t steps[4] = {1, 30, -365, 10000};
  run(state, [&](std::size_t i) {
    keep(add_days(in[i & (kInputs - 1)], steps[i & 3]));
  });
}
QUORVANE_BENCHMARK(BM_AddDays);

void BM_StdAddDays(benchmark::State& state) {
  const auto& in = typical_ymds();
  const int steps[4] = {1, 30, -365, 10000};
  run(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(chrono::year_month_day{chrono::sys_days{in[i & (kInputs - 1)]} +
                                                    chrono::days{steps[i & 3]}});
  });
}
QUORVANE_BENCHMARK(BM_StdAddDays);

void BM_Weekday(benchmark::State& state) {
  const auto& in = typical_dates();
  run(state, [&](std::size_t i) { benchmark::DoNotOptimize(weekday(in[i & (kInputs - 1)])); });
}
QUORVANE_BENCHMARK(BM_Weekday);

void BM_StdWeekday(benchmark::State& state) {
  const auto& in = typical_ymds();
  run(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(chrono::weekday{chrono::sys_days{in[i & (kInputs - 1)]}});
  });
}
QUORVANE_BENCHMARK(BM_StdWeekday);

// ---------------------------------------------------------------------------
// Parsers and printers, each on a typical and on the longest canonical input

/// Texts made from typical values by a printer, so that the parser sees many.
template <class T, class Make>
std::vector<std::string> printed_texts(Make make) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kInputs; ++i) {
    TextSink sink;
    const T value = make(i);
    if constexpr (std::is_same_v<T, OffsetDateTime>) {
      (void)print(value, sink);
    } else {
      print(value, sink);
    }
    texts.emplace_back(sink.view());
  }
  return texts;
}

Time typical_time(std::size_t i) {
  const std::uint32_t s = static_cast<std::uint32_t>(typical_days()[i] * 7919 % 86400 + 86400) % 86400;
  return Time::create(static_cast<std::uint8_t>(s / 3600), static_cast<std::uint8_t>(s / 60 % 60),
                      static_cast<std::uint8_t>(s % 60), 0)
      .value();
}

DateTime typical_datetime(std::size_t i) {
  return DateTime::create(typical_dates()[i], typical_time(i));
}

OffsetDateTime typical_offset_datetime(std::size_t i) {
  constexpr std::int32_t kOffsets[4] = {19800, -18000, 3600, 0};
  return OffsetDateTime::from_utc(typical_datetime(i),
                                  UtcOffset::from_seconds(kOffsets[i & 3]).value());
}

const std::vector<std::string>& date_texts() {
  static const auto t = printed_texts<Date>([](std::size_t i) { return typical_dates()[i]; });
  return t;
}

template <class Parse>
void parse_each(benchmark::State& state, const std::vector<std::string>& texts, Parse parse) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  run(state, [&](std::size_t i) { keep(parse(views[i & (kInputs - 1)])); });
}

template <class Parse>
void parse_one(benchmark::State& state, std::string_view text, Parse parse) {
  run(state, [&](std::size_t) {
    std::string_view t = text;
    benchmark::DoNotOptimize(t);
    keep(parse(t));
  });
}

void BM_ParseDate(benchmark::State& state) {
  parse_each(state, date_texts(), [](std::string_view t) { return Date::parse(t); });
}
QUORVANE_BENCHMARK(BM_ParseDate);

/// The baseline: "YYYY-MM-DD" read with std::from_chars and checked by
/// std::chrono::year_month_day::ok().
std::optional<chrono::year_month_day> from_chars_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0, d = 0;
  const char* p = t.data();
  if (std::from_chars(p, p + 4, y).ptr != p + 4) return std::nullopt;
  if (std::from_chars(p + 5, p + 7, m).ptr != p + 7) return std::nullopt;
  if (std::from_chars(p + 8, p + 10, d).ptr != p + 10) return std::nullopt;
  const chrono::year_month_day ymd{chrono::year{y}, chrono::month{m}, chrono::day{d}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

void BM_StdFromCharsDate(benchmark::State& state) {
  parse_each(state, date_texts(), from_chars_date);
}
QUORVANE_BENCHMARK(BM_StdFromCharsDate);

void BM_ParseDateLongest(benchmark::State& state) {
  parse_one(state, "-2147483648-12-31", [](std::string_view t) { return Date::parse(t); });
}
QUORVANE_BENCHMARK(BM_ParseDateLongest);

void BM_ParseTime(benchmark::State& state) {
  static const auto texts = printed_texts<Time>(typical_time);
  parse_each(state, texts, [](std::string_view t) { return Time::parse(t); });
}
QUORVANE_BENCHMARK(BM_ParseTime);

void BM_ParseTimeLongest(benchmark::State& state) {
  parse_one(state, "23:59:59.999999999", [](std::string_view t) { return Time::parse(t); });
}
QUORVANE_BENCHMARK(BM_ParseTimeLongest);

void BM_ParseDateTime(benchmark::State& state) {
  static const auto texts = printed_texts<DateTime>(typical_datetime);
  parse_each(state, texts, [](std::string_view t) { return DateTime::parse(t); });
}
QUORVANE_BENCHMARK(BM_ParseDateTime);

void BM_ParseDateTimeLongest(benchmark::State& state) {
  parse_one(state, "-2147483648-12-31T23:59:59.999999999Z",
            [](std::string_view t) { return DateTime::parse(t); });
}
QUORVANE_BENCHMARK(BM_ParseDateTimeLongest);

void BM_ParseOffsetDateTime(benchmark::State& state) {
  static const auto texts = printed_texts<OffsetDateTime>(typical_offset_datetime);
  parse_each(state, texts, [](std::string_view t) { return OffsetDateTime::parse(t); });
}
QUORVANE_BENCHMARK(BM_ParseOffsetDateTime);

void BM_ParseOffsetDateTimeLongest(benchmark::State& state) {
  parse_one(state, "-2147483648-12-31T23:59:59.999999999+23:59",
            [](std::string_view t) { return OffsetDateTime::parse(t); });
}
QUORVANE_BENCHMARK(BM_ParseOffsetDateTimeLongest);

// The texts of the module benchmark's parse_format rows, read through their
// patterns.
void parse_format_one(benchmark::State& state, std::string_view text, std::string_view pattern,
                      PatternTarget target) {
  run(state, [&](std::size_t) {
    std::string_view t = text;
    benchmark::DoNotOptimize(t);
    ParsedFields out;
    const bool ok = !parse_format(t, pattern, target, &out).has_value();
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out);
  });
}

void BM_ParseFormatDate(benchmark::State& state) {
  parse_format_one(state, "2024-01-15", "%Y-%m-%d", PatternTarget::Date);
}
QUORVANE_BENCHMARK(BM_ParseFormatDate);

void BM_ParseFormatTime(benchmark::State& state) {
  parse_format_one(state, "12:30:45.123456", "%H:%M:%S.%f", PatternTarget::Time);
}
QUORVANE_BENCHMARK(BM_ParseFormatTime);

void BM_ParseFormatDateTime(benchmark::State& state) {
  parse_format_one(state, "15/Jan/2024:12:30:45 -0700", "%d/%b/%Y:%H:%M:%S %z",
                   PatternTarget::DateTime);
}
QUORVANE_BENCHMARK(BM_ParseFormatDateTime);

void BM_ParseFormatOffsetDateTime(benchmark::State& state) {
  parse_format_one(state, "Sun, 10 Mar 2024 14:30:00 +0530", "%a, %d %b %Y %H:%M:%S %z",
                   PatternTarget::OffsetDateTime);
}
QUORVANE_BENCHMARK(BM_ParseFormatOffsetDateTime);

template <class T, class Print>
void print_each(benchmark::State& state, const T* values, std::size_t count, Print print_value) {
  run(state, [&](std::size_t i) {
    TextSink sink;
    print_value(values[i % count], sink);
    benchmark::DoNotOptimize(sink);
  });
}

template <class T, class Make>
std::vector<T> values_of(Make make) {
  std::vector<T> v;
  for (std::size_t i = 0; i < kInputs; ++i) v.push_back(make(i));
  return v;
}

constexpr auto kPrint = [](const auto& value, TextSink& sink) { print(value, sink); };
constexpr auto kPrintOffsetDateTime = [](const OffsetDateTime& value, TextSink& sink) {
  benchmark::DoNotOptimize(print(value, sink));
};

void BM_PrintDate(benchmark::State& state) {
  print_each(state, typical_dates().data(), kInputs, kPrint);
}
QUORVANE_BENCHMARK(BM_PrintDate);

void BM_PrintDateLongest(benchmark::State& state) {
  const Date d = Date::create(-2147483648, 12, 31).value();
  print_each(state, &d, 1, kPrint);
}
QUORVANE_BENCHMARK(BM_PrintDateLongest);

void BM_PrintTime(benchmark::State& state) {
  static const auto v = values_of<Time>(typical_time);
  print_each(state, v.data(), v.size(), kPrint);
}
QUORVANE_BENCHMARK(BM_PrintTime);

void BM_PrintTimeLongest(benchmark::State& state) {
  const Time t = Time::create(23, 59, 59, 999'999'999).value();
  print_each(state, &t, 1, kPrint);
}
QUORVANE_BENCHMARK(BM_PrintTimeLongest);

void BM_PrintDateTime(benchmark::State& state) {
  static const auto v = values_of<DateTime>(typical_datetime);
  print_each(state, v.data(), v.size(), kPrint);
}
QUORVANE_BENCHMARK(BM_PrintDateTime);

void BM_PrintDateTimeLongest(benchmark::State& state) {
  const DateTime dt = DateTime::create(Date::create(-2147483648, 12, 31).value(),
                                       Time::create(23, 59, 59, 999'999'999).value());
  print_each(state, &dt, 1, kPrint);
}
QUORVANE_BENCHMARK(BM_PrintDateTimeLongest);

void BM_PrintUtcOffset(benchmark::State& state) {
  const UtcOffset offsets[4] = {UtcOffset::from_seconds(19800).value(),
                                UtcOffset::from_seconds(-18000).value(),
                                UtcOffset::from_seconds(3600).value(),
                                UtcOffset::from_seconds(-86400).value()};
  print_each(state, offsets, 4, kPrint);
}
QUORVANE_BENCHMARK(BM_PrintUtcOffset);

void BM_PrintOffsetDateTime(benchmark::State& state) {
  static const auto v = values_of<OffsetDateTime>(typical_offset_datetime);
  print_each(state, v.data(), v.size(), kPrintOffsetDateTime);
}
QUORVANE_BENCHMARK(BM_PrintOffsetDateTime);

void BM_PrintOffsetDateTimeLongest(benchmark::State& state) {
  const OffsetDateTime odt =
      OffsetDateTime::parse("-2147483648-12-31T23:59:59.999999999+23:59").value();
  print_each(state, &odt, 1, kPrintOffsetDateTime);
}
QUORVANE_BENCHMARK(BM_PrintOffsetDateTimeLongest);

// ---------------------------------------------------------------------------
// Unix time, durations and the RFC 3339 round trip

void BM_FromUnixTimestamp(benchmark::State& state) {
  const auto& days = typical_days();
  run(state, [&](std::size_t i) {
    const std::int64_t secs = days[i & (kInputs - 1)] * 86400 + static_cast<std::int64_t>(i % 86400);
    keep(DateTime::from_unix_timestamp(secs, 123456789));
  });
}
QUORVANE_BENCHMARK(BM_FromUnixTimestamp);

void BM_UnixTimestampNanos(benchmark::State& state) {
  static const auto v = values_of<DateTime>(typical_datetime);
  run(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(unix_timestamp_nanos(v[i & (kInputs - 1)]));
  });
}
QUORVANE_BENCHMARK(BM_UnixTimestampNanos);

void BM_AddDuration(benchmark::State& state) {
  static const auto v = values_of<DateTime>(typical_datetime);
  const Duration steps[4] = {Duration::seconds(5400), Duration::nanoseconds(-1),
                             Duration::seconds(86400 * 400), Duration::milliseconds(250)};
  run(state, [&](std::size_t i) {
    keep(add_duration(v[i & (kInputs - 1)], steps[i & 3]));
  });
}
QUORVANE_BENCHMARK(BM_AddDuration);

void BM_AddDurationOffsetDateTime(benchmark::State& state) {
  static const auto v = values_of<OffsetDateTime>(typical_offset_datetime);
  const Duration steps[4] = {Duration::seconds(5400), Duration::nanoseconds(-1),
                             Duration::seconds(86400 * 400), Duration::milliseconds(250)};
  run(state, [&](std::size_t i) {
    keep(add_duration(v[i & (kInputs - 1)], steps[i & 3]));
  });
}
QUORVANE_BENCHMARK(BM_AddDurationOffsetDateTime);

void BM_Rfc3339RoundTrip(benchmark::State& state) {
  static const auto texts = printed_texts<OffsetDateTime>(typical_offset_datetime);
  std::vector<std::string_view> views(texts.begin(), texts.end());
  run(state, [&](std::size_t i) {
    const auto parsed = OffsetDateTime::parse(views[i & (kInputs - 1)]);
    TextSink sink;
    benchmark::DoNotOptimize(print(parsed.value(), sink));
    benchmark::DoNotOptimize(sink);
  });
}
QUORVANE_BENCHMARK(BM_Rfc3339RoundTrip);

// ---------------------------------------------------------------------------
// Zones: 20 of the system's zone files, each input an instant (or a local
// time) of 1900 to 2100 in the next zone of the list. The baseline is the
// search alone: std::upper_bound over the same zone's transition times.

constexpr const char* kBenchZones[20] = {
    "Europe/Paris",     "America/New_York", "Asia/Tokyo",          "Australia/Sydney",
    "America/Sao_Paulo", "Europe/London",   "Asia/Kolkata",        "America/Los_Angeles",
    "Africa/Cairo",     "Europe/Moscow",    "Asia/Shanghai",       "America/Chicago",
    "Pacific/Auckland", "Asia/Tehran",      "Europe/Berlin",       "America/Mexico_City",
    "Africa/Johannesburg", "Asia/Singapore", "America/Santiago",   "Europe/Dublin"};

/// The 20 zones, or none when the machine has no zone data.
const std::vector<Zone>& bench_zones() {
  static const auto zones = [] {
    std::vector<Zone> z;
    for (const char* key : kBenchZones) {
      std::ifstream in(std::string("/usr/share/zoneinfo/") + key, std::ios::binary);
      const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
      auto loaded = Zone::from_tzif(bytes);
      if (!loaded) return std::vector<Zone>{};
      z.push_back(loaded.value());
    }
    return z;
  }();
  return zones;
}

/// Seconds of 1900 to 2100: instants, or local times.
const std::array<std::int64_t, kInputs>& typical_seconds() {
  static const auto table = [] {
    std::array<std::int64_t, kInputs> t{};
    for (std::size_t i = 0; i < kInputs; ++i) {
      t[i] = typical_days()[i] * 86400 + static_cast<std::int64_t>(i * 7919 % 86400);
    }
    return t;
  }();
  return table;
}

void BM_ZoneOffsetAt(benchmark::State& state) {
  const auto& zones = bench_zones();
  if (zones.empty()) return state.SkipWithError("no zone data");
  const auto& in = typical_seconds();
  run(state, [&](std::size_t i) {
    const ZoneOffset o = zones[i % 20].offset_at(in[i & (kInputs - 1)]);
    benchmark::DoNotOptimize(o.utc_offset_seconds);
  });
}
QUORVANE_BENCHMARK(BM_ZoneOffsetAt);

void BM_ZoneLocalToInstant(benchmark::State& state) {
  const auto& zones = bench_zones();
  if (zones.empty()) return state.SkipWithError("no zone data");
  const auto& in = typical_seconds();
  run(state, [&](std::size_t i) {
    // The instant the usual choice gives: the earlier of a fold, the later
    // reading of a gap, which are both local - offset_before.
    const std::int64_t local = in[i & (kInputs - 1)];
    benchmark::DoNotOptimize(local - zones[i % 20].meaning_of_local(local).offset_before);
  });
}
QUORVANE_BENCHMARK(BM_ZoneLocalToInstant);

void BM_StdUpperBoundTransitions(benchmark::State& state) {
  const auto& zones = bench_zones();
  if (zones.empty()) return state.SkipWithError("no zone data");
  const auto& in = typical_seconds();
  run(state, [&](std::size_t i) {
    const auto times = zones[i % 20].transition_times();
    benchmark::DoNotOptimize(std::upper_bound(times.begin(), times.end(), in[i & (kInputs - 1)]));
  });
}
QUORVANE_BENCHMARK(BM_StdUpperBoundTransitions);

// ---------------------------------------------------------------------------

bool write_sizes(const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  std::fprintf(f, "{\n");
  auto entry = [&](const char* name, std::size_t size, std::size_t align, bool last = false) {
    std::fprintf(f, "  \"%s\": {\"size\": %zu, \"align\": %zu}%s\n", name, size, align,
                 last ? "" : ",");
  };
  entry("Weekday", sizeof(Weekday), alignof(Weekday));
  entry("Date", sizeof(Date), alignof(Date));
  entry("Time", sizeof(Time), alignof(Time));
  entry("Duration", sizeof(Duration), alignof(Duration));
  entry("DateTime", sizeof(DateTime), alignof(DateTime));
  entry("UtcOffset", sizeof(UtcOffset), alignof(UtcOffset));
  entry("OffsetDateTime", sizeof(OffsetDateTime), alignof(OffsetDateTime), true);
  std::fprintf(f, "}\n");
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes --sizes_out=PATH out of the arguments before Google Benchmark reads them.
  constexpr std::string_view kSizesFlag = "--sizes_out=";
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kSizesFlag)) {
      const std::string path(arg.substr(kSizesFlag.size()));
      if (!write_sizes(path.c_str())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  // The counter must see an allocation, or its zeros would mean nothing.
  const long probe = allocations_of([](int) {
    int* p = new int(1);
    benchmark::DoNotOptimize(p);
    delete p;
  });
  if (probe != 1000) {
    std::fprintf(stderr, "the allocation counter saw %ld of 1000 allocations\n", probe);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
