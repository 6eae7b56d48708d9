// The UtcOffset and OffsetDateTime classes.

#include <optional>

#include "module/binding/classes.h"
#include "core/siphash.h"
#include "module/columns/bulk.h"
#include "module/binding/messages.h"
#include "module/classes/stdlib.h"
#include "module/zones/zones.h"

namespace quorvane::binding {
namespace {

// ---------------------------------------------------------------------------
// UtcOffset

constexpr auto kUtcOffsetFromSeconds = signature("UtcOffset.from_seconds()", {"seconds"});
// The sign is a parameter of its own because zero hours cannot carry one: -00:30 is passed as
// False, 0, 30.
constexpr auto kUtcOffsetFromHoursMinutes = signature("UtcOffset.from_hours_minutes()",
                                                      {"sign_positive", "hours", "minutes"});
constexpr auto kUtcOffsetFromStdlib = signature("UtcOffset.from_stdlib()", {"value"});
// Its parameter is the same as that of from_seconds(); the separate constant gives the pickle
// function its own name in the signature.
constexpr auto kUtcOffsetReconstruct = signature("_utc_offset()", {"seconds"});

const UtcOffset& utc_offset(PyObject* self) { return value_of<UtcOffset>(self); }

// The common body of the public class method and the pickle function, which differ in the
// signature they pass. A pickled offset thus meets the same range check as one given by a caller.
PyObject* from_seconds(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  const Arguments a(sig, args, nargs, kwnames);
  std::int32_t seconds;
  // The reader refuses an int that does not fit 32 bits. What fits may still be no offset, and
  // UtcOffset::from_seconds decides that on the next line, with kInvalidOffset as the text of the
  // error.
  if (!a || !a.i32(0, &seconds)) return nullptr;
  return wrap_or_raise(utc_offset_class, UtcOffset::from_seconds(seconds), kInvalidOffset);
}

PyObject* utc_offset_from_seconds(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return from_seconds(kUtcOffsetFromSeconds, args, nargs, kwnames);
}

// A pickled offset: its seconds, as from_seconds takes them.
PyObject* utc_offset_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return from_seconds(kUtcOffsetReconstruct, args, nargs, kwnames);
}

PyObject* utc_offset_from_hours_minutes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
  const Arguments a(kUtcOffsetFromHoursMinutes, args, nargs, kwnames);
  bool sign_positive;
  std::uint8_t hours, minutes;
  // The tests run from left to right and stop at the first argument that fails, so one exception
  // is set at most. u8() refuses ints outside 0 to 255; what a byte still allows, such as 99
  // minutes, is for from_hours_minutes to refuse.
  if (!a || !a.boolean(0, &sign_positive) || !a.u8(1, &hours) || !a.u8(2, &minutes)) {
    return nullptr;
  }
  return wrap_or_raise(utc_offset_class,
                       UtcOffset::from_hours_minutes(sign_positive, hours, minutes),
                       kInvalidOffset);
}

PyObject* utc_offset_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  const Arguments a(kUtcOffsetFromStdlib, args, nargs, kwnames);
  if (!a) return nullptr;
  const auto offset = stdlib::read_timezone(a, 0);
  // An empty offset means that the reader has refused the argument and set the exception, so null
  // is enough.
  return offset ? wrap(utc_offset_class, *offset) : nullptr;
}

PyObject* utc_offset_to_stdlib(PyObject* self, PyObject*) {
  return stdlib::make_timezone(utc_offset(self));
}

PyObject* utc_offset_reduce(PyObject* self, PyObject*) {
  // The seconds are the whole state of an offset, so this one int rebuilds it in
  // utc_offset_reconstruct: +01:00 travels as 3600.
  return reduce(utc_offset_class, {from_i64(utc_offset(self).as_seconds())});
}

PyObject* utc_offset_as_seconds(PyObject* self, PyObject*) {
  return from_i64(utc_offset(self).as_seconds());
}

PyObject* utc_offset_is_utc(PyObject* self, PyObject*) {
  return from_bool(utc_offset(self).is_utc());
}

PyObject* utc_offset_str(PyObject* self) {
  if (!check_receiver(utc_offset_class, self)) return nullptr;
  return printed(utc_offset(self));
}

// Writes an expression that makes an equal offset again, so +01:00 reads
// UtcOffset.from_seconds(3600), while str() uses the core's own printed form.
PyObject* utc_offset_repr(PyObject* self) {
  if (!check_receiver(utc_offset_class, self)) return nullptr;
  // Copied out before printing starts, so the lambda needs just the number and not the Python
  // object.
  const std::int32_t seconds = utc_offset(self).as_seconds();
  return printed_by([&](TextSink& sink) {
    sink.put("UtcOffset.from_seconds(");
    sink.put_decimal(seconds);
    sink.put(')');
    return true;
  });
}

PyObject* utc_offset_richcompare(PyObject* self, PyObject* other, int op) {
  return richcompare<UtcOffset>(utc_offset_class, self, other, op);
}

// Built from the seconds alone, so two offsets of the same length hash alike whether they came
// from seconds, from hours and minutes or from the standard library.
Py_hash_t utc_offset_hash(PyObject* self) {
  if (!check_receiver(utc_offset_class, self)) return -1;
  return python_hash(HashMessage().i32(utc_offset(self).as_seconds()).hash());
}

