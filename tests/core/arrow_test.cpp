// Arrow text arrays read item by item, the checks that refuse malformed
// arrays, and the passes that make the module's timestamp and date arrays.
#include "core/arrow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::arrow {
namespace {

// Hand-built arrays and schemas go through open_texts or open_counts, and what those return is
// read with read_item, parse_texts, count and null and compared with values known in advance.
// offsets_array and view_array lay the same Items out in the text layouts inside a Built, whose
// array points into its own vectors, so a Built has to outlive whatever was opened from it. Tests
// then change the offset, a count, a buffer or a format to reach one check at a time. The last
// test covers the output side, from 64-bit counts to a bitmap and 32-bit days. The no_release
// callbacks free nothing, and exist because a null release marks a struct as already released.
void no_release(Schema*) {}
void no_release(Array*) {}

// The format string picks the layout: "u" is text with 32-bit offsets, "U" text with 64-bit
// offsets, and "vu" text views of 16 bytes each.
const Schema kUtf8{"u", nullptr, nullptr, 0, 0, nullptr, nullptr, no_release, nullptr};
const Schema kLargeUtf8{"U", nullptr, nullptr, 0, 0, nullptr, nullptr, no_release, nullptr};
const Schema kView{"vu", nullptr, nullptr, 0, 0, nullptr, nullptr, no_release, nullptr};

// An array and the buffers it points into. nullopt items are null.
struct Built {
  // One bit per item, least significant bit first; a set bit means the item is present.
  std::vector<std::uint8_t> validity;
  // Both offset vectors are filled by offsets_array, but only the one matching the layout is put
  // in buffers.
  std::vector<std::int32_t> offsets32;
  std::vector<std::int64_t> offsets64;
  std::string characters;
  std::vector<char> views;
  std::vector<std::string> data;
  // The byte length of each string in data, which the view layout passes as its last buffer.
  std::vector<std::int64_t> sizes;
  // array.buffers points at this vector's storage, so it must not be resized once array is set.
  std::vector<const void*> buffers;
  Array array{};

