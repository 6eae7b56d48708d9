// The Date and Weekday classes.
#include "module/binding/classes.h"
#include "core/siphash.h"
#include "module/columns/bulk.h"
#include "module/binding/messages.h"
#include "module/classes/stdlib.h"

#include <structmember.h>

#include <array>
#include <cassert>
#include <bit>
#include <cstddef>

namespace quorvane::binding {
namespace {

// ---------------------------------------------------------------------------
// Held ints

// The ints 0 to 366, made with the first class that needs them and kept for
// the life of the process: the results of a small range (a month, a day, a
// day of the year, a weekday number) are handed out from here. On PyPy an int
// made in C and handed over costs several times a call that returns an
// object it already knows.
constexpr int kHeldInts = 367;
// Static storage starts out all null, and make_held_ints fills each slot with the int equal to its
// index. The array keeps one reference per int. The top index, 366, is the ordinal of 31 December
// in a leap year, the largest value handed out from here.
PyObject* held_ints[kHeldInts];

// Both classes call this from their add_attributes hooks, so it must bear being run twice. It
// fills only the slots that are still null: a second run just checks them, and a run after a
// failed allocation resumes at the slot that failed. On -1 the Python error from PyLong_FromLong
// is set.
int make_held_ints() {
  for (int i = 0; i < kHeldInts; ++i) {
    if (held_ints[i] == nullptr && (held_ints[i] = PyLong_FromLong(i)) == nullptr) return -1;
  }
  return 0;
}

// A new reference to the held int n, 0 <= n < kHeldInts.
PyObject* held_int(int n) {
  // The assert vanishes in an NDEBUG build, so the range is the caller's duty. The callers here
  // pass a weekday number (1 to 7) or a day of the year (1 to 366). The ints must also exist
  // already, which holds once either type has been made.
  assert(0 <= n && n < kHeldInts);
  // The caller will release what it receives, so it gets a reference of its own; otherwise the
  // array's single reference would be used up and the slot left dangling.
  Py_INCREF(held_ints[n]);
  return held_ints[n];
}

// ---------------------------------------------------------------------------
// Weekday

// The seven shared instances, made with the type; Date.weekday() hands them
// out so that a day compares equal (and identical) to its class attribute.
// The module owns them: whatever becomes of the class attributes, these stay.
PyObject* weekday_instances[7];
// Their names, made once: str() hands out the same immutable string.
PyObject* weekday_names[7];

// Indexed by the numeric code of Weekday, so the order must follow the enum: code 0 is MONDAY,
// code 6 is SUNDAY. The same strings serve as class attribute names and as the names written into
// pickles, so changing one also stops older pickles from loading.
constexpr const char* kWeekdayAttributes[7] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                               "FRIDAY", "SATURDAY", "SUNDAY"};

// Runs as the add_attributes hook of the Weekday type. Each instance is allocated straight from
// the type, then entered in the type's dict and in weekday_instances, with its text in
// weekday_names. Any failure returns -1 with a Python error set.
int weekday_add_attributes(PyTypeObject* type) {
  if (make_held_ints() < 0) return -1;
  for (int code = 0; code < 7; ++code) {
    auto* object = reinterpret_cast<PyWeekday*>(type->tp_alloc(type, 0));
    if (object == nullptr) return -1;
    object->value = static_cast<Weekday>(code);
    // The dict takes a reference of its own, so the one from tp_alloc still belongs to this
    // function. On success it passes to weekday_instances below, which is why a deleted class
    // attribute does not free the object; on failure it is dropped here.
    if (PyDict_SetItemString(type->tp_dict, kWeekdayAttributes[code],
                             reinterpret_cast<PyObject*>(object)) < 0) {
      Py_DECREF(object);
      return -1;
    }
    weekday_instances[code] = reinterpret_cast<PyObject*>(object);
    weekday_names[code] = from_text(name(static_cast<Weekday>(code)));
    if (weekday_names[code] == nullptr) return -1;
  }
  return 0;
}

// Serves as both str() and repr(), so the two give the same text. The receiver is checked first
// because value_of reads the object's memory as a Weekday.
PyObject* weekday_str(PyObject* self) {
  if (!check_receiver(weekday_class, self)) return nullptr;
  PyObject* text = weekday_names[static_cast<int>(value_of<Weekday>(self))];
  Py_INCREF(text);
  return text;
}

// The number is 1 for Monday to 7 for Sunday, one more than the code used to index the arrays
// above, and well inside the held ints.
PyObject* weekday_number_from_monday(PyObject* self, PyObject*) {
  return held_int(number_from_monday(value_of<Weekday>(self)));
}

// Pickled by name, as the class attribute, so that it unpickles to that
// same shared object.
PyObject* weekday_reduce(PyObject* self, PyObject*) {
  // When __reduce__ returns a string, pickle takes it as the name of a global and stores only that
  // name; Monday gives "Weekday.MONDAY". While pickling, it looks the name up and refuses unless
  // it finds this very object, so the class attributes must stay the shared instances.
  const auto day = static_cast<std::size_t>(value_of<Weekday>(self));
  return PyUnicode_FromFormat("Weekday.%s", kWeekdayAttributes[day]);
}

PyMethodDef weekday_methods[] = {
    no_args_method("number_from_monday", weekday_number_from_monday,
        "number_from_monday($self)\n--\n\nGet the weekday number from Monday (1-7)."),
    no_args_method("__reduce__", weekday_reduce, kReduceDoc),
    kEndOfMethods,
};

PyType_Slot weekday_slots[] = {
    slot(Py_tp_str, weekday_str),
    slot(Py_tp_repr, weekday_str),
    slot(Py_tp_methods, weekday_methods),
    kEndOfSlots,
};

// The part of the name before the last dot becomes the type's __module__. Pickle searches that
// module for names such as "Weekday.MONDAY", so the type has to be reachable there as Weekday.
PyType_Spec weekday_spec = type_spec<PyWeekday>("quorvane.Weekday", weekday_slots);

// ---------------------------------------------------------------------------
// Date

constexpr std::string_view kInvalidDateString = "Invalid date string: ";
// Prefix for a result that leaves the supported range. date_add_days uses it directly, and the
// NumPy and array conversions get it through kDateCounts.
constexpr std::string_view kDateOutOfRange = "Date out of range: ";

// The position of a name in the list is the index that the function passes to Arguments: here 0 is
// the year, 1 the month and 2 the day. Reordering a list means changing the indices in the
// function that reads it.
constexpr auto kDateNew = signature("Date.__new__()", {"year", "month", "day"});
constexpr auto kDateParse = signature("Date.parse()", {"s"});
constexpr auto kDateParseFormat = signature("Date.parse_format()", {"text", "pattern"});
constexpr auto kDateFromDays = signature("Date.from_days_since_unix_epoch()", {"days"});
constexpr auto kDateAddDays = signature("Date.add_days()", {"days"});
constexpr auto kDateFromStdlib = signature("Date.from_stdlib()", {"value"});
constexpr auto kDateReconstruct = signature("_date()", {"days"});
constexpr auto kDateFromIsoWeekDate = signature("Date.from_iso_week_date()",
                                                {"iso_year", "week", "weekday"});
constexpr auto kDateParseMany = signature("Date.parse_many()", {"texts"});
// "*" marks the following parameters as keyword-only and takes no index of its own. The trailing
// number counts the parameters at the end that may be left out: 2 here, for to and errors.
constexpr auto kDateParseArray = signature("Date.parse_array()", {"texts", "*", "to", "errors"}, 2);
constexpr auto kDateFormatArray = signature("Date.format_array()", {"array", "*", "to"}, 1);
constexpr auto kDateFromNumpy = signature("Date.from_numpy()", {"value"});
constexpr auto kDateFromArray = signature("Date.from_array()", {"array"});
constexpr auto kDateToArray = signature("Date.to_array()", {"values", "*", "to"}, 1);
constexpr auto kDateDaysUntil = signature("Date.days_until()", {"other"});
constexpr auto kDateAddMonths = signature("Date.add_months()", {"months"});
constexpr auto kDateAddYears = signature("Date.add_years()", {"years"});
// With "*" not counted, year, month and day have indices 0, 1 and 2. All three are optional, so
// date_replace has to ask given() before it reads one.
constexpr auto kDateReplace = signature("Date.replace()", {"*", "year", "month", "day"}, 3);

// The two refusals a count from an array or a numpy.datetime64 can meet: it lies outside the range
// of Date, or its finer unit does not divide into whole days. One constant keeps the wording the
// same for from_numpy, format_array and from_array.
constexpr numpy::CountMessages kDateCounts{kDateOutOfRange, "Value is not a whole day"};

// Does not check the type, so the caller must know that self is a Date. The reference points into
// the Python object and is good only while that object lives.
const Date& date(PyObject* self) { return value_of<Date>(self); }

// The vectorcall form of the constructor. nargsf can carry a flag bit beside the count, which
// PyVectorcall_NARGS strips. The first parameter is ignored and the result is made from
// date_class.
PyObject* date_new(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  const Arguments a(kDateNew, args, PyVectorcall_NARGS(nargsf), kwnames);
  std::int32_t year;
  std::uint8_t month, day;
  // The chain stops at the first argument that fails, so the uninitialised locals are read only
  // when all three were converted. Conversion settles just the integer width: a month of 13 fits
  // in a byte, and it is Date::create that has to judge it.
  if (!a || !a.i32(0, &year) || !a.u8(1, &month) || !a.u8(2, &day)) return nullptr;
  return wrap_or_raise(date_class, Date::create(year, month, day), kInvalidDate);
}

PyObject* date_replace(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  const Arguments a(kDateReplace, args, nargs, kwnames);
  if (!a) return nullptr;
  // Starts from the current fields and overwrites those given, then validates the three together.
  // So 2024-01-31 with month=2 becomes 2024-02-31 and is refused, not moved to the end of February
  // as add_months would do, while month=2 and day=29 in one call is accepted.
  const Date& d = date(self);
  std::int32_t year = d.year();
  std::uint8_t month = d.month(), day = d.day();
  if ((a.given(0) && !a.i32(0, &year)) || (a.given(1) && !a.u8(1, &month)) ||
      (a.given(2) && !a.u8(2, &day))) {
    return nullptr;
  }
  return wrap_or_raise(date_class, Date::create(year, month, day), kInvalidDate);
}

PyObject* date_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kDateParse, args, nargs, kwnames);
  std::string_view text;
  if (!a || !a.str(0, &text)) return nullptr;
  return wrap_or_raise(date_class, Date::parse(text), kInvalidDateString);
}

