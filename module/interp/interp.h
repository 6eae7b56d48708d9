// The seam between the module and the interpreter: everything the module does
// differently on CPython and on PyPy, each difference stated here once with
// its reason, so that the rest of the module is written once. The definitions
// are in module/interp/cpython.* and module/interp/pypy.*; the build compiles
// the source of the interpreter it builds for.
//
// Why they differ, in short: CPython's C API is its own object layout, read
// and written in place. PyPy emulates that API, and every object that crosses
// it gets a C-side twin made on demand (hundreds of nanoseconds), its type
// flags are partly ignored, and some of its conversions read a subclass
// through its Python-level methods. So on PyPy the module crosses as seldom
// as it can, lets Python code compiled by PyPy's JIT do bulk work, and
// enforces itself what CPython's type flags would.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "core/column.h"
#include "core/common.h"

// Nothing here or in module/interp/ includes the rest of the module: the
// module is written on top of this seam, which knows only the interpreter's
// C API and the core.
namespace quorvane::interp {

#ifdef PYPY_VERSION
inline constexpr bool kPyPy = true;
#else
inline constexpr bool kPyPy = false;
#endif

// ---------------------------------------------------------------------------
// Types and their instances
//
// A class must refuse new attributes, subclasses and changes to itself.
// CPython 3.10 and later say so with type flags on a heap type made from the
// class's spec. CPython 3.9 lacks the flags, and its static types refuse the
// changes anyway. PyPy 3.9 (7.3.x) ignores the flags and refuses changes only to a static
// type; there a metatype and descriptors added to the type refuse the rest.

/// What a class's type is made of: its spec, whose Py_tp_methods slot gives
/// way to `methods` (which the type owns from then on), its __new__, and the
/// fast call that makes an instance when the type is called, nullptr for a
/// class that cannot be instantiated (whose __new__ refuses).
struct TypeParts {
  const PyType_Spec* spec;
  PyMethodDef* methods;
  newfunc new_slot;
  vectorcallfunc constructor;
};

/// The type made of parts, for the life of the process; nullptr with the
/// exception set (the methods are then freed).
PyTypeObject* make_type(const TypeParts& parts);

/// The deallocation slot of every type make_type makes; a spec that gives its
/// own Py_tp_dealloc releases what an instance holds and then calls this.
void deallocate(PyObject* self);

/// Gives up a type make_type made when it cannot be completed. Static types
/// stay: the interpreter may hold on to one even when readying it failed.
void discard(PyTypeObject* type);

/// The name of object's type for a message, a new str, or nullptr with the
/// exception set: its __qualname__, or the name the type was made with where
/// a metaclass makes __qualname__ anything but a str. CPython's is read
/// without running a metaclass's Python code; PyPy 3.9 (7.3.x) has no
/// PyType_GetQualName and its types keep no qualified name in C, so there it
/// is asked for. Every message that names the type of a caller's object
/// takes the name from here.
PyObject* type_name(PyObject* object);

/// Raises "'<type>' object is not an instance of '<expected>'" (or the None
/// form) and returns false.
[[gnu::cold]] inline bool raise_type_mismatch(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    return false;
  }
  PyObject* name = type_name(object);
  if (name == nullptr) return false;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name, expected);
  Py_DECREF(name);
  return false;
}

/// A new instance of type, not yet filled. No instance holds a reference
/// that could close a cycle (a ZonedDateTime holds its TimeZone, which holds
/// only its key), so CPython needs only memory and a header, no tracking by
/// the cycle collector; PyPy 3.9 (7.3.x) wants its own allocator.
inline PyObject* allocate(PyTypeObject* type);

/// Runs construct() (a call with tuple and dictionary) under PyPy 3.9 (7.3.x)'s
/// recursion check: near the end of the stack its C API emulation fails
/// where it cannot report it, while CPython raises RecursionError itself.
template <class Construct>
PyObject* guarded_construction(Construct construct);

// ---------------------------------------------------------------------------
// Numbers

/// Writes an int as 16 little-endian bytes in two's complement. Returns 0, or
/// -1 with OverflowError when the value needs more, or with the exception of
/// the interpreter's conversion. (CPython 3.13 made the call public and
/// changed the private one the others have.)
int long_to_le128(PyObject* integer, unsigned char (&bytes)[16]);

/// A new int from 16 little-endian bytes in two's complement.
PyObject* long_from_le128(const unsigned char (&bytes)[16]);

/// An int as an i128: 0, or -1 with the exception of long_to_le128.
inline int long_to_i128(PyObject* integer, i128* out) {
  int overflow;
  // long is 64 bits here, and PyPy reads one faster than a long long.
  const long small = PyLong_AsLongAndOverflow(integer, &overflow);
  if (overflow == 0) {
    if (small == -1 && PyErr_Occurred()) return -1;
    *out = small;
    return 0;
  }
  unsigned char bytes[16];
  if (long_to_le128(integer, bytes) < 0) return -1;
  u128 value = 0;
  for (int i = 15; i >= 0; --i) value = (value << 8) | bytes[i];
  *out = static_cast<i128>(value);
  return 0;
}