// __reduce__ and __reduce_ex__ share one function, whose second parameter is unnamed: the protocol
// number makes no difference to what is pickled. As in the other tables, CPython reads entries up
// to the closing one.
PyMethodDef utc_offset_methods[] = {
    args_class_method("from_seconds", utc_offset_from_seconds,
        "from_seconds($cls, seconds)\n--\n\nCreate a UtcOffset from total "
        "seconds.\n\nArgs:\n    seconds: Total seconds offset from UTC (roughly -86400 to "
        "+86400).\n\nReturns:\n    UtcOffset: A new UtcOffset "
        "instance.\n\nRaises:\n    ValueError: If the offset is out of range."),
    args_class_method("from_hours_minutes", utc_offset_from_hours_minutes,
        "from_hours_minutes($cls, sign_positive, hours, minutes)\n--\n\nCreate a UtcOffset from "
        "hours and minutes.\n\nArgs:\n    sign_positive: True for positive offset, False for "
        "negative.\n    hours: Hours component (0-23).\n    minutes: Minutes component "
        "(0-59).\n\nReturns:\n    UtcOffset: A new UtcOffset instance.\n\nRaises:\n    ValueError: "
        "If the offset is out of range."),
    no_args_method("as_seconds", utc_offset_as_seconds,
        "as_seconds($self)\n--\n\nGet the offset as seconds."),
    no_args_method("is_utc", utc_offset_is_utc,
        "is_utc($self)\n--\n\nCheck if this is UTC (offset = 0)."),
    no_args_method("to_stdlib", utc_offset_to_stdlib,
        "to_stdlib($self)\n--\n\nConvert to a "
        "datetime.timezone.\n\nReturns:\n    datetime.timezone: A fixed offset without a "
        "name.\n\nRaises:\n    ValueError: If the offset is +24:00 or -24:00, which "
        "datetime.timezone refuses."),
    args_class_method("from_stdlib", utc_offset_from_stdlib,
        "from_stdlib($cls, value)\n--\n\nCreate a UtcOffset from a "
        "datetime.timezone.\n\nArgs:\n    value: A datetime.timezone; its name is not "
        "kept.\n\nReturns:\n    UtcOffset: A new UtcOffset instance.\n\nRaises:\n    ValueError: "
        "If the offset is not a whole number of seconds."),
    no_args_method("__reduce__", utc_offset_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", utc_offset_reduce, kReduceExDoc),
    kEndOfMethods,
};

// Found by name when a pickle is loaded, so the name and the meaning of the single argument have
// to stay as they are for pickles already written.
PyMethodDef utc_offset_reconstructor = args_method("_utc_offset", utc_offset_reconstruct,
    "_utc_offset(seconds)\n--\n\nRebuild a pickled UtcOffset from its "
    "seconds.\n\nRaises:\n    ValueError: If the offset is out of range.");

// Without number slots an offset takes no part in arithmetic, so adding two of them raises
// TypeError. To shift an offset, callers go through as_seconds() and from_seconds().
PyType_Slot utc_offset_slots[] = {
    slot(Py_tp_str, utc_offset_str),
    slot(Py_tp_repr, utc_offset_repr),
    slot(Py_tp_richcompare, utc_offset_richcompare),
    slot(Py_tp_hash, utc_offset_hash),
    slot(Py_tp_methods, utc_offset_methods),
    kEndOfSlots,
};

PyType_Spec utc_offset_spec = type_spec<PyUtcOffset>("quorvane.UtcOffset", utc_offset_slots);

// ---------------------------------------------------------------------------
// OffsetDateTime

constexpr std::string_view kInvalidLocalDateTime = "Invalid local datetime: ";
// The text around the argument of a failed parse, quoted as it was passed.
// The offset's sign is U+00B1, written out as UTF-8.
constexpr const char* kInvalidStringBefore = "Invalid offset datetime string '";
// A hexadecimal escape runs on over as many hex digits as follow it. The H after \xB1 is not one,
// so the escape ends there; a text beginning with A to F or a digit in that place would need the
// literal split.
constexpr const char* kInvalidStringAfter =
    "'. Expected RFC 3339 format: YYYY-MM-DDTHH:MM:SS[.fffffffff][Z|\xC2\xB1HH:MM]";

constexpr auto kOffsetDateTimeFromUtc = signature("OffsetDateTime.from_utc()", {"utc", "offset"});
constexpr auto kOffsetDateTimeFromLocal = signature("OffsetDateTime.from_local()",
                                                    {"date", "time", "offset"});
constexpr auto kOffsetDateTimeAddDuration = signature("OffsetDateTime.add_duration()", {"dur"});
constexpr auto kOffsetDateTimeDifference = signature("OffsetDateTime.difference()", {"other"});
constexpr auto kOffsetDateTimeParse = signature("OffsetDateTime.parse()", {"s"});
constexpr auto kOffsetDateTimeParseFormat = signature("OffsetDateTime.parse_format()",
                                                      {"text", "pattern"});
constexpr auto kOffsetDateTimeFromStdlib = signature("OffsetDateTime.from_stdlib()", {"value"});
// secs and seconds are two different things: the first is the Unix timestamp of the instant, the
// last the length of the offset.
constexpr auto kOffsetDateTimeReconstruct = signature("_offset_date_time()",
                                                      {"secs", "nanos", "seconds"});
constexpr auto kOffsetDateTimeParseMany = signature("OffsetDateTime.parse_many()", {"texts"});
constexpr auto kOffsetDateTimeFloor = signature("OffsetDateTime.floor()", {"unit"});
constexpr auto kOffsetDateTimeCeil = signature("OffsetDateTime.ceil()", {"unit"});
constexpr auto kOffsetDateTimeRound = signature("OffsetDateTime.round()", {"unit"});
// The 2 agrees with the two names after the star, to and errors, which a caller may leave out;
// kOffsetDateTimeReplace has 7 for its seven fields. The number has to follow the list when a
// keyword is added or removed.
constexpr auto kOffsetDateTimeParseArray = signature("OffsetDateTime.parse_array()",
                                                     {"texts", "*", "to", "errors"}, 2);
constexpr auto kOffsetDateTimeToZone = signature("OffsetDateTime.to_zone()", {"zone"});
constexpr auto kOffsetDateTimeReplace = signature(
    "OffsetDateTime.replace()",
    {"*", "year", "month", "day", "hour", "minute", "second", "nanosecond"}, 7);

// The functions below reach the value through its UTC date-time and its offset. The local form is
// worked out by to_local on demand, and that step can fail near the ends of the range, so its
// result is tested before use.
const OffsetDateTime& offset_datetime(PyObject* self) { return value_of<OffsetDateTime>(self); }

PyObject* offset_datetime_from_utc(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeFromUtc, args, nargs, kwnames);
  if (!a) return nullptr;
  const DateTime* utc = a.instance<DateTime>(datetime_class, 0);
  // Goes on to the second argument only if the first was accepted, so no further check runs with
  // an exception pending. A null offset then stands for a failure of either one.
  const UtcOffset* offset = utc == nullptr ? nullptr : a.instance<UtcOffset>(utc_offset_class, 1);
  if (offset == nullptr) return nullptr;
  // There is no error to handle here: the instant is already a valid DateTime, and the offset does
  // not change it. The local form is not tested, which is why the getters, printing and to_local
  // must be ready for one outside the range.
  return wrap(offset_datetime_class, OffsetDateTime::from_utc(*utc, *offset));
}