// Lets bulk code parse one text through the same path as Date.parse(), so a bad text raises the
// same error. The address of the single pointer serves as an argument array of length one; the
// class may be null because date_parse does not use it.
PyObject* date_parse_text(PyObject* text) { return date_parse(nullptr, &text, 1, nullptr); }

PyObject* date_parse_format(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return parse_formatted(PatternTarget::Date, kDateParseFormat, args, nargs, kwnames);
}

column::Stop date_instances(PyObject* sequence, PyObject* result) {
  return bulk::new_instances(date_class, sequence, result,
                             [](std::string_view text) { return Date::parse(text); });
}

// This table is a template argument of bulk::method in date_methods, so it has to be a
// compile-time constant. The three counts entries share column::parse_days and differ in how the
// texts are read: from a sequence, from fixed-width items or from Arrow buffers.
constexpr bulk::Parsing kDateParsing{
    .parse_many = kDateParseMany,
    .parse_array = kDateParseArray,
    .parse_one = date_parse_text,
    .instances = date_instances,
    .counts = bulk::counts_from_sequence<column::parse_days>,
    .fixed_width_counts = bulk::counts_from_fixed_width<column::parse_days>,
    .arrow_counts = bulk::counts_from_arrow<column::parse_days>};

// Both printers use column::date_from_count to turn a day count back into a Date, so the bulk path
// and the single-value path agree on which counts are in range.
constexpr bulk::Formatting kDateFormatting{
    .format_array = kDateFormatArray,
    .messages = kDateCounts,
    .print = bulk::print_counts<Date, column::date_from_count>,
    .print_one = bulk::print_count<Date, column::date_from_count>};