// ---------------------------------------------------------------------------
// Exceptions

/// Adds a note, made from format and its arguments as PyUnicode_FromFormat
/// makes text, to the exception that is set, where the interpreter has
/// exception notes (CPython 3.11 and later); elsewhere the exception stays as
/// it is: asking for add_note there would only raise again, and at the
/// recursion limit PyPy cannot recover from that.
void add_exception_note(const char* format, ...);

/// Announces the opening of a file to the audit hooks, as open() does;
/// false with the exception a hook raised. PyPy 3.9 (7.3.x)'s C API has no PySys_Audit:
/// there the event goes through sys.audit.
bool audit_open(const char* path, int flags);

/// Tells the collector that a new object holds bytes of memory outside the
/// interpreter's heap (a zone's tables, freed with its TimeZone); false with
/// an exception set. CPython frees an object when its last reference goes,
/// so there is nothing to tell; PyPy's collector runs as its own heap fills
/// and, untold, would let dropped zones' tables pile up between collections.
bool hold_outside_memory(std::size_t bytes);

// ---------------------------------------------------------------------------
// Strings. CPython's strs of ASCII text are written in place; PyPy 3.9 (7.3.x) copies a
// text into a str of its own, so there it is made from a buffer.

/// A str of ASCII text.
inline PyObject* ascii_str(std::string_view text);

/// A str of the ASCII text that print_to(TextSink&) writes, of any length, or
/// nullptr with an exception set when print_to returns false. print_to may
/// be called more than once and must write the same text each time.
template <class Print>
PyObject* printed_str(Print print_to);

/// A str made by make(std::string_view) from the text print_to(TextSink&)
/// writes, measured first and printed into a buffer of its length: for a
/// text too long for the stack, where the str cannot be written in place.
template <class Print, class Make>
PyObject* measured_and_printed(Print print_to, Make make) {
  TextSink measure = TextSink::measuring();
  print_to(measure);
  char* heap = static_cast<char*>(PyMem_Malloc(measure.size()));
  if (heap == nullptr) return PyErr_NoMemory();
  TextSink full(heap, measure.size());
  print_to(full);
  PyObject* result = make(full.view());
  PyMem_Free(heap);
  return result;
}

/// Whether a str argument must be replaced by an exact copy before its text
/// is read: PyPy 3.9 (7.3.x) reads a str subclass's text at the length its
/// __len__ claims; CPython reads the text itself.
inline bool needs_exact_copy(PyObject* str);

/// The exact copies of str arguments that one call made, kept until the call
/// returns, and the count of its arguments, which move once one is replaced:
/// where needs_exact_copy is never true (CPython), an empty record that sets
/// and keeps nothing.
///   void start(int count);      on binding: no copies yet
///   int count() const;          the count given to start
///   bool any() const;           whether there are copies to release
///   bool keep(PyObject* copy);  takes copy over; false with the exception set
///   void release();             gives up the copies
class StrCopies;

/// An exact str of a str's text, a new reference, copied by str's own
/// slicing, which a subclass cannot change; nullptr with the exception set.
PyObject* exact_str(PyObject* str);

// ---------------------------------------------------------------------------
// Sequences of texts

/// The list or tuple whose elements a column reads, a new reference: texts
/// itself, or where the interpreter reads a subclass through its overridden
/// methods (PyPy 3.9 (7.3.x)), a list of the elements it holds; nullptr with the
/// exception set.
inline PyObject* exact_sequence(PyObject* texts);

/// The elements [first, end) of a list or tuple from exact_sequence, to be
/// read in place as (*items)[first] to (*items)[end - 1]; *holder, a new
/// reference or nullptr, is released once they are read. False, with
/// *changed set, when the sequence no longer holds them, or with the
/// exception set. PyPy 3.9 (7.3.x)
/// gives a list the C API's form only at the cost of an object per element:
/// there only the chunk's elements get one, in a list of their own that no
/// other code can change, each str subclass among them an exact str.
inline bool element_items(PyObject* sequence, Py_ssize_t first, Py_ssize_t end,
                          PyObject* const** items, PyObject** holder, bool* changed);

/// Element i of a list or tuple from exact_sequence, a new reference (on
/// PyPy that one alone in the C API's form); nullptr when the sequence no
/// longer has it, or with *raised and the exception set.
PyObject* element_at(PyObject* sequence, Py_ssize_t i, bool* raised);

/// The length of a list or tuple. PyPy 3.9 (7.3.x)'s size macros would first convert the
/// whole list into the C API's form, one object per element: it is asked for
/// the length as Python code would.
inline Py_ssize_t sequence_size(PyObject* sequence);

/// The UTF-8 text of a str, or nullptr with the exception set; *size its
/// length in bytes. CPython's ASCII strs are read in place.
inline const char* str_text(PyObject* str, Py_ssize_t* size);