// A pickled offset date-time: its instant and offset, each checked as
// _date_time and _utc_offset check them. Every value has these, even one whose
// local form has no text.
PyObject* offset_datetime_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeReconstruct, args, nargs, kwnames);
  std::int64_t secs;
  std::int32_t nanos, seconds;
  if (!a || !a.i64(0, &secs) || !a.i32(1, &nanos) || !a.i32(2, &seconds)) return nullptr;
  // nanos is the part within the second and not a total, and it counts forward in time: 1.5
  // seconds before the epoch is secs -2 with nanos 500'000'000.
  const auto utc = DateTime::from_unix_timestamp(secs, nanos);
  if (!utc) return raise_core_error(kInvalidTimestamp, utc.error());
  const auto offset = UtcOffset::from_seconds(seconds);
  if (!offset) return raise_core_error(kInvalidOffset, offset.error());
  // Goes through from_utc, as the pickle holds the instant; from_local would first need a local
  // form, which such a value may lack.
  return wrap(offset_datetime_class, OffsetDateTime::from_utc(utc.value(), offset.value()));
}

PyObject* offset_datetime_from_local(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeFromLocal, args, nargs, kwnames);
  if (!a) return nullptr;
  const Date* d = a.instance<Date>(date_class, 0);
  // Each argument is looked at only after the one before it was accepted, so the last pointer
  // alone tells whether the three are usable.
  const Time* t = d == nullptr ? nullptr : a.instance<Time>(time_class, 1);
  const UtcOffset* offset = t == nullptr ? nullptr : a.instance<UtcOffset>(utc_offset_class, 2);
  if (offset == nullptr) return nullptr;
  // The local time less the offset gives the instant: 10:00 at +02:00 is 08:00 UTC. Three valid
  // arguments can still fail together, when this moves a local time near an end of the range
  // beyond it.
  return wrap_or_raise(offset_datetime_class, OffsetDateTime::from_local(*d, *t, *offset),
                       kInvalidLocalDateTime);
}

// The local fields are replaced and the offset kept; a value whose local form
// lies outside the range has no fields to keep, and fails as its getters do.
PyObject* offset_datetime_replace(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeReplace, args, nargs, kwnames);
  if (!a) return nullptr;
  const OffsetDateTime& odt = offset_datetime(self);
  // The local form serves as the source of the fields that the caller leaves out, so it has to
  // exist before the arguments are applied.
  const auto local = to_local(odt);
  if (!local) return raise_core_error(kLocalDateTimeOutOfRange, local.error());
  // Sets the given fields over the local ones. An empty result means the exception is set already,
  // so it is not wrapped in a second message.
  const auto replaced = replace_fields(a, local.value());
  if (!replaced) return nullptr;
  // The new fields are read under the old offset, so the instant moves with them: hour=0 on
  // 10:00+02:00 gives 00:00+02:00, which is 22:00 UTC of the day before, not midnight UTC.
  return wrap_or_raise(offset_datetime_class,
                       OffsetDateTime::from_local(replaced->date(), replaced->time(), odt.offset()),
                       kInvalidLocalDateTime);
}

