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

#include "core/common.h"

namespace quorvane::binding {
struct Class;
}

namespace quorvane::binding::interp {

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
// changes anyway. PyPy ignores the flags and refuses changes only to a static
// type; there a metatype and descriptors added to the type refuse the rest.

/// The type of cls with the given method table (which it owns from then on),
/// made for the life of the process; nullptr with the exception set.
PyTypeObject* make_type(const Class& cls, PyMethodDef* methods);

/// Gives up a type make_type made when it cannot be completed. Static types
/// stay: the interpreter may hold on to one even when readying it failed.
void discard(PyTypeObject* type);

/// The type's __qualname__, a new reference, read without running a
/// metaclass's Python code where the interpreter allows.
PyObject* type_qualname(PyTypeObject* type);

/// A new instance of type, not yet filled. No instance holds a reference
/// that could close a cycle (a ZonedDateTime holds its TimeZone, which holds
/// only its key), so CPython needs only memory and a header, no tracking by
/// the cycle collector; PyPy wants its own allocator.
inline PyObject* allocate(PyTypeObject* type);

/// Runs construct() (a call with tuple and dictionary) under PyPy's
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

// ---------------------------------------------------------------------------
// Exceptions

/// Adds a note, made from format and its arguments as PyUnicode_FromFormat
/// makes text, to the exception that is set, where the interpreter has
/// exception notes (CPython 3.11 and later); elsewhere the exception stays as
/// it is: asking for add_note there would only raise again, and at the
/// recursion limit PyPy cannot recover from that.
void add_exception_note(const char* format, ...);

/// Announces the opening of a file to the audit hooks, as open() does;
/// false with the exception a hook raised. PyPy's C API has no PySys_Audit:
/// there the event goes through sys.audit.
bool audit_open(const char* path, int flags);

/// Tells the collector that a new object holds bytes of memory outside the
/// interpreter's heap (a zone's tables, freed with its TimeZone); false with
/// an exception set. CPython frees an object when its last reference goes,
/// so there is nothing to tell; PyPy's collector runs as its own heap fills
/// and, untold, would let dropped zones' tables pile up between collections.
bool hold_outside_memory(std::size_t bytes);

// ---------------------------------------------------------------------------
// Strings. CPython's strs of ASCII text are written in place; PyPy copies a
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
/// is read: PyPy reads a str subclass's text at the length its __len__
/// claims.
inline bool needs_exact_copy(PyObject* str);
/// Whether needs_exact_copy is ever true.
inline constexpr bool kExactStrCopies = kPyPy;

/// An exact str of a str's text, a new reference, copied by str's own
/// slicing, which a subclass cannot change; nullptr with the exception set.
PyObject* exact_str(PyObject* str);

// ---------------------------------------------------------------------------
// Sequences of texts

/// The list or tuple whose elements a column reads, a new reference: texts
/// itself, or where the interpreter reads a subclass through its overridden
/// methods (PyPy), a list of the elements it holds; nullptr with the
/// exception set.
inline PyObject* exact_sequence(PyObject* texts);

/// The elements [first, end) of a list or tuple from exact_sequence, to be
/// read in place as (*items)[first] to (*items)[end - 1]; *holder, a new
/// reference or nullptr, is released once they are read. False, with
/// *changed set, when the sequence no longer holds them, or with the
/// exception set. PyPy
/// gives a list the C API's form only at the cost of an object per element:
/// there only the chunk's elements get one, in a list of their own that no
/// other code can change, each str subclass among them an exact str.
inline bool element_items(PyObject* sequence, Py_ssize_t first, Py_ssize_t end,
                          PyObject* const** items, PyObject** holder, bool* changed);

/// Element i of a list or tuple from exact_sequence, a new reference (on
/// PyPy that one alone in the C API's form); nullptr when the sequence no
/// longer has it, or with *raised and the exception set.
PyObject* element_at(PyObject* sequence, Py_ssize_t i, bool* raised);

/// The length of a list or tuple. PyPy's size macros would first convert the
/// whole list into the C API's form, one object per element: it is asked for
/// the length as Python code would.
inline Py_ssize_t sequence_size(PyObject* sequence);

/// The UTF-8 text of a str, or nullptr with the exception set; *size its
/// length in bytes. CPython's ASCII strs are read in place.
inline const char* str_text(PyObject* str, Py_ssize_t* size);

/// Whether visiting the texts of a list or tuple goes a chunk at a time
/// through joined_texts. Reading a str through PyPy's C API costs an object
/// of its emulation, far more than the parse; joined at the interpreter's own
/// level, a chunk's texts cross as one string.
inline constexpr bool kJoinsTexts = kPyPy;
/// The elements joined per chunk, whose indices within it fit 16 bits.
inline constexpr Py_ssize_t kJoinedChunk = 4096;
static_assert(kJoinedChunk <= 65536);

/// The texts of elements [first, end) joined by *separator, a character
/// none of them holds ('\n', or '\0' where a text holds a newline, as lines
/// read from a file do), as UTF-8 that lives as long as *owner; nullptr, with
/// no exception set, when they must be read one by one instead: an element is
/// neither a str nor plain missing data (see is_plain_missing) or has no
/// UTF-8, or holds both separators. Missing elements join as empty texts,
/// their *gap_count indices from first in *gaps (in order, held by *owner): a
/// column with missing items stays joined. Only where kJoinsTexts.
const char* joined_texts(PyObject* sequence, Py_ssize_t first, Py_ssize_t end, PyObject** owner,
                         std::size_t* size, char* separator, const std::uint16_t** gaps,
                         Py_ssize_t* gap_count);

/// The texts of a column being printed, gathered into a list of str. CPython
/// makes each str in place; PyPy gathers a chunk of texts into one text that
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
// Small ints kept in an instance beside its value, which member descriptors
// read (a date's month and day). CPython's descriptors read a plain byte.
// PyPy's object.__new__ makes instances of zeroed memory, where a plain byte
// would read 0; there the field is an int the module holds for the life of
// the process (borrowed, never released), and a null pointer makes the
// descriptor raise AttributeError rather than show an invalid field.

/// The field as the instance keeps it, and its member descriptor's type.
using SmallIntField = std::conditional_t<kPyPy, PyObject*, std::uint8_t>;
inline constexpr int kSmallIntMember = kPyPy ? T_OBJECT_EX : T_UBYTE;
/// The field for n in [0, 255], held as the int `held` where it is an object.
inline SmallIntField small_int_field(int n, PyObject* held);

}  // namespace quorvane::binding::interp

#ifdef PYPY_VERSION
#include "module/interp/pypy.h"
#else
#include "module/interp/cpython.h"
#endif
