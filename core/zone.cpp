// A zone's tables, the offset at an instant, and the meanings of a local time.
#include "core/zone.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/datetime.h"

namespace quorvane {

namespace {

struct LocalType {
  std::int32_t utc_offset_seconds;
  bool is_dst;
  std::uint32_t abbreviation_begin;  // into the zone's text
  std::uint32_t abbreviation_size;
};

constexpr std::size_t align_up(std::size_t n, std::size_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

}  // namespace

// The header of the zone's one allocation; the arrays follow it.
struct Zone::Tables {
  std::atomic<std::uint32_t> references{1};
  // The interval of the last table lookup: relaxed, since any value is only
  // a guess that is checked against the times before use.
  mutable std::atomic<std::uint32_t> remembered{0};
  std::uint32_t transition_count = 0;
  bool has_rule = false;
  std::int32_t min_offset = 0;
  std::int32_t max_offset = 0;
  PosixTz rule;  // its abbreviations point into text
  const std::int64_t* times = nullptr;
  const LocalType* types = nullptr;
  const std::uint8_t* type_of = nullptr;  // per transition
  const char* text = nullptr;

  ZoneOffset offset_of_type(std::uint32_t type) const {
    const LocalType& t = types[type];
    return {t.utc_offset_seconds, t.is_dst, {text + t.abbreviation_begin, t.abbreviation_size}};
  }
  // The offset after transition i, or type 0's before the first (i = 0).
  std::int32_t interval_offset(std::uint32_t interval) const {
    return types[interval == 0 ? 0 : type_of[interval - 1]].utc_offset_seconds;
  }
};

Result<Zone, ZoneError> Zone::from_tzif(std::span<const unsigned char> bytes) {
  const auto read = TzifFile::read(bytes);
  if (!read) return read.error();
  const TzifFile& file = read.value();
  const std::uint32_t n = file.transition_count();
  const std::uint32_t type_count = file.type_count();

  std::size_t text_size = file.footer().size();
  for (std::uint32_t i = 0; i < type_count; ++i) text_size += file.designation(i).size();
  std::size_t size = align_up(sizeof(Tables), alignof(std::int64_t));
  const std::size_t times_at = size;
  size += sizeof(std::int64_t) * n;
  size = align_up(size, alignof(LocalType));
  const std::size_t types_at = size;
  size += sizeof(LocalType) * type_count;
  const std::size_t type_of_at = size;
  size += n;
  const std::size_t text_at = size;
  size += text_size;

  auto* block = static_cast<unsigned char*>(::operator new(size, std::nothrow));
  if (block == nullptr) return ZoneError::OutOfMemory;
  Zone zone;
  zone.tables_ = new (block) Tables;
  Tables& t = *zone.tables_;
  auto* times = reinterpret_cast<std::int64_t*>(block + times_at);
  auto* types = reinterpret_cast<LocalType*>(block + types_at);
  auto* type_of = reinterpret_cast<std::uint8_t*>(block + type_of_at);
  char* text = reinterpret_cast<char*>(block + text_at);

  for (std::uint32_t i = 0; i < n; ++i) {
    times[i] = file.transition_time(i);
    type_of[i] = file.transition_type(i);
  }
  std::size_t text_used = 0;
  t.min_offset = t.max_offset = file.type(0).utc_offset_seconds;
  for (std::uint32_t i = 0; i < type_count; ++i) {
    const TzifType type = file.type(i);
    const std::string_view abbreviation = file.designation(i);
    std::memcpy(text + text_used, abbreviation.data(), abbreviation.size());
    types[i] = {type.utc_offset_seconds, type.is_dst, static_cast<std::uint32_t>(text_used),
                static_cast<std::uint32_t>(abbreviation.size())};
    text_used += abbreviation.size();
    t.min_offset = std::min(t.min_offset, type.utc_offset_seconds);
    t.max_offset = std::max(t.max_offset, type.utc_offset_seconds);
  }
  if (!file.footer().empty()) {
    std::memcpy(text + text_used, file.footer().data(), file.footer().size());
    // It parsed once already, in read().
    t.rule = PosixTz::parse({text + text_used, file.footer().size()}).value();
    t.has_rule = true;
    for (const ZoneOffset o : {t.rule.standard(), t.rule.daylight()}) {
      t.min_offset = std::min(t.min_offset, o.utc_offset_seconds);
      t.max_offset = std::max(t.max_offset, o.utc_offset_seconds);
    }
  }
  t.transition_count = n;
  t.times = times;
  t.types = types;
  t.type_of = type_of;
  t.text = text;
  return zone;
}

Zone::Zone(const Zone& other) : tables_(other.tables_) {
  if (tables_ != nullptr) tables_->references.fetch_add(1, std::memory_order_relaxed);
}

Zone::~Zone() {
  if (tables_ != nullptr && tables_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    tables_->~Tables();
    ::operator delete(static_cast<void*>(tables_));
  }
}

std::span<const std::int64_t> Zone::transition_times() const {
  return {tables_->times, tables_->transition_count};
}

const PosixTz* Zone::rule() const { return tables_->has_rule ? &tables_->rule : nullptr; }

std::uint32_t Zone::interval_of(std::int64_t u) const {
  const Tables& t = *tables_;
  const std::uint32_t n = t.transition_count;
  const std::uint32_t guess = t.remembered.load(std::memory_order_relaxed);
  if (guess <= n && (guess == 0 || t.times[guess - 1] <= u) && (guess == n || u < t.times[guess])) {
    return guess;
  }
  if (n == 0) return 0;
  // Branch-free: the loop runs log2(n) times whatever u is, and each step's
  // choice is a conditional move rather than a jump that random instants
  // would mispredict half the time.
  const std::int64_t* base = t.times;
  std::uint32_t length = n;
  while (length > 1) {
    const std::uint32_t half = length / 2;
    base = base[half] <= u ? base + half : base;
    length -= half;
  }
  const auto interval = static_cast<std::uint32_t>(base - t.times) + (*base <= u);
  t.remembered.store(interval, std::memory_order_relaxed);
  return interval;
}

ZoneOffset Zone::offset_at(std::int64_t unix_seconds) const {
  const Tables& t = *tables_;
  const std::uint32_t interval = interval_of(unix_seconds);
  if (interval == t.transition_count && t.has_rule) return t.rule.offset_at(unix_seconds);
  return t.offset_of_type(interval == 0 ? 0 : t.type_of[interval - 1]);
}

namespace {

// Walks the intervals of constant offset that cover a span of instants, in
// order, and finds those in which the local time has its instant.
class MeaningScan {
 public:
  MeaningScan(std::int64_t local, std::int32_t offset_at_start)
      : local_(local), offset_(offset_at_start) {}