PyObject* date_to_numpy(PyObject* self, PyObject*) {
  const numpy::Api* np = numpy::api("Date.to_numpy()");
  if (np == nullptr) return nullptr;
  // datetime64[D] and days_since_unix_epoch both count whole days from 1970-01-01, so the count
  // goes over without scaling: 1970-01-02 is 1 in each.
  return numpy::make_scalar(*np, false, days_since_unix_epoch(date(self)), "D");
}

PyObject* date_from_numpy(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return numpy::from_scalar<Date, column::date_from_count>(date_class, kDateFromNumpy, false,
                                                           kDateCounts, args, nargs, kwnames);
}

// The reverse of from_count for to_array. The result is always true because every Date has a day
// count; the bool is there for the shape of the callback. The value must already be known to be a
// Date, as date() does not check.
bool date_day_count(PyObject* value, std::int64_t* days) {
  *days = days_since_unix_epoch(date(value));
  return true;
}

constexpr bulk::Converting kDateConverting{
    .from_array = kDateFromArray,
    .to_array = kDateToArray,
    .cls = &date_class,
    .messages = kDateCounts,
    .from_count = bulk::instance_of_count<Date, column::date_from_count>,
    .to_count = date_day_count};

// A date from its day count, under the signature of the function called.
PyObject* date_from_day_count(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  // The caller's signature names the function in argument errors, so a bad call to
  // from_days_since_unix_epoch and a bad pickle through _date each report their own name.
  const Arguments a(sig, args, nargs, kwnames);
  std::int64_t days;
  if (!a || !a.i64(0, &days)) return nullptr;
  return wrap_or_raise(date_class, Date::from_days_since_unix_epoch(days), kInvalidDate);
}