  // A copy's array would still point into the original's vectors, so copying is ruled out.
  Built(const Built&) = delete;
  Built() = default;
};

using Items = std::vector<std::optional<std::string>>;

void fill_validity_bits(Built& b, const Items& items) {
  // Rounds up to whole bytes: 9 items take (9 + 7) / 8 = 2 bytes, and item 8 is bit 0 of the
  // second.
  b.validity.assign((items.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i]) b.validity[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
}

std::int64_t nulls(const Items& items) {
  std::int64_t n = 0;
  // !item is true for a nullopt, so each null adds one; an empty string is an item and adds
  // nothing.
  for (const auto& item : items) n += !item;
  return n;
}

void offsets_array(Built& b, const Items& items, bool large) {
  fill_validity_bits(b, items);
  // There is one more offset than there are items: item i spans offsets i to i + 1.
  b.offsets32 = {0};
  b.offsets64 = {0};
  for (const auto& item : items) {
    // A null adds no characters and so repeats the offset before it. kItems starts 0, 20, 20, 20,
    // 25: a 20-byte text, a null, an empty text and "short". Only the bitmap tells the null from
    // the empty text.
    if (item) b.characters += *item;
    b.offsets32.push_back(static_cast<std::int32_t>(b.characters.size()));
    b.offsets64.push_back(static_cast<std::int64_t>(b.characters.size()));
  }
  // The pointers are taken only now that the vectors and the string have stopped growing, since
  // growth can move their storage.
  b.buffers = {b.validity.data(),
               large ? static_cast<const void*>(b.offsets64.data()) : b.offsets32.data(),
               b.characters.data()};
  // In order: length, null count, offset 0, three buffers and no children.
  b.array = {static_cast<std::int64_t>(items.size()), nulls(items), 0, 3, 0,
             b.buffers.data(), nullptr, nullptr, no_release, nullptr};
}

// Texts longer than 12 bytes go to the data buffer of their index modulo 2.
void view_array(Built& b, const Items& items) {
  fill_validity_bits(b, items);
  b.data.assign(2, std::string());
  // Each view is 16 bytes. A null's view is left all zero, as the loop skips it.
  b.views.assign(items.size() * 16, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) continue;
    const std::string& text = *items[i];
    char* view = b.views.data() + i * 16;
    const auto size = static_cast<std::int32_t>(text.size());
    std::memcpy(view, &size, 4);
    // Up to 12 bytes fit in the view itself, right after the 4-byte size, and need no data buffer.
    if (text.size() <= 12) {
      std::memcpy(view + 4, text.data(), text.size());
      continue;
    }
    const auto buffer = static_cast<std::int32_t>(i % 2);
    // The start is the buffer's length before the text is appended. In kItems the long texts are
    // items 0, 4 and 6, of 20, 22 and 13 bytes, so they start at 0, 20 and 42 of buffer 0.
    const auto start = static_cast<std::int32_t>(b.data[i % 2].size());
    b.data[i % 2] += text;
    // A long view holds the size, the text's first 4 bytes, the buffer index and the start, at
    // bytes 0, 4, 8 and 12.
    std::memcpy(view + 4, text.data(), 4);
    std::memcpy(view + 8, &buffer, 4);
    std::memcpy(view + 12, &start, 4);
  }
  b.sizes = {static_cast<std::int64_t>(b.data[0].size()),
             static_cast<std::int64_t>(b.data[1].size())};
  // Five buffers: validity, views, the two data buffers, and last the data buffers' lengths,
  // without which a reader could not bound a view.
  b.buffers = {b.validity.data(), b.views.data(), b.data[0].data(), b.data[1].data(),
               b.sizes.data()};
  b.array = {static_cast<std::int64_t>(items.size()), nulls(items), 0, 5, 0,
             b.buffers.data(), nullptr, nullptr, no_release, nullptr};
}

// Every item read back, "<null>" for a null and "<malformed>".
std::vector<std::string> read_all(const Texts& texts) {
  std::vector<std::string> out;
  for (std::int64_t i = 0; i < texts.length; ++i) {
    std::string_view text;
    switch (read_item(texts, i, &text)) {
      case Item::Text: out.emplace_back(text); break;
      case Item::Null: out.emplace_back("<null>"); break;
      case Item::Malformed: out.emplace_back("<malformed>"); break;
    }
  }
  return out;
}

// Chosen for the edges: nulls beside an empty text, texts of exactly 12 and 13 bytes on either
// side of the inline limit, and nine items so that the bitmap runs into a second byte.
const Items kItems = {"2024-01-02T03:04:05Z", std::nullopt, "", "short", "1999-12-31T23:59:59.5Z",
                      "twelve bytes", "thirteen byte", std::nullopt, "x"};

// What read_all should give for a slice starting at item from; from equal to the size gives an
// empty list.
std::vector<std::string> expected(const Items& items, std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < items.size(); ++i) out.push_back(items[i] ? *items[i] : "<null>");
  return out;
}

TEST(ArrowTexts, EveryLayoutReadsItsItemsWholeAndSliced) {
  for (int layout = 0; layout < 3; ++layout) {
    Built b;
    if (layout == 2) {
      view_array(b, kItems);
    } else {
      offsets_array(b, kItems, layout == 1);
    }
    const Schema& schema = layout == 0 ? kUtf8 : layout == 1 ? kLargeUtf8 : kView;
    // Offset 8 starts at the bitmap's second byte, and 9 leaves a slice of no items.
    for (std::int64_t offset : {0, 1, 3, 8, 9}) {
      // A shallow copy: the slice shares b's buffers, and only its window onto them moves.
      Array sliced = b.array;
      sliced.offset = offset;
      sliced.length = b.array.length - offset;
      // -1 means the count is not known. The full array's count of 2 would be wrong for a slice
      // such as the one from 3, which holds one null.
      sliced.null_count = -1;
      const auto texts = open_texts(schema, sliced);
      ASSERT_TRUE(texts) << layout;
      EXPECT_EQ(read_all(texts.value()), expected(kItems, static_cast<std::size_t>(offset)))
          << "layout " << layout << " offset " << offset;
    }
  }
}

TEST(ArrowTexts, ANullCountOfZeroThatLiesStillReadsTheBitmap) {
  Built b;
  offsets_array(b, kItems, false);
  // The bitmap still marks two items null, and they must come back as nulls whatever the count
  // says.
  b.array.null_count = 0;
  const auto texts = open_texts(kUtf8, b.array);
  ASSERT_TRUE(texts);
  EXPECT_EQ(read_all(texts.value()), expected(kItems));
}

