// The ZonedDateTime class: one instant seen in one named zone.

#include "core/local_time.h"
#include "core/zoned_text.h"
#include "module/columns/bulk.h"
#include "module/binding/messages.h"
#include "module/classes/stdlib.h"
#include "module/zones/zones.h"

namespace quorvane::binding {
namespace {

// The offset's sign is U+00B1, written out as UTF-8.
constexpr const char* kInvalidStringBefore = "Invalid zoned datetime string '";
// A hex escape swallows every hex digit that follows it. The H after \xB1 is not one, so the
// escape ends there; a text starting with a digit or A to F would need the literal split.
constexpr const char* kInvalidStringAfter =
    "'. Expected RFC 9557 format: YYYY-MM-DDTHH:MM:SS[.fffffffff]\xC2\xB1HH:MM[Area/City]";

constexpr auto kZonedFromUtc = signature("ZonedDateTime.from_utc()", {"utc", "zone"});
// Without the "*", the indices are date 0, time 1, zone 2 and disambiguate 3, which is the 3 that
// zoned_from_local passes to read_disambiguate.
constexpr auto kZonedFromLocal = signature("ZonedDateTime.from_local()",
                                           {"date", "time", "zone", "*", "disambiguate"}, 1);
constexpr auto kZonedNow = signature("ZonedDateTime.now()", {"zone"});
constexpr auto kZonedParse = signature("ZonedDateTime.parse()", {"s"});
constexpr auto kZonedParseMany = signature("ZonedDateTime.parse_many()", {"texts"});
constexpr auto kZonedFromStdlib = signature("ZonedDateTime.from_stdlib()", {"value"});
constexpr auto kZonedToZone = signature("ZonedDateTime.to_zone()", {"zone"});
constexpr auto kZonedAddDuration = signature("ZonedDateTime.add_duration()", {"dur"});
constexpr auto kZonedAddDays = signature("ZonedDateTime.add_days()",
                                         {"days", "*", "disambiguate"}, 1);
constexpr auto kZonedDifference = signature("ZonedDateTime.difference()", {"other"});
// The parameters stand in the order in which zoned_reduce writes them; changing one side alone
// breaks unpickling.
constexpr auto kZonedReconstruct = signature("_zoned_date_time()", {"secs", "nanos", "key"});

// A reference into the Python object itself, valid only while self is alive.
const Zoned& zoned(PyObject* self) { return value_of<Zoned>(self); }

// A ZonedDateTime made by PyPy's object.__new__ of zeroed memory has no zone;
// every method refuses it.
const ZoneEntry* zone_or_raise(PyObject* self) {
  const ZoneEntry* zone = zoned(self).zone;
  if (zone == nullptr) {
    PyErr_SetString(PyExc_ValueError, "This ZonedDateTime was not made by its class's methods");
  }
  return zone;
}

// A value holds its zone's TimeZone, which owns the zone: the zone stays
// while the value does, whatever the cache drops.
PyObject* make(const DateTime& utc, const ZoneEntry* zone, std::int32_t offset_seconds) {
  PyObject* made = wrap(zoned_datetime_class, Zoned{utc, zone, offset_seconds});
  // The reference is taken only once the object exists, so a failed wrap leaves nothing to undo.
  // zoned_dealloc gives it back.
  if (made != nullptr) Py_INCREF(zone->object);
  return made;
}

void zoned_dealloc(PyObject* self) {
  // This may be the last reference to the TimeZone, whose dealloc deletes the entry, so zone must
  // not be read after it. A value without a zone took no reference and gives none back.
  if (const ZoneEntry* zone = zoned(self).zone) Py_DECREF(zone->object);
  deallocate(self);
}

// ---------------------------------------------------------------------------
// Local times

// The disambiguate argument of function; "compatible" when omitted, in the
// order of Disambiguation's variants.
bool read_disambiguate(const Arguments& a, int i, const char* function, Disambiguation* out) {
  int choice;
  // option() gives the position of the matching word in this list, and the cast below relies on
  // it: 'later' is 2 and must be the third variant. The words and the variants have to be
  // reordered together.
  if (!a.option(i, function, {"compatible", "earlier", "later", "raise"}, &choice)) return false;
  *out = static_cast<Disambiguation>(choice);
  return true;
}
// Pins the last position, so a variant added before Reject stops the build. It does not see a swap
// among the first three.
static_assert(static_cast<int>(Disambiguation::Reject) == 3);

// The instant that the local date and time mean in the zone, chosen as
// disambiguate says for a gap or a fold: a new ZonedDateTime, or nullptr with
// the exception set.
PyObject* from_local(const DateTime& local, const ZoneEntry* zone, Disambiguation how) {
  // Qualified so as to call the core's function and not this one. A chosen result brings its own
  // offset, so make needs no second lookup. In Paris, 2024-10-27T02:30 happens twice: Earlier
  // gives 00:30 UTC at 7200 seconds, Later gives 01:30 UTC at 3600.
  const auto chosen = quorvane::from_local(zone->zone, local, how);
  if (chosen) return make(chosen.value().utc, zone, chosen.value().offset_seconds);
  // Out of range is handled first because the message below fits only the other two errors.
  // Whatever is not a Gap there is worded as a fold, so a new error variant needs a branch of its
  // own.
  if (chosen.error() == LocalTimeError::OutOfRange) {
    return raise_core_error(kDateTimeOutOfRange, DateError::OutOfRange);
  }
  // Builds the local time for the message alone. The callback returns true because nothing in it
  // can refuse.
  PyObject* text = printed_by([&](TextSink& sink) {
    print(local.date(), sink);
    sink.put('T');
    print(local.time(), sink);
    return true;
  });
  if (text == nullptr) return nullptr;
  PyErr_Format(PyExc_ValueError, "The local time %U is in a %s in %U", text,
               chosen.error() == LocalTimeError::Gap ? "gap: it does not exist"
                                                     : "fold: it is ambiguous",
               zone->key);
  Py_DECREF(text);
  return nullptr;
}

// The local wall clock of a value: its instant plus its offset.
Result<DateTime, DateError> local_of(const Zoned& z) {
  // For 2024-03-31T01:30:00 UTC in Paris, 1711848600 + 7200 = 1711855800, which read as if it were
  // UTC is 03:30:00, the wall clock. Offsets are whole seconds, so the nanosecond carries over
  // unchanged.
  return DateTime::from_unix_timestamp(unix_timestamp(z.utc) + z.offset_seconds,
                                       static_cast<std::int32_t>(z.utc.time().nanosecond()));
}

// An instant close to either end of the DateTime range can be valid while its local time falls
// outside it. Whatever shows or uses the wall clock therefore goes through here and may raise,
// even though the value itself was made without error.
std::optional<DateTime> local_or_raise(const Zoned& z) {
  const auto local = local_of(z);
  if (local) return local.value();
  raise_core_error(kLocalDateTimeOutOfRange, local.error());
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Text

template <class Print>
PyObject* text_of(const ZoneEntry* zone, Print print_to) {
  // The direct path is for text that is ASCII throughout, and the key is the only part that may
  // not be. For any other key the text is collected first and then turned into a str from its
  // UTF-8.
  if (zone->key_ascii) return printed_by(print_to);
  TextSink sink;
  if (!print_to(sink)) return nullptr;
  return from_text(sink.view());
}

// str() and repr(): the value's text between before and after.
PyObject* zoned_text(PyObject* self, std::string_view before, std::string_view after) {
  // str and repr share this, so the two differ only in what surrounds the text. The checks run in
  // order: the receiver's class before its value is read, then its zone, then whether the local
  // time can be represented.
  if (!check_receiver(zoned_datetime_class, self)) return nullptr;
  const ZoneEntry* zone = zone_or_raise(self);
  if (zone == nullptr) return nullptr;
  const Zoned& z = zoned(self);
  const auto local = local_or_raise(z);
  if (!local) return nullptr;
  return text_of(zone, [&](TextSink& sink) {
    sink.put(before);
    print_zoned(*local, z.offset_seconds, zone->key_text, sink);
    sink.put(after);
    return true;
  });
}

PyObject* zoned_str(PyObject* self) { return zoned_text(self, "", ""); }

// Wraps the text in a call to parse, so that the repr reads as an expression that makes the value
// again.
PyObject* zoned_repr(PyObject* self) { return zoned_text(self, "ZonedDateTime.parse('", "')"); }

// Reads an RFC 9557 text. A 'Z' offset gives the instant alone; a numeric
// one must be the zone's offset at that instant, critical zone or not.
PyObject* parse_zoned(PyObject* argument, std::string_view text) {
  // On failure the core parser points detail at the part it objects to: the key for InvalidKey,
  // the annotation for Critical.
  std::string_view detail;
  const auto parsed = quorvane::parse_zoned(text, &detail);
  if (!parsed) {
    switch (parsed.error()) {
      case ZonedTextError::InvalidKey:
        // The key's lookup refuses it, with the message TimeZone(key) has.
        if (zone_of_key(detail) == nullptr) return nullptr;
        break;
      case ZonedTextError::Critical: {
        PyObject* annotation = from_text(detail);
        if (annotation == nullptr) return nullptr;
        // kInvalidStringBefore ends with an opening quote; the quote after the first %U closes it.
        PyErr_Format(PyExc_ValueError, "%s%U': its critical annotation %U is not understood",
                     kInvalidStringBefore, argument, annotation);
        Py_DECREF(annotation);
        return nullptr;
      }
      case ZonedTextError::Invalid:
        break;
    }
    return raise_value_error_quoting(kInvalidStringBefore, argument, kInvalidStringAfter);
  }
  const ZonedText& z = parsed.value();
  // The core parser checks the form of the text only. Whether the key names a zone, and which
  // offset that zone has, is settled from here on.
  const ZoneEntry* zone = zone_of_key(z.key);
  if (zone == nullptr) return nullptr;
  // The zone's offset is looked up at the instant the text gives, not at its local time, so a text
  // in a fold is not ambiguous: the written offset has already picked one of the two instants.
  const std::int32_t actual = offset_at(*zone, z.utc);
  // 2024-03-31T03:30:00+01:00[Europe/Paris] is 02:30 UTC, when Paris is at 7200 seconds while the
  // text says 3600, so it is refused. With 'Z' no offset was claimed and there is nothing to
  // compare.
  if (z.offset_written && z.offset_seconds != actual) {
    PyErr_Format(PyExc_ValueError,
                 "The offset of %R is not that of %U at that instant (%d seconds, not %d)",
                 argument, zone->key, static_cast<int>(actual), static_cast<int>(z.offset_seconds));
    return nullptr;
  }
  // Stores the offset from the zone, since a text with 'Z' has none to offer.
  return make(z.utc, zone, actual);
}

// Parses one Python object, for parse_many. The UTF-8 buffer belongs to the str, so the caller
// must keep the str alive during the call. A str that cannot be encoded, such as one with a lone
// surrogate, fails here with Python's own error.
PyObject* parse_text(PyObject* text) {
  if (!PyUnicode_Check(text)) {
    raise_type_mismatch(text, "str");
    return nullptr;
  }
  Py_ssize_t size;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return nullptr;
  return parse_zoned(text, std::string_view(data, static_cast<std::size_t>(size)));
}

PyObject* zoned_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kZonedParse, args, nargs, kwnames);
  std::string_view text;
  if (!a || !a.str(0, &text)) return nullptr;
  // Both forms go on: the text is parsed, and the object is what error messages quote.
  return parse_zoned(a[0], text);
}

// Parses element by element with a reference to each: loading a zone the
// first time runs Python code (imports, audit hooks) that may change the list.
column::Stop zoned_instances(PyObject* sequence, PyObject* result) {
  // The result list already has its full length, which fixes the number of elements expected from
  // the source.
  const Py_ssize_t n = PyList_GET_SIZE(result);
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Checked before each element and not once, because parsing the one before may have run code
    // that resized the list. Reading at i with a stale length could go past its end.
    if (bulk::sequence_size(sequence) != n) return {i, column::Fault::Changed};
    PyObject* item = bulk::sequence_item(sequence, i);
    if (!PyUnicode_Check(item)) return {i, column::Fault::NotText};
    // The sequence's own reference could vanish if that code replaces the element, and with it the
    // UTF-8 buffer being parsed.
    Py_INCREF(item);
    PyObject* value = parse_text(item);
    Py_DECREF(item);
    // Raised means that an exception is already set. For Changed and NotText none is set here, and
    // the caller learns the reason from the fault and the index.
    if (value == nullptr) return {i, column::Fault::Raised};
    // Hands the new reference over to the list, so value is not released. After an early stop, the
    // slots from i onward are still unfilled.
    PyList_SET_ITEM(result, i, value);
  }
  return {n, column::Fault::None};
}