PyObject* date_from_days(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return date_from_day_count(kDateFromDays, args, nargs, kwnames);
}

// A pickled date: its day count, checked as from_days_since_unix_epoch checks it.
PyObject* date_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return date_from_day_count(kDateReconstruct, args, nargs, kwnames);
}

PyObject* date_add_days(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  const Arguments a(kDateAddDays, args, nargs, kwnames);
  std::int64_t days;
  if (!a || !a.i64(0, &days)) return nullptr;
  // days may be negative or as large as 64 bits allow. add_days gives back a result that can be a
  // failure, and wrap_or_raise turns it into either a new Date or a ValueError.
  return wrap_or_raise(date_class, add_days(date(self), days), kDateOutOfRange);
}

PyObject* date_days_until(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  const Arguments a(kDateDaysUntil, args, nargs, kwnames);
  if (!a) return nullptr;
  // Null means that the argument is not a Date and the error is already set. The pointer leads
  // into the argument object, which the caller keeps alive during the call, so no reference is
  // taken.
  const Date* other = a.instance<Date>(date_class, 0);
  if (other == nullptr) return nullptr;
  return from_i64(days_until(date(self), *other));
}

PyObject* date_add_months(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  const Arguments a(kDateAddMonths, args, nargs, kwnames);
  std::int64_t months;
  if (!a || !a.i64(0, &months)) return nullptr;
  // The day is fitted to the target month on each call, so steps do not add up: 2024-01-31 plus
  // one month is 2024-02-29, and one more gives 2024-03-29, whereas plus two months at once gives
  // 2024-03-31.
  return wrap_or_raise_text(date_class, add_months(date(self), months), kDateBeyondRange);
}

PyObject* date_add_years(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  const Arguments a(kDateAddYears, args, nargs, kwnames);
  std::int64_t years;
  if (!a || !a.i64(0, &years)) return nullptr;
  // As with months, single steps can differ from one jump: 2024-02-29 plus four years is
  // 2028-02-29, but four steps of one year pass through 28 February and stay there.
  return wrap_or_raise_text(date_class, add_years(date(self), years), kDateBeyondRange);
}

// a - b is b.days_until(a): the days from b to a, as an int.
PyObject* date_subtract(PyObject* a, PyObject* b) {
  // Python calls this slot when either operand is a Date, so a may be the foreign one and both
  // need the check. NotImplemented, unlike an error, lets the other type try; if it declines too,
  // Python raises the TypeError.
  if (!is_instance(date_class, a) || !is_instance(date_class, b)) Py_RETURN_NOTIMPLEMENTED;
  // The operands are swapped because days_until counts from its first argument to its second:
  // 2024-03-01 minus 2024-02-28 gives 2, across the leap day.
  return from_i64(days_until(date(b), date(a)));
}

PyObject* date_from_iso_week_date(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  const Arguments a(kDateFromIsoWeekDate, args, nargs, kwnames);
  // All three are read as 64-bit ints. The ISO year needs it: the last days of 2147483647 belong
  // to ISO year 2147483648, which does not fit in 32 bits, and the round trip from iso_week_date
  // must accept it. The ranges of week and weekday are left to from_iso_week_date.
  std::int64_t iso_year, week, weekday;
  if (!a || !a.i64(0, &iso_year) || !a.i64(1, &week) || !a.i64(2, &weekday)) return nullptr;
  return wrap_or_raise(date_class, from_iso_week_date(iso_year, week, weekday), kInvalidDate);
}

PyObject* date_iso_week_date(PyObject* self, PyObject*) {
  if (!check_receiver(date_class, self)) return nullptr;
  // The ISO year can differ from the calendar year: 2024-12-30 is the Monday of the week holding 1
  // January 2025, so it gives (2025, 1, 1).
  const IsoWeekDate iso = iso_week_date(date(self));
  PyObject* fields[] = {from_i64(iso.year), from_i64(iso.week), from_i64(iso.weekday)};
  // The tuple is made only if all three ints were. On any failure the ints that do exist are
  // released, and Py_XDECREF skips the null ones.
  PyObject* tuple = fields[0] && fields[1] && fields[2] ? PyTuple_New(3) : nullptr;
  if (tuple == nullptr) {
    for (PyObject* field : fields) Py_XDECREF(field);
    return nullptr;
  }
  // PyTuple_SET_ITEM takes over each reference, so the fields must not be released after this. It
  // is meant for filling a fresh tuple that nobody else has seen.
  for (Py_ssize_t i = 0; i < 3; ++i) PyTuple_SET_ITEM(tuple, i, fields[i]);
  return tuple;
}

