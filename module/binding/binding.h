// The generic binding machinery every class is described with: type creation
// and caching, argument binding, argument and result conversion, error
// mapping, comparison and hashing.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <compare>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string_view>
#include <type_traits>

#include "core/common.h"
#include "module/interp/interp.h"

namespace quorvane::binding {

// ---------------------------------------------------------------------------
// Classes and their objects

/// One Python class: its description, which the class's file gives with
/// designated initializers, and what the process makes of it on first use.
struct Class {
  const char* name;  // the bare class name, "Date"
  PyType_Spec* spec;
  /// The class's __new__, construct_slot<the class>.
  newfunc new_slot;
  /// A fast-call constructor, or nullptr for a class that cannot be called.
  vectorcallfunc constructor = nullptr;
  /// Fills class attributes into the new type's dictionary; may be nullptr.
  int (*add_attributes)(PyTypeObject* type) = nullptr;
  /// The module function that pickles call to rebuild a value from its
  /// compact form, checking it as every entry point does; may be nullptr.
  PyMethodDef* reconstructor_def = nullptr;
  /// A second such function, taking the compact form as bytes, which
  /// pickles of protocol 3 on call where it loads faster; may be nullptr.
  PyMethodDef* bytes_reconstructor_def = nullptr;

  /// Made from the description on first use, kept for the life of the process.
  struct Made {
    PyTypeObject* type = nullptr;
    /// The functions made from the reconstructor defs with the type, one
    /// object each: the pickle memo shares it between values.
    PyObject* reconstructor = nullptr;
    PyObject* bytes_reconstructor = nullptr;
  } made = {};
};

/// The class's type object, created on first demand and kept for the life of
/// the process; concurrent first uses all get the same object. Borrowed
/// reference, or nullptr with an exception set.
PyTypeObject* type_of(Class& cls);

/// An instance: the object header followed by one core value.
template <class T>
struct Object {
  PyObject_HEAD
  T value;
};

template <class T>
const T& value_of(PyObject* object) {
  return reinterpret_cast<Object<T>*>(object)->value;
}

/// A new, not yet filled instance of the class.
PyObject* allocate(Class& cls);

/// The fields an instance keeps beside its value, filled from the value when
/// the instance is made: none, unless the class's file specializes this (in
/// the header every user of the class includes).
template <class T>
struct FieldsBeside {
  static void fill(PyObject*, const T&) {}
};

/// A new instance holding value, or nullptr with an exception set.
template <class T>
PyObject* wrap(Class& cls, const T& value) {
  PyObject* object = allocate(cls);
  if (object == nullptr) return nullptr;
  new (&reinterpret_cast<Object<T>*>(object)->value) T(value);
  FieldsBeside<T>::fill(object, value);
  return object;
}

/// The deallocation slot of every class. A class whose instances hold
/// references gives its own Py_tp_dealloc, which releases them and then
/// calls this.
using interp::deallocate;

inline bool is_instance(const Class& cls, PyObject* object) {
  return Py_TYPE(object) == cls.made.type;
}

using interp::raise_type_mismatch;
using interp::type_name;

/// Raises the type-mismatch TypeError unless self is an instance of cls. The
/// slot functions (str, repr, hash, comparison, negation) call it: PyPy's
/// slot wrappers hand them any object (Date.__str__("x")). Methods and
/// properties need not: their descriptors refuse a receiver of another type
/// on both interpreters before the function runs.
inline bool check_receiver(const Class& cls, PyObject* self) {
  return is_instance(cls, self) || raise_type_mismatch(self, cls.name);
}

// ---------------------------------------------------------------------------
// Argument binding

/// The parameters of a method or constructor as binding reads them, whatever
/// their number: the first `positional` may be passed by position or keyword,
/// the rest by keyword only; the first `required` must be given.
struct SignatureView {
  const char* function;  // "Date.add_days()", as it stands in messages
  const char* const* names;
  int count;
  int positional;
  int required;
};

/// A signature as a class file declares it, the parameter names as Python
/// writes them, a "*" before the keyword-only ones; the last `optional_count`
/// parameters may be omitted:
///
///   constexpr auto kNew = signature("Time.__new__()", {"hour", "minute", "second"}, 1);
///   constexpr auto kReplace = signature("Date.replace()", {"*", "year", "month", "day"}, 3);
///
/// Binding reads it as a view. It holds no pointer into itself, so that the
/// compiler folds its fields into each method that binds against it: plain
/// positional arguments are then checked against constants.
template <std::size_t N>
struct Signature {
  constexpr Signature(const char* function_name, const char* const (&parameters)[N],
                      int optional_count)
      : function(function_name) {
    for (const char* p : parameters) {
      if (p[0] == '*' && p[1] == '\0') {
        positional = count;
      } else {
        names[count++] = p;
      }
    }
    if (positional < 0) positional = count;
    required = count - optional_count;
  }
  Signature(const Signature&) = delete;
  Signature& operator=(const Signature&) = delete;

