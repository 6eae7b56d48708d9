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

// The rule's changes are written into the table up to the end of 2100, from
// a last transition no earlier than 1800: instants of those years then take
// one table lookup, where the rule would compute the changes of their year.
constexpr std::int64_t kExtendFrom = -5364662400;  // 1800-01-01T00:00:00Z
constexpr std::int64_t kExtendTo = 4133980800;     // 2101-01-01T00:00:00Z

// The table is indexed in buckets of 2^24 seconds (194 days), which hold no
// more than two changes of any zone that changes twice a year, over the
// last 2^35 seconds (1088 years) of its transitions.
constexpr int kBucketShift = 24;
constexpr std::int64_t kIndexSpan = std::int64_t{1} << 35;

}  // namespace

// The header of the zone's one allocation; the arrays follow it.
struct Zone::Tables {
  std::atomic<std::uint32_t> references{1};
  std::size_t size = 0;  // of the whole allocation
  std::uint32_t file_transition_count = 0;
  // The file's transitions and then the rule's up to kExtendTo.
  std::uint32_t transition_count = 0;
  bool has_rule = false;
  std::int32_t min_offset = 0;
  std::int32_t max_offset = 0;
  // Instants from the last transition on are the rule's (or the last type's).
  std::int64_t table_end = INT64_MIN;
  std::int64_t index_start = INT64_MAX;
  PosixTz rule;  // its abbreviations point into text
  const std::int64_t* times = nullptr;  // one INT64_MAX more, which ends every search
  const LocalType* types = nullptr;
  const std::uint8_t* type_of = nullptr;  // per transition
  const std::uint32_t* buckets = nullptr;  // transitions before each bucket's start, and n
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
  const std::uint32_t file_n = file.transition_count();
  const std::uint32_t file_types = file.type_count();
  const std::string_view footer = file.footer();

  // The rule's changes that extend the table, counted before the one
  // allocation. Without daylight time, or with a saving of zero (where only
  // the names change), the rule stays the faster way.
  std::uint32_t added = 0;
  std::int64_t extended_end = file_n == 0 ? INT64_MIN : file.transition_time(file_n - 1);
  const PosixTz file_rule = footer.empty() ? PosixTz() : PosixTz::parse(footer).value();
  bool extend = file_rule.has_dst() &&
                file_rule.standard().utc_offset_seconds !=
                    file_rule.daylight().utc_offset_seconds &&
                file_n > 0 && extended_end >= kExtendFrom && extended_end < kExtendTo;
  // The type of each of the rule's two offsets: the file's own when it has
  // one alike in all three parts, else a new one, while 8-bit indices reach.
  std::uint32_t rule_types[2] = {0, 0};
  std::uint32_t new_types = 0;
  for (int dst = 0; dst < 2 && extend; ++dst) {
    const ZoneOffset o = dst ? file_rule.daylight() : file_rule.standard();
    std::uint32_t k = 0;
    while (k < file_types && !(ZoneOffset{file.type(k).utc_offset_seconds, file.type(k).is_dst,
                                          file.designation(k)} == o)) {
      ++k;
    }
    if (k == file_types) k = file_types + new_types++;
    rule_types[dst] = k;
    extend = k <= UINT8_MAX;
  }
  if (extend) {
    file_rule.for_each_change(extended_end, kExtendTo, [&](const ZoneChange& c) {
      ++added;
      extended_end = c.unix_seconds;
    });
  }
  const std::uint32_t n = file_n + added;
  std::int64_t index_start = INT64_MAX;
  std::size_t bucket_count = 0;
  if (n >= 2) {
    // Unsigned: the span of a made-up file may exceed the int64 range.
    const std::int64_t first = file.transition_time(0);
    const std::uint64_t span =
        static_cast<std::uint64_t>(extended_end) - static_cast<std::uint64_t>(first);
    const bool long_span = span > static_cast<std::uint64_t>(kIndexSpan);
    index_start = long_span ? extended_end - kIndexSpan : first;
    bucket_count = static_cast<std::size_t>((extended_end - 1 - index_start) >> kBucketShift) + 2;
  }

  std::size_t text_size = footer.size();
  for (std::uint32_t i = 0; i < file_types; ++i) text_size += file.designation(i).size();
  std::size_t size = align_up(sizeof(Tables), alignof(std::int64_t));
  const std::size_t times_at = size;
  size += sizeof(std::int64_t) * (std::size_t{n} + 1);
  const std::size_t types_at = size;
  size += sizeof(LocalType) * (std::size_t{file_types} + new_types);
  const std::size_t buckets_at = size;
  size += sizeof(std::uint32_t) * bucket_count;
  const std::size_t type_of_at = size;
  size += n;
  const std::size_t text_at = size;
  size += text_size;