// Binds the bulk code to this class. parse_one and the instances loop both end in parse_text, so a
// text is judged by the same rules in parse_many as in parse.
constexpr bulk::Parsing kZonedParsing{.parse_many = kZonedParseMany,
                                         .parse_one = parse_text,
                                         .instances = zoned_instances,
                                         .nanos = true};

// ---------------------------------------------------------------------------
// Making

PyObject* zoned_from_utc_method(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  // Each step runs only if the one before succeeded, so the first exception is the one reported.
  // The zone comes last and is used at once, with no other argument to read while its pointer is
  // merely borrowed.
  const Arguments a(kZonedFromUtc, args, nargs, kwnames);
  if (!a) return nullptr;
  const DateTime* utc = a.instance<DateTime>(datetime_class, 0);
  const ZoneEntry* zone = utc == nullptr ? nullptr : zone_argument(a[1], a.name(1));
  return zone == nullptr ? nullptr : zoned_from_utc(*utc, zone);
}

PyObject* zoned_from_local(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kZonedFromLocal, args, nargs, kwnames);
  if (!a) return nullptr;
  // The arguments are checked from left to right, so that a wrong date is reported before a wrong
  // time or zone.
  const Date* d = a.instance<Date>(date_class, 0);
  const Time* t = d == nullptr ? nullptr : a.instance<Time>(time_class, 1);
  const ZoneEntry* zone = t == nullptr ? nullptr : zone_argument(a[2], a.name(2));
  if (zone == nullptr) return nullptr;
  // Reading a str subclass may run its code, which may clear the cache.
  PyObject* holder = zone->object;
  // If zone was given as a str, the cache may hold the only other reference to its TimeZone.
  // Without this one, a clear during read_disambiguate would delete the entry that from_local is
  // about to use.
  Py_INCREF(holder);
  Disambiguation how;
  PyObject* result = read_disambiguate(a, 3, kZonedFromLocal.function, &how)
                         ? from_local(DateTime::create(*d, *t), zone, how)
                         : nullptr;
  // By now a successful result has its own reference, taken in make, and a failed one needs none.
  Py_DECREF(holder);
  return result;
}