TEST(ArrowTexts, EmptyArraysNeedNoBuffersButTheirValidity) {
  // The list of three buffers is there, but each pointer in it is null, which is accepted for a
  // length of 0.
  const void* buffers[3] = {nullptr, nullptr, nullptr};
  const Array empty{0, 0, 0, 3, 0, buffers, nullptr, nullptr, no_release, nullptr};
  const auto texts = open_texts(kUtf8, empty);
  ASSERT_TRUE(texts);
  EXPECT_TRUE(read_all(texts.value()).empty());
  // All texts empty: no character buffer, though the offsets start at 4.
  const std::int32_t offsets[3] = {4, 4, 4};
  const void* no_characters[3] = {nullptr, offsets, nullptr};
  const Array blank{2, 0, 0, 3, 0, no_characters, nullptr, nullptr, no_release, nullptr};
  const auto blanks = open_texts(kUtf8, blank);
  ASSERT_TRUE(blanks);
  EXPECT_EQ(read_all(blanks.value()), (std::vector<std::string>{"", ""}));
}

TEST(ArrowTexts, OpeningRefusesWhatCannotBeRead) {
  Built b;
  // The valid base each case spoils: three items with offsets 0, 1, 1, 3 and one null.
  offsets_array(b, {"a", std::nullopt, "bc"}, false);
  Array child{};
  Array* children[1] = {&child};
  Schema nested = kUtf8;
  nested.n_children = 1;
  Schema other = kUtf8;
  other.format = "tsn:";
  Schema released = kUtf8;
  released.release = nullptr;
  Schema no_format = kUtf8;
  no_format.format = nullptr;
  // The first offset, 3, lies past the last, 2.
  const std::int32_t backwards[4] = {3, 1, 2, 2};
  const std::int32_t negative[4] = {-1, 1, 2, 2};

  struct Case {
    const char* what;
    const Schema* schema;
    // The lambdas capture nothing, so that they convert to plain function pointers; the locals
    // they need come in as arguments: children, then backwards, then negative.
    void (*change)(Array&, Array**, const std::int32_t*, const std::int32_t*);
    OpenError error;
  };
  // Each case breaks one thing and names the error it must give. For "end beyond int64", an offset
  // of INT64_MAX - 1 plus the length of 3 cannot be held in an int64; "more nulls than items"
  // claims 4 nulls among 3 items.
  const Case cases[] = {
      {"released array", &kUtf8, [](Array& a, Array**, auto, auto) { a.release = nullptr; },
       OpenError::Released},
      {"released schema", &released, [](Array&, Array**, auto, auto) {}, OpenError::Released},
      {"timestamp format", &other, [](Array&, Array**, auto, auto) {}, OpenError::NotText},
      {"no format", &no_format, [](Array&, Array**, auto, auto) {}, OpenError::NotText},
      {"schema children", &nested, [](Array&, Array**, auto, auto) {}, OpenError::Nested},
      {"array children", &kUtf8,
       [](Array& a, Array** c, auto, auto) { a.n_children = 1, a.children = c; },
       OpenError::Nested},
      {"negative length", &kUtf8, [](Array& a, Array**, auto, auto) { a.length = -1; },
       OpenError::Shape},
      {"negative offset", &kUtf8, [](Array& a, Array**, auto, auto) { a.offset = -1; },
       OpenError::Shape},
      {"end beyond int64", &kUtf8,
       [](Array& a, Array**, auto, auto) { a.offset = INT64_MAX - 1; }, OpenError::Shape},
      {"more nulls than items", &kUtf8, [](Array& a, Array**, auto, auto) { a.null_count = 4; },
       OpenError::NullCount},
      {"null count below -1", &kUtf8, [](Array& a, Array**, auto, auto) { a.null_count = -2; },
       OpenError::NullCount},
      {"nulls without bitmap", &kUtf8,
       [](Array& a, Array**, auto, auto) { a.buffers[0] = nullptr; }, OpenError::NullCount},
      {"two buffers", &kUtf8, [](Array& a, Array**, auto, auto) { a.n_buffers = 2; },
       OpenError::Buffers},
      {"no buffer list", &kUtf8, [](Array& a, Array**, auto, auto) { a.buffers = nullptr; },
       OpenError::Buffers},
      {"no offsets", &kUtf8, [](Array& a, Array**, auto, auto) { a.buffers[1] = nullptr; },
       OpenError::Buffers},
      {"no characters", &kUtf8, [](Array& a, Array**, auto, auto) { a.buffers[2] = nullptr; },
       OpenError::Buffers},
      {"first after last", &kUtf8,
       [](Array& a, Array**, const std::int32_t* o, auto) { a.buffers[1] = o; },
       OpenError::Offsets},
      {"first negative", &kUtf8,
       [](Array& a, Array**, auto, const std::int32_t* o) { a.buffers[1] = o; },
       OpenError::Offsets},
  };
  for (const Case& c : cases) {
    // A fresh copy of the pointer list for each case, because some changes overwrite its entries
    // and would otherwise spoil the cases after them.
    std::vector<const void*> buffers = b.buffers;
    Array array = b.array;
    array.buffers = buffers.data();
    c.change(array, children, backwards, negative);
    const auto opened = open_texts(*c.schema, array);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), c.error) << c.what;
  }
}