  auto* block = static_cast<unsigned char*>(::operator new(size, std::nothrow));
  if (block == nullptr) return ZoneError::OutOfMemory;
  Zone zone;
  zone.tables_ = new (block) Tables;
  Tables& t = *zone.tables_;
  t.size = size;
  auto* times = reinterpret_cast<std::int64_t*>(block + times_at);
  auto* types = reinterpret_cast<LocalType*>(block + types_at);
  auto* buckets = reinterpret_cast<std::uint32_t*>(block + buckets_at);
  auto* type_of = reinterpret_cast<std::uint8_t*>(block + type_of_at);
  char* text = reinterpret_cast<char*>(block + text_at);

  for (std::uint32_t i = 0; i < file_n; ++i) {
    times[i] = file.transition_time(i);
    type_of[i] = file.transition_type(i);
  }
  times[n] = INT64_MAX;
  t.types = types;
  t.text = text;
  std::size_t text_used = 0;
  t.min_offset = t.max_offset = file.type(0).utc_offset_seconds;
  for (std::uint32_t k = 0; k < file_types; ++k) {
    const TzifType type = file.type(k);
    const std::string_view abbreviation = file.designation(k);
    std::memcpy(text + text_used, abbreviation.data(), abbreviation.size());
    types[k] = {type.utc_offset_seconds, type.is_dst, static_cast<std::uint32_t>(text_used),
                static_cast<std::uint32_t>(abbreviation.size())};
    text_used += abbreviation.size();
    t.min_offset = std::min(t.min_offset, type.utc_offset_seconds);
    t.max_offset = std::max(t.max_offset, type.utc_offset_seconds);
  }
  if (!footer.empty()) {
    std::memcpy(text + text_used, footer.data(), footer.size());
    // It parsed once already, in read().
    t.rule = PosixTz::parse({text + text_used, footer.size()}).value();
    t.has_rule = true;
    for (const ZoneOffset o : {t.rule.standard(), t.rule.daylight()}) {
      t.min_offset = std::min(t.min_offset, o.utc_offset_seconds);
      t.max_offset = std::max(t.max_offset, o.utc_offset_seconds);
    }
  }
  if (extend) {
    for (int dst = 0; dst < 2; ++dst) {
      if (rule_types[dst] < file_types) continue;
      const ZoneOffset o = dst ? t.rule.daylight() : t.rule.standard();
      types[rule_types[dst]] = {o.utc_offset_seconds, o.is_dst,
                                static_cast<std::uint32_t>(o.abbreviation.data() - text),
                                static_cast<std::uint32_t>(o.abbreviation.size())};
    }
    std::uint32_t i = file_n;
    const std::int32_t dst_offset = t.rule.daylight().utc_offset_seconds;
    t.rule.for_each_change(times[file_n - 1], kExtendTo, [&](const ZoneChange& c) {
      times[i] = c.unix_seconds;
      type_of[i++] = static_cast<std::uint8_t>(rule_types[c.offset_after == dst_offset]);
    });
  }
  t.file_transition_count = file_n;
  t.transition_count = n;
  t.table_end = n == 0 ? INT64_MIN : times[n - 1];
  t.index_start = index_start;
  for (std::size_t b = 0, i = 0; b + 1 < bucket_count; ++b) {
    const std::int64_t bucket_start = index_start + (static_cast<std::int64_t>(b) << kBucketShift);
    while (i < n && times[i] < bucket_start) ++i;
    buckets[b] = static_cast<std::uint32_t>(i);
  }
  if (bucket_count > 0) buckets[bucket_count - 1] = n;
  t.times = times;
  t.type_of = type_of;
  t.buckets = buckets;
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

std::size_t Zone::table_bytes() const { return tables_->size; }

std::span<const std::int64_t> Zone::transition_times() const {
  return {tables_->times, tables_->file_transition_count};
}

const PosixTz* Zone::rule() const { return tables_->has_rule ? &tables_->rule : nullptr; }

std::uint32_t Zone::interval_of(std::int64_t u) const {
  const Tables& t = *tables_;
  const std::int64_t* times = t.times;
  std::uint32_t begin = 0, end = t.transition_count;
  if (u >= t.table_end) return end;
  if (u >= t.index_start) {
    // The bucket's first transition and the one after it, compared with no
    // branch; only a bucket of more changes takes the search below.
    const auto b =
        static_cast<std::size_t>(static_cast<std::uint64_t>(u - t.index_start) >> kBucketShift);
    const std::uint32_t first = t.buckets[b];
    const std::uint32_t i = first + (times[first] <= u) + (times[first + 1] <= u);
    if (times[i] > u) return i;
    begin = i;
    end = t.buckets[b + 1];
  }
  // Branch-free: the loop runs log2(end - begin) times whatever u is, and
  // each step's choice is a conditional move rather than a jump that random
  // instants would mispredict half the time. times[end] > u, or end is n.
  const std::int64_t* base = times + begin;
  std::uint32_t length = end - begin + 1;
  while (length > 1) {
    const std::uint32_t half = length / 2;
    base = base[half - 1] <= u ? base + half : base;
    length -= half;
  }
  return static_cast<std::uint32_t>(base - times);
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