PyObject* zoned_now(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kZonedNow, args, nargs, kwnames);
  const ZoneEntry* zone = a ? zone_argument(a[0], a.name(0)) : nullptr;
  if (zone == nullptr) return nullptr;
  // The clock is read after the zone has been found, so that the time spent loading a zone for the
  // first time does not make the instant stale.
  const auto utc = DateTime::now_utc();
  if (!utc) return raise_core_error(kCurrentTimeFailed, utc.error());
  return zoned_from_utc(utc.value(), zone);
}

// A pickled value: the Unix timestamp and nanosecond of its instant, as
// _date_time takes them, and its zone's key.
PyObject* zoned_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kZonedReconstruct, args, nargs, kwnames);
  std::int64_t secs;
  std::int32_t nanos;
  if (!a || !a.i64(0, &secs) || !a.i32(1, &nanos)) return nullptr;
  // Arguments come from a pickle and can hold any numbers, so the instant is checked like other
  // input, and before the zone is looked up.
  const auto utc = DateTime::from_unix_timestamp(secs, nanos);
  if (!utc) return raise_core_error(kInvalidTimestamp, utc.error());
  const ZoneEntry* zone = zone_argument(a[2], a.name(2));
  // The offset is not in the pickle; it is worked out again from the zone data found here. If that
  // data differs from the data where the value was pickled, the instant is kept and the local time
  // may differ.
  return zone == nullptr ? nullptr : zoned_from_utc(utc.value(), zone);
}