  constexpr operator SignatureView() const {
    return {function, names, count, positional, required};
  }

  const char* function;
  const char* names[N] = {};
  int count = 0;
  int positional = -1;
  int required = 0;
};

/// Declares a signature. A constant declared through this function, rather
/// than by deducing Signature's size from its initializer, is one GCC folds
/// into the code that reads it.
template <std::size_t N>
constexpr Signature<N> signature(const char* function_name, const char* const (&parameters)[N],
                                 int optional_count = 0) {
  return {function_name, parameters, optional_count};
}

/// Matches fast-call arguments to the signature's parameters, using room (one
/// slot per parameter) when they are not simply the positional ones. Returns
/// the arguments in parameter order (nullptr for an omitted optional one), or
/// nullptr with a TypeError set.
PyObject* const* bind_general(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, PyObject** room);

/// bind_general for a Signature, which makes its view out of line: made in
/// the method, the view's first fields would be set up on every call.
template <class Sig>
[[gnu::noinline, gnu::cold]] PyObject* const* bind_general_of(const Sig& sig,
                                                              PyObject* const* args,
                                                              Py_ssize_t nargs, PyObject* kwnames,
                                                              PyObject** room) {
  return bind_general(sig, args, nargs, kwnames, room);
}

/// Binds against a Signature or a SignatureView.
template <class Sig>
[[gnu::always_inline]] inline PyObject* const* bind(const Sig& sig, PyObject* const* args,
                                                    Py_ssize_t nargs, PyObject* kwnames,
                                                    PyObject** room) {
  if (kwnames == nullptr && nargs >= sig.required && nargs <= sig.positional) {
    if (nargs == sig.count) return args;
    for (int i = 0; i < sig.count; ++i) room[i] = i < nargs ? args[i] : nullptr;  // omitted ones
    return room;
  }
  return bind_general_of(sig, args, nargs, kwnames, room);
}

/// Bound arguments with the converters that read them, each reporting a
/// failure under its parameter's name.
class Arguments {
 public:
  // Inlined into every method, as binding plain positional arguments is a
  // comparison or two; what a call rarely needs is out of line.
  template <class Sig>
  [[gnu::always_inline]] Arguments(const Sig& sig, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames)
      : names_(sig.names),
        room_(sig.count <= kInlineRoom ? inline_room_ : allocate_room(sig.count)),
        values_(room_ == nullptr ? nullptr : bind(sig, args, nargs, kwnames, room_)) {
    copies_.start(sig.count);
  }
  [[gnu::always_inline]] ~Arguments() {
    if (room_ != inline_room_ || copies_.any()) release();
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  /// False when binding failed and its TypeError is set.
  explicit operator bool() const { return values_ != nullptr; }
  bool given(int i) const { return values_[i] != nullptr; }
  PyObject* operator[](int i) const { return values_[i]; }
  const char* name(int i) const { return names_[i]; }

  bool u8(int i, std::uint8_t* out) const;
  bool i32(int i, std::int32_t* out) const;
  bool u32(int i, std::uint32_t* out) const;
  bool i64(int i, std::int64_t* out) const;
  bool i128(int i, quorvane::i128* out) const;
  bool boolean(int i, bool* out) const;
  /// The text stays valid as long as these arguments.
  bool str(int i, std::string_view* out) const;
  /// An option of function ("Date.parse_array()"), one of the texts choices:
  /// *out the index of the one given, 0 when it is omitted. Anything else
  /// raises "<function>: <parameter> must be 'a', 'b' or 'c', not ...", a
  /// ValueError naming another str, a TypeError naming another type.
  bool option(int i, const char* function, std::initializer_list<const char*> choices,
              int* out) const;
  /// The value held by an instance of cls, or nullptr with the TypeError set.
  template <class T>
  const T* instance(const Class& cls, int i) const;
  /// The argument if it is an instance of a type the module does not define
  /// (subclasses included), or nullptr with the TypeError naming `expected`.
  PyObject* foreign(int i, PyObject* type, const char* expected) const;

 private:
  // Room for this many bound arguments lies in the object itself; a longer
  // signature's is allocated (nullptr, with MemoryError set, when that fails).
  static constexpr int kInlineRoom = 8;
  static PyObject** allocate_room(int count);
  void release();

  // A str argument the interpreter cannot read as it is gets replaced by an
  // exact copy, which copies_ keeps; the bound arguments then move to the
  // room.
  bool replace_by_exact_str(int i) const;

  const char* const* names_;
  mutable PyObject* inline_room_[kInlineRoom];
  PyObject** const room_;
  mutable PyObject* const* values_;
  [[no_unique_address]] mutable interp::StrCopies copies_;
};

/// The __new__ of cls: hands the tuple and dictionary on to the class's
/// fast-call constructor, for the class itself only.
PyObject* construct(const Class& cls, PyTypeObject* type, PyObject* args, PyObject* kwargs);

/// The constructor slot of a class: one per class, so that it knows which
/// class's __new__ was called.
template <Class& cls>
PyObject* construct_slot(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct(cls, type, args, kwargs);
}

// ---------------------------------------------------------------------------
// Argument conversion. Each returns false with the conversion's exception set,
// carrying the note "while processing '<parameter>'" where the interpreter has
// exception notes.

bool to_u8(PyObject* object, const char* parameter, std::uint8_t* out);
bool to_i32(PyObject* object, const char* parameter, std::int32_t* out);
bool to_u32(PyObject* object, const char* parameter, std::uint32_t* out);
bool to_i64(PyObject* object, const char* parameter, std::int64_t* out);
bool to_i128(PyObject* object, const char* parameter, i128* out);
bool to_bool(PyObject* object, const char* parameter, bool* out);
/// The UTF-8 text stays valid while the str object lives.
bool to_str(PyObject* object, const char* parameter, std::string_view* out);
bool check_instance(const Class& cls, PyObject* object, const char* parameter);
bool check_foreign_instance(PyObject* object, PyObject* type, const char* expected,
                            const char* parameter);

/// Attaches the parameter note to the exception that is set and returns
/// false, for converters that raise their own exception.
bool fail_conversion(const char* parameter);

/// Converts an instance argument, or returns nullptr with the TypeError set.
template <class T>
const T* to_value(const Class& cls, PyObject* object, const char* parameter) {
  return check_instance(cls, object, parameter) ? &value_of<T>(object) : nullptr;
}

inline bool Arguments::u8(int i, std::uint8_t* out) const {
  return to_u8(values_[i], names_[i], out);
}
inline bool Arguments::i32(int i, std::int32_t* out) const {
  return to_i32(values_[i], names_[i], out);
}
inline bool Arguments::u32(int i, std::uint32_t* out) const {
  return to_u32(values_[i], names_[i], out);
}
inline bool Arguments::i64(int i, std::int64_t* out) const {
  return to_i64(values_[i], names_[i], out);
}
inline bool Arguments::i128(int i, quorvane::i128* out) const {
  return to_i128(values_[i], names_[i], out);
}
inline bool Arguments::boolean(int i, bool* out) const {
  return to_bool(values_[i], names_[i], out);
}
inline bool Arguments::str(int i, std::string_view* out) const {
  if (PyUnicode_Check(values_[i]) && interp::needs_exact_copy(values_[i]) &&
      !replace_by_exact_str(i)) {
    return false;
  }
  return to_str(values_[i], names_[i], out);
}
template <class T>
const T* Arguments::instance(const Class& cls, int i) const {
  return to_value<T>(cls, values_[i], names_[i]);
}
inline PyObject* Arguments::foreign(int i, PyObject* type, const char* expected) const {
  return check_foreign_instance(values_[i], type, expected, names_[i]) ? values_[i] : nullptr;
}

// ---------------------------------------------------------------------------
// Results

PyObject* from_i64(std::int64_t value);
PyObject* from_u64(std::uint64_t value);
PyObject* from_i128(i128 value);
PyObject* from_bool(bool value);
PyObject* from_text(std::string_view text);

/// A str of ASCII text.
inline PyObject* from_ascii(std::string_view text) { return interp::ascii_str(text); }

/// A str of the ASCII text that print_to(TextSink&) writes, of any length,
/// or nullptr with an exception set when print_to returns false.
template <class Print>
PyObject* printed_by(Print print_to) {
  return interp::printed_str(print_to);
}

/// The printed text of a value as a str.
template <class T>
PyObject* printed(const T& value) {
  return printed_by([&](TextSink& sink) {
    print(value, sink);
    return true;
  });
}

/// A new instance holding the result's value, or ValueError "<prefix><variant>".
template <class T, class E>
PyObject* wrap_or_raise(Class& cls, const Result<T, E>& result, std::string_view prefix);

// ---------------------------------------------------------------------------
// Errors

/// Raises ValueError "<prefix><variant>" and returns nullptr.
PyObject* raise_value_error(std::string_view prefix, std::string_view variant);

/// Raises ValueError with the prefix and the core error's variant name.
template <class Error>
PyObject* raise_core_error(std::string_view prefix, Error error) {
  return raise_value_error(prefix, name(error));
}

/// Raises ValueError "<before><argument><after>", the argument exactly as passed.
PyObject* raise_value_error_quoting(const char* before, PyObject* argument, const char* after);

/// The exception class kept in *kept (borrowed), made there on first use
/// and kept for the process; nullptr with an exception set.
PyObject* exception_class_once(PyObject** kept, const char* name, const char* doc,
                               PyObject* base);

/// The internal-error exception class, a direct subclass of BaseException
/// made once for the process (borrowed), or nullptr with an exception set.
PyObject* internal_error_class();

using interp::add_exception_note;

/// Raises the internal-error exception and returns nullptr.
PyObject* raise_internal_error(std::string_view message);

/// A new instance holding the result's value, or ValueError with message
/// whatever the error.
template <class T, class E>
PyObject* wrap_or_raise_text(Class& cls, const Result<T, E>& result, const char* message) {
  if (result.ok()) return wrap(cls, result.value());
  PyErr_SetString(PyExc_ValueError, message);
  return nullptr;
}

template <class T, class E>
PyObject* wrap_or_raise(Class& cls, const Result<T, E>& result, std::string_view prefix) {
  return result.ok() ? wrap(cls, result.value()) : raise_core_error(prefix, result.error());
}

// ---------------------------------------------------------------------------
// Pickling. Every class also gets __copy__ and __deepcopy__, which return the
// value itself: it is immutable.

/// What __reduce__ and __reduce_ex__ return: the class's reconstructor and
/// its arguments, the value's compact form. Takes the new references in args;
/// nullptr with the exception set when one of them is nullptr.
PyObject* reduce(const Class& cls, std::initializer_list<PyObject*> args);

/// The same with the class's bytes reconstructor and one bytes argument.
PyObject* reduce_to_bytes(const Class& cls, PyObject* state);

/// The docstrings of every __reduce__ and __reduce_ex__.
inline constexpr const char* kReduceDoc =
    "__reduce__($self)\n--\n\nReturn state information for pickling.";
inline constexpr const char* kReduceExDoc =
    "__reduce_ex__($self, protocol, /)\n--\n\nReturn state information for pickling.";

// ---------------------------------------------------------------------------
// Method tables

// The rows of a class's tables, each named for what it is; a table ends
// with the kEndOf row of its kind.

using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

/// A fast-call function as the method table stores it.
inline PyCFunction method(FastMethod function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

/// A method bound by a Signature: positional and keyword arguments.
inline PyMethodDef args_method(const char* name, FastMethod function, const char* doc) {
  return {name, method(function), METH_FASTCALL | METH_KEYWORDS, doc};
}

/// A class method bound by a Signature.
inline PyMethodDef args_class_method(const char* name, FastMethod function, const char* doc) {
  return {name, method(function), METH_FASTCALL | METH_KEYWORDS | METH_CLASS, doc};
}

/// A method of no arguments.
constexpr PyMethodDef no_args_method(const char* name, PyCFunction function, const char* doc) {
  return {name, function, METH_NOARGS, doc};
}

/// A class method of no arguments.
constexpr PyMethodDef no_args_class_method(const char* name, PyCFunction function,
                                        const char* doc) {
  return {name, function, METH_NOARGS | METH_CLASS, doc};
}

/// A method of exactly one positional argument.
constexpr PyMethodDef one_arg_method(const char* name, PyCFunction function, const char* doc) {
  return {name, function, METH_O, doc};
}

inline constexpr PyMethodDef kEndOfMethods{};

/// A read-only property; closure tells a getter shared by several which one it is.
constexpr PyGetSetDef property(const char* name, ::getter function, const void* closure = nullptr) {
  return {name, function, nullptr, nullptr, const_cast<void*>(closure)};
}

inline constexpr PyGetSetDef kEndOfProperties{};

/// A field the interpreter reads from the instance itself, as a member of type
/// (T_INT, ...) at offset.
constexpr PyMemberDef readonly_member(const char* name, int type, Py_ssize_t offset) {
  return {name, type, offset, READONLY, nullptr};
}

inline constexpr PyMemberDef kEndOfMembers{};

/// A type slot: a function, a table or the class's doc.
template <class T>
PyType_Slot slot(int id, T* value) {
  if constexpr (std::is_function_v<T>) {
    return {id, reinterpret_cast<void*>(value)};
  } else {
    return {id, static_cast<void*>(value)};
  }
}
inline PyType_Slot slot(int id, const char* doc) { return {id, const_cast<char*>(doc)}; }

inline constexpr PyType_Slot kEndOfSlots{};

/// The spec of a class whose instances are Instance records: its qualified
/// name ("quorvane.Date") and its slots.
template <class Instance>
constexpr PyType_Spec type_spec(const char* name, PyType_Slot* slots) {
  return {name, static_cast<int>(sizeof(Instance)), 0, Py_TPFLAGS_DEFAULT, slots};
}

// ---------------------------------------------------------------------------
// Comparison and hashing

/// True or False for op from a three-way order and a separate equality, which
/// may differ for values that order alike yet are not equal.
PyObject* comparison_result(std::strong_ordering order, bool equal, int op);

/// The rich-comparison slot of a class whose value orders with <=> and ==.
template <class T>
PyObject* richcompare(const Class& cls, PyObject* self, PyObject* other, int op) {
  if (!check_receiver(cls, self)) return nullptr;
  if (!is_instance(cls, other)) Py_RETURN_NOTIMPLEMENTED;
  const T& a = value_of<T>(self);
  const T& b = value_of<T>(other);
  return comparison_result(a <=> b, a == b, op);
}

/// A 64-bit hash as a Python hash, which may not be -1.
inline Py_hash_t python_hash(std::uint64_t hash) {
  const auto h = static_cast<Py_hash_t>(hash);
  return h == -1 ? -2 : h;
}

}  // namespace quorvane::binding