PyObject* date_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  const Arguments a(kDateFromStdlib, args, nargs, kwnames);
  if (!a) return nullptr;
  // An empty result means that read_date has refused the argument and set the error. A value that
  // comes back is already a valid Date, so wrap needs no range check.
  const auto d = stdlib::read_date(a, 0);
  return d ? wrap(date_class, *d) : nullptr;
}

PyObject* date_to_stdlib(PyObject* self, PyObject*) {
  return stdlib::make_date(date(self));
}

// Stands behind both __reduce__ and __reduce_ex__; the second parameter, which holds the protocol
// number in the latter case, is ignored. The one day count written here is what date_reconstruct
// reads back, so the two must change together.
PyObject* date_reduce(PyObject* self, PyObject*) {
  return reduce(date_class, {from_i64(days_since_unix_epoch(date(self)))});
}

PyObject* date_days_since_unix_epoch(PyObject* self, PyObject*) {
  return from_i64(days_since_unix_epoch(date(self)));
}

PyObject* date_weekday(PyObject* self, PyObject*) {
  // The Weekday type may not have been made yet when the first Date is asked for its weekday.
  // type_of makes it, and with it the instances, or returns null with an error set. Later calls
  // cost one pointer test. 1970-01-01, a Thursday, then picks index 3.
  if (weekday_instances[0] == nullptr && type_of(weekday_class) == nullptr) return nullptr;
  PyObject* day = weekday_instances[static_cast<int>(weekday(date(self)))];
  Py_INCREF(day);
  return day;
}

PyObject* date_ordinal(PyObject* self, PyObject*) {
  // Runs from 1 to 366, so 2024-12-31 reaches the last held int. The ints exist because
  // date_add_attributes fills them when the Date type is made.
  return held_int(ordinal(date(self)));
}

PyObject* date_str(PyObject* self) {
  if (!check_receiver(date_class, self)) return nullptr;
  return printed(date(self));
}

PyObject* date_repr(PyObject* self) {
  if (!check_receiver(date_class, self)) return nullptr;
  const Date& d = date(self);
  // Writes the text as a keyword call that Date() itself accepts, such as Date(year=2024,
  // month=12, day=31). The final true tells printed_by that the printing succeeded.
  return printed_by([&](TextSink& sink) {
    sink.put("Date(year=");
    sink.put_decimal(d.year());
    sink.put(", month=");
    sink.put_decimal(d.month());
    sink.put(", day=");
    sink.put_decimal(d.day());
    sink.put(')');
    return true;
  });
}

PyObject* date_format(PyObject* self, PyObject* spec) {
  std::string_view pattern;
  if (!read_format_spec(spec, &pattern)) return nullptr;
  // An empty spec, as in format(d) or a plain f-string field, gives the same text as str(d), which
  // is the Python convention.
  if (pattern.empty()) return date_str(self);
  // pattern is a view that holds no text of its own; spec is borrowed from the caller and stays
  // alive for the whole call.
  return formatted(spec, pattern, {date(self), FormatFields::kNoTime, false, 0});
}

PyObject* date_richcompare(PyObject* self, PyObject* other, int op) {
  return richcompare<Date>(date_class, self, other, op);
}

Py_hash_t date_hash(PyObject* self) {
  // -1 is Python's signal for a failed hash, and it goes with the error set by check_receiver.
  if (!check_receiver(date_class, self)) return -1;
  const Date& d = date(self);
  // Hashes the same three fields that make up the date, in a fixed order and at fixed widths, so
  // equal dates hash alike, as dicts and sets require.
  return python_hash(HashMessage().i32(d.year()).u8(d.month()).u8(d.day()).hash());
}