PyObject* zoned_reduce(PyObject* self, PyObject*) {
  const ZoneEntry* zone = zone_or_raise(self);
  if (zone == nullptr) return nullptr;
  const Zoned& z = zoned(self);
  // reduce is handed owned references: the two integers are new objects, while the key is borrowed
  // from the entry and needs this one.
  Py_INCREF(zone->key);
  return reduce(zoned_datetime_class,
                {from_i64(unix_timestamp(z.utc)), from_u64(z.utc.time().nanosecond()), zone->key});
}

// An aware datetime whose tzinfo is a ZoneInfo with a key: the instant its
// utcoffset() gives (so its fold counts), in the zone of that key.
PyObject* zoned_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kZonedFromStdlib, args, nargs, kwnames);
  if (!a) return nullptr;
  const auto aware = stdlib::read_aware_datetime(a, 0);
  if (!aware) return nullptr;
  PyObject* tzinfo = PyObject_GetAttrString(a[0], "tzinfo");
  if (tzinfo == nullptr) return nullptr;
  // Called through the Python class so that TimeZone.from_stdlib does the checks: a tzinfo that is
  // not a ZoneInfo, or one without a key, fails there. The result is an owned reference that keeps
  // the zone alive until the end of this function.
  PyObject* zone_object = PyObject_CallMethod(
      reinterpret_cast<PyObject*>(type_of(time_zone_class)), "from_stdlib", "O", tzinfo);
  Py_DECREF(tzinfo);
  if (zone_object == nullptr) {
    fail_conversion(a.name(0));
    return nullptr;
  }
  const auto offset = stdlib::whole_second_offset(aware->offset);
  PyObject* result = nullptr;
  if (offset) {
    // Local time and offset are first joined into an instant, and only that is passed on. The
    // stored offset then comes from this module's data for the key: if it disagrees with
    // zoneinfo's, the instant stays and the wall clock moves.
    const auto odt = OffsetDateTime::from_local(aware->local.date(), aware->local.time(), *offset);
    result = odt ? zoned_from_utc(odt.value().utc(), value_of<const ZoneEntry*>(zone_object))
                 : raise_core_error(kDateTimeOutOfRange, odt.error());
  }
  // Released only after zoned_from_utc, which reads the entry this TimeZone owns and takes its own
  // reference when it makes a value.
  Py_DECREF(zone_object);
  return result;
}

// ---------------------------------------------------------------------------
// Reading

PyObject* zoned_utc(PyObject* self, void*) { return wrap(datetime_class, zoned(self).utc); }

// Uses the offset stored when the value was made, without a new lookup. from_seconds can still
// refuse it, since zone data may give an offset that UtcOffset cannot hold.
PyObject* zoned_offset(PyObject* self, void*) {
  if (zone_or_raise(self) == nullptr) return nullptr;
  return wrap_or_raise(utc_offset_class, UtcOffset::from_seconds(zoned(self).offset_seconds),
                       kInvalidOffset);
}

PyObject* zoned_zone(PyObject* self, void*) {
  const ZoneEntry* zone = zone_or_raise(self);
  if (zone == nullptr) return nullptr;
  // Returns the very TimeZone the value was made with. After a clear of the cache it may be a
  // different object from what TimeZone(key) gives.
  Py_INCREF(zone->object);
  return zone->object;
}

// The local date is not stored but worked out from the instant and the offset at each call. It can
// be a day away from the UTC date: 23:30 UTC at 7200 seconds is 01:30 on the next day.
PyObject* zoned_date(PyObject* self, void*) {
  if (zone_or_raise(self) == nullptr) return nullptr;
  const auto local = local_or_raise(zoned(self));
  return local ? wrap(date_class, local->date()) : nullptr;
}