  // The current interval ends at a change at `at`, after which offset_after
  // is in effect.
  void change(std::int64_t at, std::int32_t offset_after) {
    const std::int64_t instant = local_ - offset_;
    if ((open_ || instant >= start_) && instant < at) found(offset_);
    // A gap: read with the old offset the local time falls after the change,
    // with the new one before it.
    if (!gap_seen_ && instant >= at && local_ - offset_after < at) {
      gap_seen_ = true;
      gap_before_ = offset_;
      gap_after_ = offset_after;
    }
    open_ = false;
    start_ = at;
    offset_ = offset_after;
  }

  // The last interval runs past the span, where no instant of the local
  // time can lie.
  LocalMeaning finish() {
    const std::int64_t instant = local_ - offset_;
    if (open_ || instant >= start_) found(offset_);
    if (solutions_ == 0) return {LocalMeaning::Kind::Gap, gap_before_, gap_after_};
    if (solutions_ == 1) return {LocalMeaning::Kind::Unique, first_, first_};
    return {LocalMeaning::Kind::Fold, first_, last_};
  }

 private:
  void found(std::int32_t offset) {
    if (solutions_++ == 0) first_ = offset;
    last_ = offset;
  }

  std::int64_t local_;
  std::int64_t start_ = 0;
  std::int32_t offset_;
  bool open_ = true;  // the first interval's start lies before the span
  bool gap_seen_ = false;
  int solutions_ = 0;
  std::int32_t first_ = 0, last_ = 0;
  std::int32_t gap_before_ = 0, gap_after_ = 0;
};

// Local times are taken within two days of the date-time range, which keeps
// every sum below far from overflow; beyond it the answers are those at its
// ends, as offset_at gives them.
constexpr std::int64_t kLocalMargin = 2 * kSecondsPerDay;

}  // namespace

LocalMeaning Zone::meaning_of_local(std::int64_t local_seconds) const {
  const Tables& t = *tables_;
  const std::int64_t local =
      std::clamp(local_seconds, kMinUnixSeconds - kLocalMargin, kMaxUnixSeconds + kLocalMargin);
  // Every instant the local time can mean lies in [first, last].
  const std::int64_t first = local - t.max_offset;
  const std::int64_t last = local - t.min_offset;
  const std::uint32_t n = t.transition_count;
  std::uint32_t interval = interval_of(first);
  ZoneChange rule_changes[PosixTz::kMaxChangesInSpan];
  if (interval == n && t.has_rule) {
    std::int32_t offset;
    const std::size_t count = t.rule.changes_in(first, last, &offset, rule_changes);
    MeaningScan scan(local, offset);
    for (std::size_t i = 0; i < count; ++i) {
      scan.change(rule_changes[i].unix_seconds, rule_changes[i].offset_after);
    }
    return scan.finish();
  }
  MeaningScan scan(local, t.interval_offset(interval));
  for (; interval < n && t.times[interval] <= last; ++interval) {
    scan.change(t.times[interval], t.interval_offset(interval + 1));
  }
  if (interval == n && t.has_rule && n > 0 && t.times[n - 1] < last) {
    std::int32_t offset;
    const std::size_t count =
        t.rule.changes_in(std::max(first, t.times[n - 1]), last, &offset, rule_changes);
    for (std::size_t i = 0; i < count; ++i) {
      scan.change(rule_changes[i].unix_seconds, rule_changes[i].offset_after);
    }
  }
  return scan.finish();
}

}  // namespace quorvane