PyObject* offset_datetime_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeParse, args, nargs, kwnames);
  std::string_view text;
  if (!a || !a.str(0, &text)) return nullptr;
  const auto parsed = OffsetDateTime::parse(text);
  // The parser's own error is not used: whatever was wrong, the message quotes the argument and
  // shows the expected form. It takes the Python object a[0] and not the view in text.
  if (!parsed) return raise_value_error_quoting(kInvalidStringBefore, a[0], kInvalidStringAfter);
  return wrap(offset_datetime_class, parsed.value());
}

// Calls parse() as Python would with one positional argument: the address of text serves as an
// argument array of length one, with no keyword names. Bulk parsing can thereby get the same value
// or the same error for a single text as a direct call.
PyObject* offset_datetime_parse_text(PyObject* text) {
  return offset_datetime_parse(nullptr, &text, 1, nullptr);
}

PyObject* offset_datetime_parse_format(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  // Reading the two arguments and matching the pattern are shared with other classes; the target
  // tells the shared code which type the parsed fields must make.
  return parse_formatted(PatternTarget::OffsetDateTime, kOffsetDateTimeParseFormat, args, nargs,
                         kwnames);
}

column::Stop offset_datetime_instances(PyObject* sequence, PyObject* result) {
  // The lambda returns the core result as it is, without raising, so a text that fails costs no
  // Python exception at this point. Each value goes into result through the bulk code, which also
  // reports where it stopped.
  return bulk::new_instances(offset_datetime_class, sequence, result,
                             [](std::string_view text) { return OffsetDateTime::parse(text); });
}

// The settings from which the bulk templates make parse_many and parse_array. The three count
// readers take a Python sequence, fixed-width items and Arrow buffers, and share
// parse_offset_nanos, so a text is read by the same rules whichever container holds it. Counts
// stand for UTC instants and lose the offset; instances makes full objects that keep it. A change
// to the accepted syntax must reach both parse_offset_nanos and OffsetDateTime::parse.
constexpr bulk::Parsing kOffsetDateTimeParsing{
    .parse_many = kOffsetDateTimeParseMany,
    .parse_array = kOffsetDateTimeParseArray,
    .parse_one = offset_datetime_parse_text,
    .instances = offset_datetime_instances,
    .counts = bulk::counts_from_sequence<column::parse_offset_nanos>,
    .fixed_width_counts = bulk::counts_from_fixed_width<column::parse_offset_nanos>,
    .nanos = true,
    .arrow_counts = bulk::counts_from_arrow<column::parse_offset_nanos>};

PyObject* offset_datetime_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeFromStdlib, args, nargs, kwnames);
  if (!a) return nullptr;
  const auto aware = stdlib::read_aware_datetime(a, 0);
  if (!aware) return nullptr;
  // A datetime.timezone may carry an offset with microseconds, which a UtcOffset cannot hold. Such
  // a value is refused here rather than rounded, since rounding would move the instant.
  const auto offset = stdlib::whole_second_offset(aware->offset);
  if (!offset) return nullptr;
  // Built from the local side, so the wall clock the caller saw is kept exactly and the instant is
  // derived from it; going by way of UTC first would gain nothing, as the offset is known.
  const auto made = OffsetDateTime::from_local(aware->local.date(), aware->local.time(), *offset);
  return wrap_or_raise(offset_datetime_class, made, kInvalidLocalDateTime);
}

// The local wall clock under a datetime.timezone of the same offset.
PyObject* offset_datetime_to_stdlib(PyObject* self, PyObject*) {
  const OffsetDateTime& odt = offset_datetime(self);
  // The zone is made before the local form is worked out, so an offset that datetime.timezone
  // refuses is reported first, even if the local form is out of range as well.
  PyObject* zone = stdlib::make_timezone(odt.offset());
  if (zone == nullptr) return nullptr;
  const auto local = to_local(odt);
  // Both outcomes are kept in one variable instead of returning at once, because the zone made
  // above must be released either way.
  PyObject* result = local ? stdlib::make_datetime(local.value(), zone)
                           : raise_core_error(kLocalDateTimeOutOfRange, local.error());
  // Gives up this function's own reference to the zone; a datetime that was made holds one for
  // itself.
  Py_DECREF(zone);
  return result;
}

// The instant in a named zone; the offset plays no part.
PyObject* offset_datetime_to_zone(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeToZone, args, nargs, kwnames);
  // A null zone covers both a call that does not fit the signature and an argument that names no
  // zone. In either case the exception is set, and the conversion below is not tried.
  const ZoneEntry* zone = a ? zone_argument(a[0], a.name(0)) : nullptr;
  return zone == nullptr ? nullptr : zoned_from_utc(offset_datetime(self).utc(), zone);
}

PyObject* offset_datetime_reduce(PyObject* self, PyObject*) {
  const OffsetDateTime& odt = offset_datetime(self);
  // The order must match the names secs, nanos and seconds that offset_datetime_reconstruct reads.
  // The nanosecond is taken from the UTC time; the local time has the same one, since offsets are
  // whole seconds.
  return reduce(offset_datetime_class,
                {from_i64(unix_timestamp(odt)), from_u64(odt.utc().time().nanosecond()),
                 from_i64(odt.offset().as_seconds())});
}