PyObject* zoned_time(PyObject* self, void*) {
  if (zone_or_raise(self) == nullptr) return nullptr;
  const auto local = local_or_raise(zoned(self));
  return local ? wrap(time_class, local->time()) : nullptr;
}

PyObject* zoned_to_offset_date_time(PyObject* self, PyObject*) {
  if (zone_or_raise(self) == nullptr) return nullptr;
  const Zoned& z = zoned(self);
  const auto offset = UtcOffset::from_seconds(z.offset_seconds);
  // Unlike a ZonedDateTime, which keeps plain seconds, an OffsetDateTime needs a valid UtcOffset,
  // so this conversion can fail for a value that is otherwise usable.
  if (!offset) return raise_core_error(kInvalidOffset, offset.error());
  return wrap(offset_datetime_class, OffsetDateTime::from_utc(z.utc, offset.value()));
}

PyObject* zoned_to_zone(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  const Arguments a(kZonedToZone, args, nargs, kwnames);
  const ZoneEntry* zone = a ? zone_argument(a[0], a.name(0)) : nullptr;
  // Only the instant is carried over; the offset is found afresh for the new zone.
  return zone == nullptr ? nullptr : zoned_from_utc(zoned(self).utc, zone);
}

PyObject* zoned_unix_timestamp(PyObject* self, PyObject*) {
  return from_i64(unix_timestamp(zoned(self).utc));
}

PyObject* zoned_unix_timestamp_nanos(PyObject* self, PyObject*) {
  // Needs more than 64 bits: a signed 64-bit count of nanoseconds from 1970 runs out in the year
  // 2262.
  return from_i128(unix_timestamp_nanos(zoned(self).utc));
}

// The aware datetime with ZoneInfo(key), folded where the local time is the
// later of two.
PyObject* zoned_to_stdlib(PyObject* self, PyObject*) {
  const ZoneEntry* zone = zone_or_raise(self);
  if (zone == nullptr) return nullptr;
  const Zoned& z = zoned(self);
  const auto local = local_or_raise(z);
  if (!local) return nullptr;
  // Compares the stored offset with the candidates for the same wall clock. Paris at 02:30 on
  // 2024-10-27 with 3600 seconds is the later of the two and needs fold=1; with 7200 it is the
  // earlier and keeps fold=0. Without the flag, zoneinfo would read both as the earlier instant.
  const bool fold = is_later_in_fold(resolve_local(zone->zone, *local), z.offset_seconds);
  // Goes through the TimeZone's own method, so the ZoneInfo is found by key in one place. It can
  // raise if zoneinfo does not know the key.
  PyObject* tzinfo = PyObject_CallMethod(zone->object, "to_stdlib", nullptr);
  if (tzinfo == nullptr) return nullptr;
  PyObject* result = stdlib::make_datetime(*local, tzinfo);
  Py_DECREF(tzinfo);
  // Covers both a failure, with its exception set, and the usual case in which the datetime is
  // already right.
  if (result == nullptr || !fold) return result;
  PyObject* replace = PyObject_GetAttrString(result, "replace");
  // The bound method holds its own reference to the datetime, so this one can go before the call.
  Py_DECREF(result);
  if (replace == nullptr) return nullptr;
  PyObject* no_args = PyTuple_New(0);
  // fold is keyword-only in datetime.replace, so it has to travel in a dict, beside the empty
  // tuple that PyObject_Call requires.
  PyObject* kwargs = Py_BuildValue("{s:i}", "fold", 1);
  // Either allocation may have failed; the call is made only with both, and the XDECREFs below
  // accept whichever is missing.
  PyObject* folded = no_args == nullptr || kwargs == nullptr
                         ? nullptr
                         : PyObject_Call(replace, no_args, kwargs);
  Py_XDECREF(no_args);
  Py_XDECREF(kwargs);
  Py_DECREF(replace);
  return folded;
}

// The local wall clock, the offset and the zone's abbreviation for %Z.
PyObject* zoned_format(PyObject* self, PyObject* spec) {
  std::string_view pattern;
  if (!read_format_spec(spec, &pattern)) return nullptr;
  // Handing over to zoned_str makes format(value, '') and str(value) agree, its checks included.
  if (pattern.empty()) return zoned_str(self);
  const ZoneEntry* zone = zone_or_raise(self);
  if (zone == nullptr) return nullptr;
  const Zoned& z = zoned(self);
  const auto local = local_or_raise(z);
  if (!local) return nullptr;
  // A value stores its offset in seconds but not the abbreviation, so the zone is asked again at
  // the same instant.
  const ZoneOffset offset = zone->zone.offset_at(unix_timestamp(z.utc));
  return formatted(
      spec, pattern,
      {local->date(), local->time(), true, z.offset_seconds, true, offset.abbreviation});
}

// ---------------------------------------------------------------------------
// Arithmetic