TEST(ArrowTexts, MalformedItemsAreFoundAsTheyAreRead) {
  // Offsets in order at the ends but not between them, or beyond the last.
  for (const std::vector<std::int32_t>& offsets :
       {std::vector<std::int32_t>{0, 3, 1, 4}, std::vector<std::int32_t>{0, 9, 2, 4},
        std::vector<std::int32_t>{0, 1, -5, 4}}) {
    const char characters[] = "abcd";
    // No bitmap is needed here, as the array declares no nulls.
    const void* buffers[3] = {nullptr, offsets.data(), characters};
    const Array array{3, 0, 0, 3, 0, buffers, nullptr, nullptr, no_release, nullptr};
    const auto texts = open_texts(kUtf8, array);
    // Opening succeeds because the first offset, 0, and the last, 4, are in order; the faults
    // between them show only when the items are read.
    ASSERT_TRUE(texts);
    std::string_view text;
    bool malformed = false;
    for (std::int64_t i = 0; i < 3; ++i) {
      // Which item is malformed differs by case, so one among the three is enough. With 0, 3, 1, 4
      // it is item 1, which would run from 3 back to 1.
      malformed |= read_item(texts.value(), i, &text) == Item::Malformed;
    }
    EXPECT_TRUE(malformed) << offsets[1] << " " << offsets[2];
  }
  // Views: a negative size, a buffer index or a start out of range, a text
  // running past its buffer.
  Built b;
  // One text of 20 bytes, so data buffer 0 holds exactly 20 bytes and buffer 1 none.
  view_array(b, {"2024-01-02T03:04:05Z"});
  struct ViewCase {
    std::int32_t size, buffer, start;
  };
  // Valid indices are 0 and 1, so 2 and -1 are out of range. Size 20 from start 1 and size 21 from
  // start 0 both end at 21, one byte past the buffer.
  for (const ViewCase& v : {ViewCase{-1, 0, 0}, ViewCase{20, 2, 0}, ViewCase{20, -1, 0},
                            ViewCase{20, 0, -1}, ViewCase{20, 0, 1}, ViewCase{21, 0, 0}}) {
    // The view is overwritten in place, so the pointers in b.array stay valid; its bytes 4 to 7,
    // the text's first four, are left alone.
    std::memcpy(b.views.data(), &v.size, 4);
    std::memcpy(b.views.data() + 8, &v.buffer, 4);
    std::memcpy(b.views.data() + 12, &v.start, 4);
    const auto texts = open_texts(kView, b.array);
    ASSERT_TRUE(texts);
    std::string_view text;
    EXPECT_EQ(read_item(texts.value(), 0, &text), Item::Malformed)
        << v.size << " " << v.buffer << " " << v.start;
  }
}