// Each docstring opens with a signature line closed by "--" and a blank line. CPython cuts that
// part off and offers it as __text_signature__, which inspect and help() read, so the layout must
// be kept. The kind of each entry must match its function's parameters: no_args, one_arg or args
// with keywords.
PyMethodDef date_methods[] = {
    args_method("replace", date_replace,
        "replace($self, /, *, year=..., month=..., day=...)\n--\n\nReturn a copy with the given "
        "fields replaced; the others are kept.\n\nReturns:\n    Date: A new Date "
        "instance.\n\nRaises:\n    ValueError: If the fields make no valid date, as Date() checks "
        "them."),
    args_class_method("parse", date_parse,
        "parse($cls, s)\n--\n\nParse a date from ISO format (YYYY-MM-DD).\n\nArgs:\n    s: The "
        "string to parse.\n\nReturns:\n    Date: A new Date instance.\n\nRaises:\n    ValueError: "
        "If the string is not a valid date."),
    args_class_method("parse_format", date_parse_format,
        QUORVANE_PARSE_FORMAT_DOC("Date", "a date")),
    args_class_method("from_days_since_unix_epoch", date_from_days,
        "from_days_since_unix_epoch($cls, days)\n--\n\nCreate a Date from days since Unix epoch "
        "(1970-01-01).\n\nArgs:\n    days: Days since Unix epoch.\n\nReturns:\n    Date: A new "
        "Date instance.\n\nRaises:\n    ValueError: If the date is out of range."),
    no_args_method("days_since_unix_epoch", date_days_since_unix_epoch,
        "days_since_unix_epoch($self)\n--\n\nConvert to days since Unix epoch (1970-01-01)."),
    no_args_method("weekday", date_weekday, "weekday($self)\n--\n\nGet the weekday."),
    no_args_method("ordinal", date_ordinal,
        "ordinal($self)\n--\n\nGet the day of the year (1-366)."),
    args_method("add_days", date_add_days,
        "add_days($self, days)\n--\n\nAdd days to the date.\n\nArgs:\n    days: Number of days to "
        "add (can be negative).\n\nReturns:\n    Date: A new Date "
        "instance.\n\nRaises:\n    ValueError: If the resulting date is out of range."),
    args_method("days_until", date_days_until,
        "days_until($self, other)\n--\n\nCount the days from this date to "
        "other.\n\nArgs:\n    other: Another Date instance.\n\nReturns:\n    int: Positive when "
        "other is later; the same as other - self."),
    args_method("add_months", date_add_months,
        "add_months($self, months)\n--\n\nAdd calendar months, keeping the day of the month where "
        "the new month has it and taking the month's last day where it does not (2024-01-31 plus "
        "one month is 2024-02-29).\n\nArgs:\n    months: The months to add, negative to go "
        "back.\n\nReturns:\n    Date: A new Date instance.\n\nRaises:\n    ValueError: If the "
        "resulting date is out of range."),
    args_method("add_years", date_add_years,
        "add_years($self, years)\n--\n\nAdd calendar years, keeping the month and day; 29 February "
        "becomes 28 February in a common year.\n\nArgs:\n    years: The years to add, negative to "
        "go back.\n\nReturns:\n    Date: A new Date instance.\n\nRaises:\n    ValueError: If the "
        "resulting date is out of range."),
    no_args_method("iso_week_date", date_iso_week_date,
        "iso_week_date($self)\n--\n\nGet the ISO 8601 week date, as datetime.date.isocalendar() "
        "does.\n\nReturns:\n    tuple[int, int, int]: The ISO year, the week (1-53) and the "
        "weekday (1 for Monday to 7). The ISO year is the year before or after for a few days "
        "around 1 January; for the last days of 2147483647 it is 2147483648."),
    args_class_method("from_iso_week_date", date_from_iso_week_date,
        "from_iso_week_date($cls, iso_year, week, weekday)\n--\n\nCreate a Date from an ISO 8601 "
        "week date; the inverse of iso_week_date().\n\nArgs:\n    iso_year: The ISO week-numbering "
        "year.\n    week: The week, 1 to 52 or 53 (as the year has).\n    weekday: 1 (Monday) to 7 "
        "(Sunday).\n\nReturns:\n    Date: A new Date instance.\n\nRaises:\n    ValueError: If the "
        "week or the weekday is invalid, or the date is out of range."),
    one_arg_method("__format__", date_format, kFormatDoc),
    no_args_method("to_stdlib", date_to_stdlib,
        "to_stdlib($self)\n--\n\nConvert to a datetime.date.\n\nReturns:\n    datetime.date: The "
        "same date.\n\nRaises:\n    ValueError: If the year is outside 1 to 9999, the years "
        "datetime.date holds."),
    args_class_method("from_stdlib", date_from_stdlib,
        "from_stdlib($cls, value)\n--\n\nCreate a Date from a datetime.date.\n\nArgs:\n    value: "
        "A datetime.date; a datetime.datetime is refused.\n\nReturns:\n    Date: A new Date "
        "instance."),
    args_class_method("parse_many", bulk::method<kDateParsing, bulk::parse_many>,
        "parse_many($cls, texts)\n--\n\nParse many dates at once, as parse() parses "
        "each.\n\nArgs:\n    texts: An iterable of str; a list or tuple is read in place, any "
        "other iterable is consumed once.\n\nReturns:\n    list[Date]: The values, in "
        "order.\n\nRaises:\n    ValueError: For the first text parse() refuses, with its message "
        "and \" at index N\".\n    TypeError: For the first element that is not a str."),
    args_class_method("parse_array", bulk::method<kDateParsing, bulk::parse_array>,
        "parse_array($cls, texts, *, to='numpy', errors='raise')\n--\n\nParse many dates into a "
        "NumPy "
        "array of datetime64[D] or an Arrow date32 array.\n\nArgs:\n    texts: A list or tuple of "
        "str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of str objects; a "
        "pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or string_view), "
        "such as a pyarrow Array or ChunkedArray or a polars Series, read from its buffers. A "
        "missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow null) "
        "becomes NaT.\n    to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.\n    errors: "
        "'raise' to stop at the first text that does not parse, with its error; 'null' to make it "
        "a missing value and go on.\n\nReturns:\n    numpy.ndarray | ArrowColumn: The values as "
        "datetime64[D], or as an Arrow date32 array where a missing value is "
        "null.\n\nRaises:\n    ValueError: Unless errors is 'null': for the first text parse() "
        "refuses, with its message and \" at index N\"; for a date outside date32 when to is "
        "'arrow'; for a malformed Arrow array.\n    TypeError: For the first element that is not a "
        "str, or an Arrow array that is not of strings.\n    ImportError: If NumPy is not "
        "installed and a NumPy array is read or made."),
    args_class_method("format_array", bulk::method<kDateFormatting, bulk::format_array>,
        "format_array($cls, array, *, to='list')\n--\n\nFormat a NumPy datetime64 array or an "
        "Arrow "
        "date or timestamp array as texts, each exactly str() of the Date.\n\nArgs:\n    array: A "
        "one-dimensional datetime64 array of any unit, or an Arrow array or stream of date32, "
        "date64 or timestamps of any unit; every value a whole day.\n    to: 'list' for a list of "
        "str, 'arrow' for an ArrowColumn of utf8 texts printed into one buffer, where NaT and null "
        "become null.\n\nReturns:\n    list[str] | ArrowColumn: The texts, in "
        "order.\n\nRaises:\n    ValueError: For the first value that is not a whole day or out of "
        "range, or NaT or null when to is 'list', with \" at index N\".\n    TypeError: For an "
        "array of another type.\n    ImportError: If NumPy is not installed and a NumPy array is "
        "read."),
    no_args_method("to_numpy", date_to_numpy,
        "to_numpy($self)\n--\n\nConvert to a numpy.datetime64 in "
        "days.\n\nReturns:\n    numpy.datetime64: The same date, unit "
        "'D'.\n\nRaises:\n    ImportError: If NumPy is not installed."),
    args_class_method("from_numpy", date_from_numpy,
        "from_numpy($cls, value)\n--\n\nCreate a Date from a numpy.datetime64 of any unit whose "
        "value is a whole day.\n\nArgs:\n    value: A numpy.datetime64.\n\nReturns:\n    Date: A "
        "new Date instance.\n\nRaises:\n    ValueError: If value is NaT, not a whole day, or out "
        "of range.\n    ImportError: If NumPy is not installed."),
    args_class_method("from_array", bulk::method<kDateConverting, bulk::from_array>,
        "from_array($cls, array)\n--\n\nCreate a Date for each value of a NumPy datetime64 array "
        "or an Arrow date or timestamp array, in one call.\n\nArgs:\n    array: A one-dimensional "
        "datetime64 array of any unit, or an Arrow array or stream of date32, date64 or timestamps "
        "of any unit; every value a whole day.\n\nReturns:\n    list[Date | None]: The values, in "
        "order, None for NaT or null.\n\nRaises:\n    ValueError: For the first value that is not "
        "a whole day or out of range, with \" at index N\".\n    TypeError: For an array of "
        "another type.\n    ImportError: If NumPy is not installed and a NumPy array is read."),
    args_class_method("to_array", bulk::method<kDateConverting, bulk::to_array>,
        "to_array($cls, values, *, to='numpy')\n--\n\nConvert many Dates into a NumPy array of "
        "datetime64[D] or an Arrow date32 array, in one call.\n\nArgs:\n    values: An iterable of "
        "Date or None; a list or tuple is read in place, any other iterable is consumed once. None "
        "becomes NaT.\n    to: 'numpy' for a NumPy array, 'arrow' for an "
        "ArrowColumn.\n\nReturns:\n    numpy.ndarray | ArrowColumn: The values as datetime64[D], "
        "or as an Arrow date32 array where None is null.\n\nRaises:\n    TypeError: For the first "
        "element that is neither a Date nor None, with \" at index N\".\n    ValueError: For a "
        "date outside date32 when to is 'arrow', with its index.\n    ImportError: If NumPy is not "
        "installed and a NumPy array is made."),
    no_args_method("__reduce__", date_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", date_reduce, kReduceExDoc),
    kEndOfMethods,
};

// Pickles refer to this function by name and pass it the day count from date_reduce. Renaming it
// or changing its parameter would stop stored pickles from loading.
PyMethodDef date_reconstructor = args_method("_date", date_reconstruct,
    "_date(days)\n--\n\nRebuild a pickled Date from its days since "
    "1970-01-01.\n\nRaises:\n    ValueError: If the date is out of range.");

// The fields are read by the interpreter itself through read-only member
// descriptors, the cheapest attribute read there is (on PyPy a getter costs
// some twenty times as much). The year is the low four bytes of the value;
// the month and the day are kept beside it (PyDate).
constexpr auto kDateBytes =
    std::bit_cast<std::array<std::uint8_t, 8>>(Date::from_valid_fields(0x01020304, 1, 1));
// Proves at compile time that the year lies in the first four bytes, lowest byte first: year
// 0x01020304 must show 4 at byte 0 and 1 at byte 3. The "year" member reads those bytes as a C
// int, so another layout of Date or a big-endian target stops the build here. The bit_cast also
// fixes the size at 8 bytes.
static_assert(kDateBytes[0] == 4 && kDateBytes[3] == 1);

// Adds no attributes; the hook is used for its timing. It runs while the type is being made,
// before any Date exists, and FieldsBeside<Date>::fill indexes the held ints without checking for
// null.
int date_add_attributes(PyTypeObject*) { return make_held_ints(); }

// year points at the start of value itself, while month and day point at separate copies. They are
// read-only because the hash and comparisons use value: a write to a copy would leave the two
// disagreeing.
PyMemberDef date_members[] = {
    readonly_member("year", T_INT, offsetof(PyDate, value)),
    readonly_member("month", interp::kSmallIntMember, offsetof(PyDate, month)),
    readonly_member("day", interp::kSmallIntMember, offsetof(PyDate, day)),
    kEndOfMembers,
};


// date_new is not listed here; it reaches the type through the constructor field of date_class
// below.
PyType_Slot date_slots[] = {
    slot(Py_tp_doc, "Date(year, month, day)\n--\n\n"),
    slot(Py_tp_str, date_str),
    slot(Py_tp_repr, date_repr),
    slot(Py_nb_subtract, date_subtract),
    slot(Py_tp_richcompare, date_richcompare),
    slot(Py_tp_hash, date_hash),
    slot(Py_tp_methods, date_methods),
    slot(Py_tp_members, date_members),
    kEndOfSlots,
};

PyType_Spec date_spec = type_spec<PyDate>("quorvane.Date", date_slots);

}  // namespace