PyObject* add_exact(PyObject* self, const Duration& d, bool subtract) {
  // Behind add_duration and both operators. The sum is made on the UTC instant and the offset
  // looked up anew, so the wall clock may jump: in Paris, 01:30+01:00 on 2024-03-31 is 00:30 UTC;
  // an hour later is 01:30 UTC, shown as 03:30+02:00.
  const ZoneEntry* zone = zone_or_raise(self);
  if (zone == nullptr) return nullptr;
  const DateTime& utc = zoned(self).utc;
  // The direction is a flag, so that callers need not negate the Duration themselves.
  const auto moved = subtract ? subtract_duration(utc, d) : add_duration(utc, d);
  if (!moved) return raise_core_error(kDateTimeOutOfRange, moved.error());
  return zoned_from_utc(moved.value(), zone);
}

PyObject* zoned_add_duration(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  const Arguments a(kZonedAddDuration, args, nargs, kwnames);
  const Duration* dur = a ? a.instance<Duration>(duration_class, 0) : nullptr;
  return dur == nullptr ? nullptr : add_exact(self, *dur, false);
}

// The same wall-clock time days later, which is 24 hours a day only where
// the zone's offset does not change in between.
PyObject* zoned_add_days(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  const Arguments a(kZonedAddDays, args, nargs, kwnames);
  std::int64_t days;
  Disambiguation how;
  if (!a || !a.i64(0, &days) || !read_disambiguate(a, 1, kZonedAddDays.function, &how)) {
    return nullptr;
  }
  // Looked up after the arguments have been read. From here on, self holds the zone's TimeZone, so
  // the pointer stays good without a reference of its own, unlike in zoned_from_local.
  const ZoneEntry* zone = zone_or_raise(self);
  if (zone == nullptr) return nullptr;
  const auto local = local_or_raise(zoned(self));
  if (!local) return nullptr;
  // The days are added to the local calendar date, not to the instant. Noon in Paris on 2024-03-30
  // is 11:00 UTC; one day later, noon is 10:00 UTC, so only 23 hours have passed.
  const auto date = add_days(local->date(), days);
  if (!date) return raise_core_error(kDateTimeOutOfRange, date.error());
  // The new local time is resolved from scratch and the old offset plays no part. With the
  // default, 02:30 on 2024-03-30 plus one day falls in the Paris gap and becomes 03:30+02:00.
  // Adding 0 days to the later 02:30 of a fold gives the earlier one, unless disambiguate is
  // 'later'.
  return from_local(DateTime::create(date.value(), local->time()), zone, how);
}

PyObject* zoned_difference(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  const Arguments a(kZonedDifference, args, nargs, kwnames);
  const Zoned* other = a ? a.instance<Zoned>(zoned_datetime_class, 0) : nullptr;
  if (other == nullptr) return nullptr;
  // The two instants are subtracted, so the zones may differ and a change of offset between them
  // does not distort the result.
  return wrap(duration_class, difference(zoned(self).utc, other->utc));
}

PyObject* zoned_add(PyObject* a, PyObject* b) {
  // Python calls this slot for either order of operands, so the ZonedDateTime is sought first and
  // the other operand must be the Duration. Two ZonedDateTimes, or none, fail the check below.
  PyObject* z = is_instance(zoned_datetime_class, a) ? a : b;
  PyObject* dur = z == a ? b : a;
  if (!is_instance(zoned_datetime_class, z) || !is_instance(duration_class, dur)) {
    // Not an error yet: Python goes on to try the other operand's type and raises TypeError only
    // if that declines too.
    Py_RETURN_NOTIMPLEMENTED;
  }
  return add_exact(z, value_of<Duration>(dur), false);
}

PyObject* zoned_subtract(PyObject* a, PyObject* b) {
  // Subtraction is not symmetric, so the ZonedDateTime must be on the left. Taking away a Duration
  // gives a ZonedDateTime, and taking away another ZonedDateTime gives a Duration; a Duration
  // minus a ZonedDateTime is declined.
  if (is_instance(zoned_datetime_class, a)) {
    if (is_instance(duration_class, b)) return add_exact(a, value_of<Duration>(b), true);
    if (is_instance(zoned_datetime_class, b)) {
      return wrap(duration_class, difference(zoned(a).utc, zoned(b).utc));
    }
  }
  Py_RETURN_NOTIMPLEMENTED;
}

// ---------------------------------------------------------------------------
// Comparison

// Ordered by instant; equal when the instant and the zone are, as an
// OffsetDateTime's equality includes its offset: one instant in two zones is
// neither < nor > the other, yet not == either.
PyObject* zoned_richcompare(PyObject* self, PyObject* other, int op) {
  if (!check_receiver(zoned_datetime_class, self)) return nullptr;
  // Leaves the answer to the other type, and failing that to Python's defaults: == is then False
  // and < raises TypeError.
  if (!is_instance(zoned_datetime_class, other)) Py_RETURN_NOTIMPLEMENTED;
  const Zoned& a = zoned(self);
  const Zoned& b = zoned(other);
  // One key is one zone, also across a clear of the cache that made it load
  // twice.
  const bool equal = a.utc == b.utc &&
                     (a.zone == b.zone || (a.zone != nullptr && b.zone != nullptr &&
                                           a.zone->key_text == b.zone->key_text));
  // Equality is passed beside the ordering because the two can disagree: for one instant in two
  // zones the ordering says equivalent while equal is false.
  return comparison_result(a.utc <=> b.utc, equal, op);
}