TEST(ArrowTexts, ParseTextsMakesNullsAndOptionallyBadTextsMissing) {
  Built b;
  // An ordinary date, a null, a day February does not have, a date far before 1970, and no date at
  // all.
  offsets_array(b, {"2024-01-02", std::nullopt, "2024-02-30", "0001-01-01", "nonsense"}, false);
  const auto texts = open_texts(kUtf8, b.array);
  ASSERT_TRUE(texts);
  // Filled with 7, which none of the expected results equals, so a slot left unwritten would show.
  std::vector<std::int64_t> out(5, 7);
  // With false, a bad text stops the pass at its index; the null at 1 does not, and becomes
  // kMissing.
  const column::Stop stop = parse_texts(texts.value(), out.data(), false, column::parse_days);
  EXPECT_EQ(stop.index, 2);
  EXPECT_EQ(stop.fault, column::Fault::Invalid);
  EXPECT_EQ(out[0], 19724);
  EXPECT_EQ(out[1], kMissing);

  const column::Stop through = parse_texts(texts.value(), out.data(), true, column::parse_days);
  // An index equal to the length means that the pass reached the end.
  EXPECT_EQ(through.index, 5);
  EXPECT_EQ(through.fault, column::Fault::None);
  // Days are counted from 1970-01-01, so 2024-01-02 is 19724 and 0001-01-01 is negative. The two
  // bad texts become kMissing just like the null.
  EXPECT_EQ(out, (std::vector<std::int64_t>{19724, kMissing, kMissing, -719162, kMissing}));

  // Out of datetime64[ns]: its own fault, or missing too.
  Built far;
  // Nanoseconds since 1970 in an int64 end in the year 2262, so 2300 is a well-formed text with no
  // value.
  offsets_array(far, {"1970-01-01T00:00:00Z", "2300-01-01T00:00:00Z"}, true);
  const auto far_texts = open_texts(kLargeUtf8, far.array);
  ASSERT_TRUE(far_texts);
  const column::Stop outside = parse_texts(far_texts.value(), out.data(), false, column::parse_utc_nanos);
  EXPECT_EQ(outside.index, 1);
  EXPECT_EQ(outside.fault, column::Fault::OutOfRange);

  // A malformed item stops even when bad texts are missing values.
  const std::int32_t offsets[4] = {0, 1, 3, 2};
  const void* buffers[3] = {nullptr, offsets, "abc"};
  const Array bad{3, 0, 0, 3, 0, buffers, nullptr, nullptr, no_release, nullptr};
  const auto bad_texts = open_texts(kUtf8, bad);
  ASSERT_TRUE(bad_texts);
  // Item 0, "a", is only a bad text and is passed over as missing. Item 1 spans 1 to 3, beyond the
  // last offset of 2, and stops the pass at index 1.
  const column::Stop malformed = parse_texts(bad_texts.value(), out.data(), true, column::parse_days);
  EXPECT_EQ(malformed.index, 1);
  EXPECT_EQ(malformed.fault, column::Fault::Malformed);
}

TEST(ArrowCounts, OpensEveryTemporalFormatWithItsUnit) {
  const std::int64_t wide[3] = {5, -6, 7};
  const std::int32_t narrow[3] = {5, -6, 7};
  // Slots 0 and 2 are valid and slot 1 is null.
  const std::uint8_t validity[1] = {0b101};
  struct Case {
    const char* format;
    column::Unit unit;
    bool narrow;
  };
  // Text after the colon, such as a zone name, leaves the unit as it is. Only "tdD" has 32-bit
  // values here.
  for (const Case& c : {Case{"tss:", column::Unit::Second, false},
                        Case{"tsm:Europe/Paris", column::Unit::Milli, false},
                        Case{"tsu:UTC", column::Unit::Micro, false},
                        Case{"tsn:", column::Unit::Nano, false},
                        Case{"tdD", column::Unit::Day, true},
                        Case{"tdm", column::Unit::Milli, false}}) {
    const Schema schema{c.format, nullptr, nullptr, 0, 0, nullptr, nullptr, no_release, nullptr};
    const void* buffers[2] = {validity, c.narrow ? static_cast<const void*>(narrow) : wide};
    // Length 2 from offset 1: item 0 is slot 1, the null, and item 1 is slot 2, the value 7. A
    // reader that left the offset out of either the bitmap or the values would fail.
    const Array array{2, 1, 1, 2, 0, buffers, nullptr, nullptr, no_release, nullptr};
    const auto counts = open_counts(schema, array);
    ASSERT_TRUE(counts) << c.format;
    EXPECT_EQ(counts.value().unit.unit, c.unit) << c.format;
    EXPECT_TRUE(counts.value().null(0)) << c.format;
    EXPECT_FALSE(counts.value().null(1)) << c.format;
    EXPECT_EQ(counts.value().count(1), 7) << c.format;
  }
  // The least int64 is a count like any other: only the bitmap makes a null.
  const std::int64_t least[2] = {INT64_MIN, 0};
  for (const bool with_bitmap : {false, true}) {
    const std::uint8_t all_valid[1] = {0b11};
    const Schema schema{"tsn:", nullptr, nullptr, 0, 0, nullptr, nullptr, no_release, nullptr};
    const void* buffers[2] = {with_bitmap ? all_valid : nullptr, least};
    const Array array{2, 0, 0, 2, 0, buffers, nullptr, nullptr, no_release, nullptr};
    const auto counts = open_counts(schema, array);
    ASSERT_TRUE(counts);
    EXPECT_FALSE(counts.value().null(0));
    EXPECT_EQ(counts.value().count(0), INT64_MIN);
  }
  // Near misses: unknown units, a missing unit, "tss" without its colon, and the formats of text
  // and of plain int64.
  for (const char* format : {"tsx:", "ts", "tdx", "u", "l", "tss"}) {
    const Schema schema{format, nullptr, nullptr, 0, 0, nullptr, nullptr, no_release, nullptr};
    const void* buffers[2] = {nullptr, wide};
    const Array array{3, 0, 0, 2, 0, buffers, nullptr, nullptr, no_release, nullptr};
    const auto counts = open_counts(schema, array);
    ASSERT_FALSE(counts) << format;
    EXPECT_EQ(counts.error(), CountsError::NotTemporal) << format;
  }
}