// Has neither a constructor nor a reconstructor: the seven instances come from
// weekday_add_attributes, and pickles find them by attribute name.
Class weekday_class = {.name = "Weekday",
                       .spec = &weekday_spec,
                       .new_slot = construct_slot<weekday_class>,
                       .add_attributes = weekday_add_attributes};
// Ties the parts together: date_new builds instances, date_add_attributes prepares the held ints,
// and date_reconstructor is what pickled dates call.
Class date_class = {.name = "Date",
                    .spec = &date_spec,
                    .new_slot = construct_slot<date_class>,
                    .constructor = date_new,
                    .add_attributes = date_add_attributes,
                    .reconstructor_def = &date_reconstructor};

// The type was made before any date, and with it the held ints.
void FieldsBeside<Date>::fill(PyObject* object, const Date& value) {
  // Writes the copies of month and day that the member descriptors read; without it date.month and
  // date.day would not follow the value. Each field gets both the number and its held int, and
  // small_int_field picks the form that kSmallIntMember reads, so those two must match. Months to
  // 12 and days to 31 stay inside held_ints, and no new reference is taken here.
  auto* d = reinterpret_cast<PyDate*>(object);
  d->month = interp::small_int_field(value.month(), held_ints[value.month()]);
  d->day = interp::small_int_field(value.day(), held_ints[value.day()]);
}

}  // namespace quorvane::binding