/// Calls visit(i, text) for the text of every element i in [from, n) of a
/// list or tuple of n elements and missing(i) for each that is plain missing
/// data (None or a float NaN), stopping at the first fault (column::Stop).
/// each_element(first, end) visits the elements [first, end) one by one
/// with the same visit and missing, as CPython does for all of them: it
/// reads a str in place. Reading a str through PyPy 3.9's (7.3.x) C API
/// costs an object of its emulation, far more than the parse, so there a
/// chunk's texts are joined at the interpreter's own level and cross as one
/// string; a chunk that cannot be joined cleanly goes to each_element.
template <class Visit, class Missing, class EachElement>
column::Stop visit_texts(PyObject* sequence, Py_ssize_t n, Py_ssize_t from, Visit visit,
                         Missing missing, EachElement each_element);

/// The texts of a column being printed, gathered into a list of str. CPython
/// makes each str in place; PyPy 3.9 (7.3.x) gathers a chunk of texts into one text that
/// a loop of Python code cuts into the list's strs.
class TextList;

// ---------------------------------------------------------------------------
// Memory outside the interpreter's heap: an Arrow column's buffers, and on
// PyPy the C copies of the texts a column reads. CPython frees an object, and
// what it holds, when its last reference goes. PyPy frees an object that
// crossed into C only when its collector runs, and the collector counts its
// own heap alone: columns made and dropped in a loop held gigabytes before it
// ran. So on PyPy the module counts these bytes, and a column method starts
// with a collection when they have grown since the last by kExternalMargin,
// or by what was still held after it when that is more.

/// The least growth of the counted bytes that makes a column method collect.
inline constexpr std::size_t kExternalMargin = std::size_t{32} << 20;

/// Counts bytes taken for an object that gives them back (release_external).
void hold_external(std::size_t bytes);
/// Bytes given back; on any thread, with or without the GIL.
void release_external(std::size_t bytes);
/// Counts bytes that the interpreter frees with an object of its own when it
/// collects it (no release_external follows): until the next collection.
void spend_external(std::size_t bytes);
/// Runs a collection when the counted bytes grew enough since the last (see
/// above). Called where a column method starts, before it holds anything:
/// the collection runs finalizers, which may run any Python code.
void collect_when_pressed();

// ---------------------------------------------------------------------------
// The standard library's datetime module (the functions that differ are in
// module/interp/datetime.h)

/// datetime's classes, as its C interface has them: the module's attributes
/// may have been replaced (as libraries that freeze time do).
struct DateTimeTypes {
  PyTypeObject* date;
  PyTypeObject* time;
  PyTypeObject* datetime;
  PyTypeObject* timedelta;
  PyTypeObject* timezone;
  PyObject* utc;  // datetime.timezone.utc
  // The methods themselves, unbound: a subclass's override is not what
  // datetime applies.
  PyObject* datetime_utcoffset;
  PyObject* timezone_utcoffset;
  // The C function behind timezone.utcoffset where the interpreter has one
  // (CPython), called straight; nullptr otherwise.
  PyCFunction timezone_utcoffset_function;
  PyObject* timedelta_floordiv;
  PyObject* microsecond;  // timedelta(microseconds=1)
  // Attribute names, made once.
  PyObject* nanosecond;
  PyObject* value;
};

// ---------------------------------------------------------------------------
// Modules

/// The module slot that says the module needs the GIL, where an interpreter
/// may run without one (CPython 3.13 and later): its type objects, shared
/// weekdays and datetime memos are process-wide state that only the GIL
/// guards. Elsewhere there is no such slot, and this one ends the table.
#ifdef Py_mod_gil
inline constexpr PyModuleDef_Slot kGilSlot = {Py_mod_gil, Py_MOD_GIL_USED};
#else
inline constexpr PyModuleDef_Slot kGilSlot = {0, nullptr};
#endif

// ---------------------------------------------------------------------------
// Small ints kept in an instance beside its value, which member descriptors
// read (a date's month and day). CPython's descriptors read a plain byte.
// PyPy 3.9 (7.3.x)'s object.__new__ makes instances of zeroed memory, where a plain byte
// would read 0; there the field is an int the module holds for the life of
// the process (borrowed, never released), and a null pointer makes the
// descriptor raise AttributeError rather than show an invalid field.

/// The field as the instance keeps it, and its member descriptor's type.
using SmallIntField = std::conditional_t<kPyPy, PyObject*, std::uint8_t>;
inline constexpr int kSmallIntMember = kPyPy ? T_OBJECT_EX : T_UBYTE;
/// The field for n in [0, 255], held as the int `held` where it is an object.
inline SmallIntField small_int_field(int n, PyObject* held);

}  // namespace quorvane::interp

#ifdef PYPY_VERSION
#include "module/interp/pypy.h"
#else
#include "module/interp/cpython.h"
#endif