// The instant's fields and then the key's UTF-8, so that the hash is the
// same in every process, as equality compares the instant and the zone.
Py_hash_t zoned_hash(PyObject* self) {
  if (!check_receiver(zoned_datetime_class, self)) return -1;
  const ZoneEntry* zone = zone_or_raise(self);
  if (zone == nullptr) return -1;
  // Equal values have the same instant and key text and so the same hash, even if their zones were
  // loaded separately. The offset is left out because equality does not look at it either;
  // including it could break that rule.
  return python_hash(hash_message(zoned(self).utc).hash_then(zone->key_text));
}

// The class methods are the ways to make a value, and the others read or derive from one.
// parse_many has no function of its own here: it is the shared bulk template filled in with
// kZonedParsing.
PyMethodDef zoned_methods[] = {
    args_class_method("from_utc", zoned_from_utc_method,
        "from_utc($cls, utc, zone)\n--\n\nAn instant seen in a zone.\n\nArgs:\n    utc: A "
        "DateTime, read as UTC.\n    zone: A TimeZone or its key.\n\nReturns:\n    ZonedDateTime: "
        "The instant with the zone's offset at it.\n\nRaises:\n    TimeZoneNotFoundError: If no "
        "zone has that key."),
    args_class_method("from_local", zoned_from_local,
        "from_local($cls, date, time, zone, *, disambiguate='compatible')\n--\n\nThe instant of a "
        "local wall-clock date and time in a zone.\n\nA local time may mean no instant (a gap, as "
        "when clocks go forward) or two (a fold, as when they go back). disambiguate picks one: "
        "'earlier' or 'later' takes the earlier or later of the two instants (in a gap: the local "
        "time read with the offset after the change, which lands before the gap, or with the "
        "offset before it, which lands after); 'compatible' is 'earlier' in a fold and 'later' in "
        "a gap, as zoneinfo with fold=0; 'raise' raises ValueError.\n\nArgs:\n    date: A "
        "Date.\n    time: A Time.\n    zone: A TimeZone or its key.\n    disambiguate: "
        "'compatible', 'earlier', 'later' or 'raise'.\n\nReturns:\n    ZonedDateTime: The "
        "instant.\n\nRaises:\n    ValueError: For a gap or fold with 'raise', naming the local "
        "time and the zone, or an instant outside the DateTime range.\n    TimeZoneNotFoundError: "
        "If no zone has that key."),
    args_class_method("now", zoned_now,
        "now($cls, zone)\n--\n\nThe current instant in a zone.\n\nArgs:\n    zone: A TimeZone or "
        "its key.\n\nReturns:\n    ZonedDateTime: The system clock's instant."),
    args_class_method("parse", zoned_parse,
        "parse($cls, s)\n--\n\nParse RFC 9557 text such as "
        "'2024-03-31T03:30:00+02:00[Europe/Paris]'.\n\nThe offset may have seconds (+00:09:21); "
        "'Z' gives the instant alone, seen in the zone.\n\nArgs:\n    s: The "
        "text.\n\nReturns:\n    ZonedDateTime: The value.\n\nRaises:\n    ValueError: If the text "
        "is not of that form, or its offset is not the zone's at that "
        "instant.\n    TimeZoneNotFoundError: If no zone has the key in brackets."),
    args_class_method("parse_many", bulk::method<kZonedParsing, bulk::parse_many>,
        "parse_many($cls, texts)\n--\n\nParse many ZonedDateTimes at once, as parse() parses "
        "each.\n\nArgs:\n    texts: An iterable of str; a list or tuple is read in place, any "
        "other iterable is consumed once.\n\nReturns:\n    list[ZonedDateTime]: The values, in "
        "order.\n\nRaises:\n    ValueError: For the first text parse() refuses, with its message "
        "and \" at index N\".\n    TypeError: For the first element that is not a str."),
    args_class_method("from_stdlib", zoned_from_stdlib,
        "from_stdlib($cls, value)\n--\n\nThe instant of an aware datetime.datetime whose tzinfo is "
        "a zoneinfo.ZoneInfo, in the zone of its key.\n\nArgs:\n    value: The datetime; its fold "
        "counts.\n\nReturns:\n    ZonedDateTime: The value.\n\nRaises:\n    TypeError: If its "
        "tzinfo is not a zoneinfo.ZoneInfo.\n    ValueError: If value is naive or its ZoneInfo has "
        "no key."),
    no_args_method("to_stdlib", zoned_to_stdlib,
        "to_stdlib($self)\n--\n\nAn aware datetime.datetime with ZoneInfo(self.zone.key), fold=1 "
        "for the later of two instants of one local time.\n\nThe nanoseconds below a microsecond "
        "are dropped, toward the past.\n\nRaises:\n    ValueError: If the local year is outside 1 "
        "to 9999."),
    args_method("to_zone", zoned_to_zone,
        "to_zone($self, zone)\n--\n\nThe same instant in another zone.\n\nArgs:\n    zone: A "
        "TimeZone or its key.\n\nReturns:\n    ZonedDateTime: The instant in that zone."),
    no_args_method("to_offset_date_time", zoned_to_offset_date_time,
        "to_offset_date_time($self)\n--\n\nThe instant with its offset, without the zone."),
    no_args_method("unix_timestamp", zoned_unix_timestamp,
        "unix_timestamp($self)\n--\n\nGet Unix timestamp (seconds since Unix epoch)."),
    no_args_method("unix_timestamp_nanos", zoned_unix_timestamp_nanos,
        "unix_timestamp_nanos($self)\n--\n\nGet Unix timestamp in nanoseconds."),
    args_method("add_duration", zoned_add_duration,
        "add_duration($self, dur)\n--\n\nThe instant dur later (exact time), in the same "
        "zone.\n\nArgs:\n    dur: A Duration.\n\nReturns:\n    ZonedDateTime: The later "
        "instant.\n\nRaises:\n    ValueError: If the instant is out of range."),
    args_method("add_days", zoned_add_days,
        "add_days($self, days, *, disambiguate='compatible')\n--\n\nThe same wall-clock time days "
        "later (calendar days: 23, 24 or 25 hours across a change of offset).\n\nArgs:\n    days: "
        "The number of days, negative for earlier.\n    disambiguate: As for from_local, for a "
        "local time that falls in a gap or fold.\n\nReturns:\n    ZonedDateTime: The new "
        "value.\n\nRaises:\n    ValueError: As from_local raises, or for a date out of range."),
    args_method("difference", zoned_difference,
        "difference($self, other)\n--\n\nself minus other as instants.\n\nArgs:\n    other: A "
        "ZonedDateTime.\n\nReturns:\n    Duration: The exact time between them."),
    one_arg_method("__format__", zoned_format,
        "__format__($self, format_spec, /)\n--\n\nFormat with strftime-style directives.\n\nAs the "
        "other classes, with %Z for the zone's abbreviation at the instant (such as 'CEST'). An "
        "empty format_spec gives str(self).\n\nRaises:\n    ValueError: For an unknown directive "
        "or a lone '%' at the end."),
    no_args_method("__reduce__", zoned_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", zoned_reduce, kReduceExDoc),
    kEndOfMethods,
};

// The counterpart of zoned_reduce. zoned_datetime_class takes it through reconstructor_def, so it
// is not a method of the class.
PyMethodDef zoned_reconstructor = args_method("_zoned_date_time", zoned_reconstruct,
    "_zoned_date_time(secs, nanos, key)\n--\n\nRebuild a pickled ZonedDateTime from the Unix "
    "timestamp and nanosecond of its instant, as _date_time takes them, and its zone's "
    "key.\n\nRaises:\n    ValueError: If the instant is out of range.\n    TimeZoneNotFoundError: "
    "If no zone has that key here.");

PyGetSetDef zoned_getset[] = {
    property("utc", zoned_utc),
    property("offset", zoned_offset),
    property("zone", zoned_zone),
    property("date", zoned_date),
    property("time", zoned_time),
    kEndOfProperties,
};

// The comparison and hash slots belong together: a type that sets the first without the second
// becomes unhashable in Python, and both must look at the same fields.
PyType_Slot zoned_slots[] = {
    slot(Py_nb_add, zoned_add),
    slot(Py_nb_subtract, zoned_subtract),
    slot(Py_tp_dealloc, zoned_dealloc),
    slot(Py_tp_str, zoned_str),
    slot(Py_tp_repr, zoned_repr),
    slot(Py_tp_richcompare, zoned_richcompare),
    slot(Py_tp_hash, zoned_hash),
    slot(Py_tp_methods, zoned_methods),
    slot(Py_tp_getset, zoned_getset),
    kEndOfSlots,
};

PyType_Spec zoned_spec = type_spec<PyZonedDateTime>("quorvane.ZonedDateTime", zoned_slots);

}  // namespace

// Sets no constructor, unlike time_zone_class: values come from the class methods, from arithmetic
// or from the reconstructor.
Class zoned_datetime_class = {.name = "ZonedDateTime",
                              .spec = &zoned_spec,
                              .new_slot = construct_slot<zoned_datetime_class>,
                              .reconstructor_def = &zoned_reconstructor};

// The common end of the paths that start from an instant. It keeps the rule that a value's
// offset_seconds is its zone's offset at its utc, which the wall clock, text and fold depend on.
// zone must not be nullptr, and it has to stay alive until make has taken its reference.
PyObject* zoned_from_utc(const DateTime& utc, const ZoneEntry* zone) {
  return make(utc, zone, offset_at(*zone, utc));
}

}  // namespace quorvane::binding