TEST(ArrowOutput, ValidityAndDate32Narrowing) {
  // Lengths on both sides of a byte boundary, and 0.
  for (std::int64_t n : {0, 1, 7, 8, 9, 17}) {
    std::vector<std::int64_t> counts(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      // Each third count, starting from index 1, is missing; the others run -9, 1991, 2991 and so
      // on, all within 32 bits.
      counts[static_cast<std::size_t>(i)] = i % 3 == 1 ? kMissing : i * 1000 - 9;
    }
    // Starts with all bits set, so that a null's bit or a padding bit that fill_validity failed to
    // clear would be seen.
    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>((n + 7) / 8), 0xFF);
    const std::int64_t valid = fill_validity(counts.data(), n, bitmap.data());
    std::int64_t expected_valid = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      EXPECT_EQ(bit(bitmap.data(), i), i % 3 != 1) << n << " " << i;
      expected_valid += i % 3 != 1;
    }
    // The unused bits of the last byte must be zero: for n = 9 those are bits 9 to 15.
    for (std::int64_t i = n; i < (n + 7) / 8 * 8; ++i) EXPECT_FALSE(bit(bitmap.data(), i));
    EXPECT_EQ(valid, expected_valid);

    // A result equal to the end means that none is outside; missing values do not count as
    // outside.
    EXPECT_EQ(first_outside_date32(counts.data(), 0, n), n);
    const std::vector<std::int64_t> before = counts;
    // Narrows in place, packing 32-bit days at the front of the same storage. The 64-bit counts
    // are lost, so the bitmap is made and the range checked first.
    narrow_days(counts.data(), n);
    std::vector<std::int32_t> narrowed(static_cast<std::size_t>(n));
    // An empty vector may hold no storage, and memcpy takes no null pointer.
    if (n > 0) std::memcpy(narrowed.data(), counts.data(), narrowed.size() * 4);
    for (std::size_t i = 0; i < narrowed.size(); ++i) {
      // A missing value is stored as 0; from then on only the bitmap tells it from day 0.
      EXPECT_EQ(narrowed[i], before[i] == kMissing ? 0 : before[i]) << n << " " << i;
    }
  }
  // INT32_MAX still fits; one below INT32_MIN is the first that does not, at index 2.
  const std::int64_t far[4] = {kMissing, INT32_MAX, std::int64_t{INT32_MIN} - 1, 0};
  EXPECT_EQ(first_outside_date32(far, 0, 4), 2);
  // Searching from 3 passes over the bad value at 2 and returns the end, 4.
  EXPECT_EQ(first_outside_date32(far, 3, 4), 4);
}

}  // namespace
}  // namespace quorvane::arrow