PyObject* offset_datetime_to_local(PyObject* self, PyObject*) {
  // What comes back is a plain DateTime, which no longer knows its offset; two values of one
  // instant under different offsets give different results here.
  return wrap_or_raise(datetime_class, to_local(offset_datetime(self)), kLocalDateTimeOutOfRange);
}

PyObject* offset_datetime_unix_timestamp(PyObject* self, PyObject*) {
  return from_i64(unix_timestamp(offset_datetime(self)));
}

PyObject* offset_datetime_unix_timestamp_nanos(PyObject* self, PyObject*) {
  // Needs 128 bits: in nanoseconds an int64 ends in the year 2262, while the end of the year 9999
  // is about 2.5 * 10^20 ns after the epoch.
  return from_i128(unix_timestamp_nanos(offset_datetime(self)));
}

PyObject* offset_datetime_unix_timestamp_millis(PyObject* self, PyObject*) {
  // The second argument is the length of the unit in nanoseconds. The count is floored, so an
  // instant 1 ns before the epoch gives -1 and not 0.
  return from_i128(unix_count(offset_datetime(self).utc(), 1'000'000));
}

PyObject* offset_datetime_unix_timestamp_micros(PyObject* self, PyObject*) {
  return from_i128(unix_count(offset_datetime(self).utc(), 1'000));
}

PyObject* offset_datetime_floor(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  // The local time is rounded, not the instant. Under +05:30 with a unit of one hour, 10:45 goes
  // down to 10:00 local time, which is 04:30 UTC and no whole hour there.
  return rounded(offset_datetime_class, offset_datetime(self), kOffsetDateTimeFloor,
                 Rounding::Floor, args, nargs, kwnames);
}

PyObject* offset_datetime_ceil(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  // Ceil moves forward and can cross midnight: 23:30 with a unit of one hour becomes 00:00 of the
  // next day, so at the very end of the range there may be no result to give.
  return rounded(offset_datetime_class, offset_datetime(self), kOffsetDateTimeCeil,
                 Rounding::Ceil, args, nargs, kwnames);
}

PyObject* offset_datetime_round(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  // HalfEven sends a tie to the even multiple: with a unit of one hour, 10:30 goes to 10:00 and
  // 11:30 to 12:00.
  return rounded(offset_datetime_class, offset_datetime(self), kOffsetDateTimeRound,
                 Rounding::HalfEven, args, nargs, kwnames);
}

// A local field; the local form of a value made by from_utc or add_duration
// may lie outside the date-time range, and then it has none.
PyObject* offset_datetime_field(PyObject* self, void* closure) {
  // Worked out anew at every access, since the local form is not kept. Code that needs several
  // fields does better to call to_local() once.
  const auto local = to_local(offset_datetime(self));
  if (!local) return raise_core_error(kLocalDateTimeOutOfRange, local.error());
  // The closure is the pointer into kFields given in the property table, and it tells field_of
  // which of the seven fields to return.
  return field_of(local.value(), closure);
}

PyObject* offset_datetime_add_duration(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeAddDuration, args, nargs, kwnames);
  if (!a) return nullptr;
  const Duration* dur = a.instance<Duration>(duration_class, 0);
  if (dur == nullptr) return nullptr;
  // The duration moves the instant and the offset stays. What is checked is the instant, so the
  // result can be valid while its local form is not.
  return wrap_or_raise(offset_datetime_class, add_duration(offset_datetime(self), *dur),
                       kDateTimeOutOfRange);
}

PyObject* offset_datetime_difference(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  const Arguments a(kOffsetDateTimeDifference, args, nargs, kwnames);
  if (!a) return nullptr;
  const OffsetDateTime* other = a.instance<OffsetDateTime>(offset_datetime_class, 0);
  if (other == nullptr) return nullptr;
  // Compares instants, self minus other: 10:00+02:00 less 08:00+00:00 is a duration of zero. The
  // result is negative when self is the earlier one.
  return wrap(duration_class, difference(offset_datetime(self), *other));
}

PyObject* offset_datetime_utc(PyObject* self, void*) {
  return wrap(datetime_class, offset_datetime(self).utc());
}

PyObject* offset_datetime_offset(PyObject* self, void*) {
  return wrap(utc_offset_class, offset_datetime(self).offset());
}

// The local form that the RFC 3339 text shows, or nothing with the internal
// error set when it lies outside the date-time range: only from_utc and
// add_duration make such values, and nothing but printing and to_local fails
// for them.
std::optional<DateTime> local_or_raise(PyObject* self) {
  const auto local = to_local(offset_datetime(self));
  if (local) return local.value();
  // str() and repr() report this internal error, while the getters, to_local() and a non-empty
  // format raise kLocalDateTimeOutOfRange for the same value. Callers may tell the two apart, so
  // they should not be merged in passing.
  raise_internal_error(kOffsetDateTimeLocalOutOfRange);
  return std::nullopt;
}

PyObject* offset_datetime_str(PyObject* self) {
  if (!check_receiver(offset_datetime_class, self)) return nullptr;
  // Settled before printing begins, so a failure returns here and the lambda has nothing left that
  // needs an error path.
  const auto local = local_or_raise(self);
  if (!local) return nullptr;
  const UtcOffset offset = offset_datetime(self).offset();
  return printed_by([&](TextSink& sink) {
    print_rfc3339(*local, offset, sink);
    return true;
  });
}

// Puts the same RFC 3339 text as str() into a call of parse(), so the result reads as an
// expression for the value with its offset. It fails where str() fails, as both need the local
// form.
PyObject* offset_datetime_repr(PyObject* self) {
  if (!check_receiver(offset_datetime_class, self)) return nullptr;
  const auto local = local_or_raise(self);
  if (!local) return nullptr;
  const UtcOffset offset = offset_datetime(self).offset();
  return printed_by([&](TextSink& sink) {
    sink.put("OffsetDateTime.parse('");
    print_rfc3339(*local, offset, sink);
    sink.put("')");
    return true;
  });
}

// The local wall clock and the offset. A value without a representable local
// form fails as to_local does, but an empty spec gives str(), which fails as
// str() does.
PyObject* offset_datetime_format(PyObject* self, PyObject* spec) {
  std::string_view pattern;
  if (!read_format_spec(spec, &pattern)) {
    return nullptr;
  }
  // Python calls __format__ with an empty spec for format(x) and for a plain f-string field, and
  // the convention is that this equals str(x). It must come before to_local below, which would
  // raise the other kind of error.
  if (pattern.empty()) return offset_datetime_str(self);
  const OffsetDateTime& odt = offset_datetime(self);
  const auto local = to_local(odt);
  if (!local) return raise_core_error(kLocalDateTimeOutOfRange, local.error());
  // The pattern sees the local date and time beside the offset in seconds, so what it prints
  // agrees with str() and not with the UTC fields.
  return formatted(spec, pattern,
                   {local.value().date(), local.value().time(), true, odt.offset().as_seconds()});
}

// The operators are add_duration and difference under other names, as for
// DateTime; the result keeps the offset of the OffsetDateTime operand.
PyObject* offset_datetime_add(PyObject* a, PyObject* b) {
  // Accepts the duration on either side. If both operands are OffsetDateTime, odt is a and the
  // test of dur turns b away; if neither is, odt falls to b and fails the first test.
  PyObject* odt = is_instance(offset_datetime_class, a) ? a : b;
  PyObject* dur = odt == a ? b : a;
  if (!is_instance(offset_datetime_class, odt) || !is_instance(duration_class, dur)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  return wrap_or_raise(offset_datetime_class,
                       add_duration(offset_datetime(odt), value_of<Duration>(dur)),
                       kDateTimeOutOfRange);
}

PyObject* offset_datetime_subtract(PyObject* a, PyObject* b) {
  // Unlike addition, the order counts: a duration less a date-time has no meaning, so a Duration
  // on the left ends in NotImplemented and, unless another type takes over, a TypeError.
  if (is_instance(offset_datetime_class, a)) {
    if (is_instance(duration_class, b)) {
      return wrap_or_raise(offset_datetime_class,
                           subtract_duration(offset_datetime(a), value_of<Duration>(b)),
                           kDateTimeOutOfRange);
    }
    if (is_instance(offset_datetime_class, b)) {
      // Two date-times give a Duration, by the same difference() as the method of that name, so
      // the offsets have no influence on the result.
      return wrap(duration_class, difference(offset_datetime(a), offset_datetime(b)));
    }
  }
  Py_RETURN_NOTIMPLEMENTED;
}

// Equality is field by field, offset included, while the order is that of the
// instants alone: one instant under two offsets is neither < nor > the other,
// yet not == either.
PyObject* offset_datetime_richcompare(PyObject* self, PyObject* other, int op) {
  if (!check_receiver(offset_datetime_class, self)) return nullptr;
  // For == and != Python falls back on identity when both sides decline, so comparing with an
  // object of an unrelated type gives False rather than an error; < and the other orderings raise
  // TypeError.
  if (!is_instance(offset_datetime_class, other)) Py_RETURN_NOTIMPLEMENTED;
  const OffsetDateTime& a = offset_datetime(self);
  const OffsetDateTime& b = offset_datetime(other);
  // Passes two separate answers, the order of the instants and the equality of the fields. For
  // 10:00+02:00 and 08:00+00:00 the first finds one instant while the second is false.
  return comparison_result(compare_instants(a, b), a == b, op);
}

Py_hash_t offset_datetime_hash(PyObject* self) {
  if (!check_receiver(offset_datetime_class, self)) return -1;
  const OffsetDateTime& odt = offset_datetime(self);
  // The offset goes into the hash because it counts for ==: values that are equal agree in both
  // parts. One instant under two offsets may therefore stand twice in a set or a dict.
  return python_hash(hash_message(odt.utc()).i32(odt.offset().as_seconds()).hash());
}

// Binds the functions above to their Python names. parse_many and parse_array have no function of
// their own here; bulk::method makes them from kOffsetDateTimeParsing at compile time, so their
// behavior is changed there. The leading text of each written-out docstring is what CPython shows
// as the signature.
PyMethodDef offset_datetime_methods[] = {
    args_method("replace", offset_datetime_replace,
        "replace($self, /, *, year=..., month=..., day=..., hour=..., minute=..., second=..., "
        "nanosecond=...)\n--\n\nReturn a copy with the given local fields replaced; the others and "
        "the offset are kept.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime "
        "instance.\n\nRaises:\n    ValueError: If the fields make no valid date or time, as Date() "
        "and Time() check them, or the instant lies outside the range."),
    args_class_method("from_utc", offset_datetime_from_utc,
        "from_utc($cls, utc, offset)\n--\n\nCreate an OffsetDateTime from a UTC DateTime and "
        "offset.\n\nArgs:\n    utc: A DateTime instance (in UTC).\n    offset: A UtcOffset "
        "instance.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime instance."),
    args_class_method("from_local", offset_datetime_from_local,
        "from_local($cls, date, time, offset)\n--\n\nCreate an OffsetDateTime from local date, "
        "time, and offset.\n\nArgs:\n    date: A Date instance (in local time).\n    time: A Time "
        "instance (in local time).\n    offset: A UtcOffset "
        "instance.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime "
        "instance.\n\nRaises:\n    ValueError: If the conversion fails."),
    args_method("to_zone", offset_datetime_to_zone,
        "to_zone($self, zone)\n--\n\nThe same instant in a named zone.\n\nArgs:\n    zone: A "
        "TimeZone or its key.\n\nReturns:\n    ZonedDateTime: The instant with the zone's offset "
        "at it.\n\nRaises:\n    TimeZoneNotFoundError: If no zone has that key."),
    no_args_method("to_local", offset_datetime_to_local,
        "to_local($self)\n--\n\nConvert to local DateTime.\n\nReturns:\n    DateTime: The local "
        "DateTime.\n\nRaises:\n    ValueError: If the conversion fails."),
    no_args_method("unix_timestamp", offset_datetime_unix_timestamp,
        "unix_timestamp($self)\n--\n\nGet Unix timestamp (seconds since Unix epoch)."),
    no_args_method("unix_timestamp_nanos", offset_datetime_unix_timestamp_nanos,
        "unix_timestamp_nanos($self)\n--\n\nGet Unix timestamp in nanoseconds."),
    no_args_method("unix_timestamp_millis", offset_datetime_unix_timestamp_millis,
        "unix_timestamp_millis($self)\n--\n\nGet whole milliseconds since the Unix epoch, the "
        "floor of the instant."),
    no_args_method("unix_timestamp_micros", offset_datetime_unix_timestamp_micros,
        "unix_timestamp_micros($self)\n--\n\nGet whole microseconds since the Unix epoch, the "
        "floor of the instant."),
    args_method("floor", offset_datetime_floor,
        "floor($self, unit)\n--\n\nRound the local time down to a multiple of unit counted from "
        "local midnight, keeping the offset.\n\nArgs:\n    unit: A Duration of 1 ns to 24 hours "
        "that divides a day.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime "
        "instance.\n\nRaises:\n    ValueError: If unit does not divide a day, or the local form or "
        "the result is out of range."),
    args_method("ceil", offset_datetime_ceil,
        "ceil($self, unit)\n--\n\nRound the local time up to a multiple of unit counted from local "
        "midnight, keeping the offset.\n\nArgs:\n    unit: A Duration of 1 ns to 24 hours that "
        "divides a day.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime "
        "instance.\n\nRaises:\n    ValueError: If unit does not divide a day, or the local form or "
        "the result is out of range."),
    args_method("round", offset_datetime_round,
        "round($self, unit)\n--\n\nRound the local time to the nearest multiple of unit counted "
        "from local midnight, a tie to the even multiple, keeping the offset.\n\nArgs:\n    unit: "
        "A Duration of 1 ns to 24 hours that divides a day.\n\nReturns:\n    OffsetDateTime: A new "
        "OffsetDateTime instance.\n\nRaises:\n    ValueError: If unit does not divide a day, or "
        "the local form or the result is out of range."),
    args_method("add_duration", offset_datetime_add_duration,
        "add_duration($self, dur)\n--\n\nAdd a duration.\n\nArgs:\n    dur: A Duration "
        "instance.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime "
        "instance.\n\nRaises:\n    ValueError: If the resulting datetime is out of range."),
    args_method("difference", offset_datetime_difference,
        "difference($self, other)\n--\n\nCalculate the difference between two "
        "OffsetDateTimes.\n\nArgs:\n    other: Another OffsetDateTime "
        "instance.\n\nReturns:\n    Duration: The duration between the two datetimes (self - "
        "other)."),
    args_class_method("parse", offset_datetime_parse,
        "parse($cls, s)\n--\n\nParse an OffsetDateTime from RFC 3339 format.\n\nArgs:\n    s: The "
        "string to parse.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime "
        "instance.\n\nRaises:\n    ValueError: If the string is not valid."),
    args_class_method("parse_format", offset_datetime_parse_format,
        QUORVANE_PARSE_FORMAT_DOC("OffsetDateTime", "an OffsetDateTime")),
    no_args_method("to_stdlib", offset_datetime_to_stdlib,
        "to_stdlib($self)\n--\n\nConvert to an aware datetime.datetime with a fixed offset.\n\nThe "
        "nanoseconds below a microsecond are dropped, toward the "
        "past.\n\nReturns:\n    datetime.datetime: The local date and time, with a "
        "datetime.timezone of the same offset.\n\nRaises:\n    ValueError: If the offset is +24:00 "
        "or -24:00, which datetime.timezone refuses, or the local year is outside 1 to 9999."),
    args_class_method("from_stdlib", offset_datetime_from_stdlib,
        "from_stdlib($cls, value)\n--\n\nCreate an OffsetDateTime from an aware datetime.datetime, "
        "keeping its local time and offset.\n\nArgs:\n    value: A datetime.datetime whose "
        "utcoffset() is not None.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime "
        "instance.\n\nRaises:\n    ValueError: If value is naive or its offset is not a whole "
        "number of seconds."),
    one_arg_method("__format__", offset_datetime_format, kFormatDoc),
    args_class_method("parse_many", bulk::method<kOffsetDateTimeParsing, bulk::parse_many>,
        "parse_many($cls, texts)\n--\n\nParse many OffsetDateTimes at once, as parse() parses "
        "each.\n\nArgs:\n    texts: An iterable of str; a list or tuple is read in place, any "
        "other iterable is consumed once.\n\nReturns:\n    list[OffsetDateTime]: The values, in "
        "order.\n\nRaises:\n    ValueError: For the first text parse() refuses, with its message "
        "and \" at index N\".\n    TypeError: For the first element that is not a str."),
    args_class_method("parse_array", bulk::method<kOffsetDateTimeParsing, bulk::parse_array>,
        "parse_array($cls, texts, *, to='numpy', errors='raise')\n--\n\nParse many RFC 3339 "
        "date-times into a NumPy array of datetime64[ns] or an Arrow timestamp array.\n\nThe array "
        "holds the UTC instants: the offsets are not kept.\n\nArgs:\n    texts: A list or tuple of "
        "str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of str objects; a "
        "pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or string_view), "
        "such as a pyarrow Array or ChunkedArray or a polars Series, read from its buffers. A "
        "missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow null) "
        "becomes NaT.\n    to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.\n    errors: "
        "'raise' to stop at the first text that does not parse, with its error; 'null' to make it "
        "a missing value and go on.\n\nReturns:\n    numpy.ndarray | ArrowColumn: The values as "
        "datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array where a missing value is "
        "null.\n\nRaises:\n    ValueError: Unless errors is 'null': for the first text parse() "
        "refuses, with its message and \" at index N\", or for an instant outside datetime64[ns] "
        "(years 1677 to 2262); for a malformed Arrow array.\n    TypeError: For the first element "
        "that is not a str, or an Arrow array that is not of strings.\n    ImportError: If NumPy "
        "is not installed and a NumPy array is read or made."),
    no_args_method("__reduce__", offset_datetime_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", offset_datetime_reduce, kReduceExDoc),
    kEndOfMethods,
};

// The name ends up in pickles and the three ints follow the order of offset_datetime_reduce, so
// neither can change without losing the pickles made before.
PyMethodDef offset_datetime_reconstructor = args_method(
    "_offset_date_time", offset_datetime_reconstruct,
    "_offset_date_time(secs, nanos, seconds)\n--\n\nRebuild a pickled OffsetDateTime from the Unix "
    "timestamp and nanosecond of its instant, as _date_time takes them, and its offset in "
    "seconds.\n\nRaises:\n    ValueError: If the instant or the offset is out of range.");

// The seven local fields share one getter and differ in the pointer passed to it, so the indices
// must follow the order of kFields. utc and offset need no local form and so work even for a value
// whose other properties raise.
PyGetSetDef offset_datetime_getset[] = {
    property("utc", offset_datetime_utc),
    property("offset", offset_datetime_offset),
    property("year", offset_datetime_field, &kFields[0]),
    property("month", offset_datetime_field, &kFields[1]),
    property("day", offset_datetime_field, &kFields[2]),
    property("hour", offset_datetime_field, &kFields[3]),
    property("minute", offset_datetime_field, &kFields[4]),
    property("second", offset_datetime_field, &kFields[5]),
    property("nanosecond", offset_datetime_field, &kFields[6]),
    kEndOfProperties,
};

// One add slot serves both orders of the operands, as CPython calls it for the right operand's
// type too; there is no separate entry for a reflected addition.
PyType_Slot offset_datetime_slots[] = {
    slot(Py_nb_add, offset_datetime_add),
    slot(Py_nb_subtract, offset_datetime_subtract),
    slot(Py_tp_str, offset_datetime_str),
    slot(Py_tp_repr, offset_datetime_repr),
    slot(Py_tp_richcompare, offset_datetime_richcompare),
    slot(Py_tp_hash, offset_datetime_hash),
    slot(Py_tp_methods, offset_datetime_methods),
    slot(Py_tp_getset, offset_datetime_getset),
    kEndOfSlots,
};

PyType_Spec offset_datetime_spec =
    type_spec<PyOffsetDateTime>("quorvane.OffsetDateTime", offset_datetime_slots);

}  // namespace

// The functions above use this object before the point where it is defined, which works through a
// declaration seen earlier. It has external linkage, so other files refer to the same class.
Class utc_offset_class = {.name = "UtcOffset",
                          .spec = &utc_offset_spec,
                          .new_slot = construct_slot<utc_offset_class>,
                          .reconstructor_def = &utc_offset_reconstructor};
// Naming the object as a template argument inside its own initializer is allowed, because only its
// identity is needed there and not its contents, which are still being set.
Class offset_datetime_class = {.name = "OffsetDateTime",
                               .spec = &offset_datetime_spec,
                               .new_slot = construct_slot<offset_datetime_class>,
                               .reconstructor_def = &offset_datetime_reconstructor};

}  // namespace quorvane::binding
