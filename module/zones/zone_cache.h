// The loaded zones, one TimeZone per key until cleared, as the TimeZone class
// reaches them.
#pragma once

#include "module/binding/binding.h"

namespace quorvane::binding {

/// The TimeZone of a key str (a str subclass is read as its text), found and
/// loaded on first use and kept: a borrowed reference, or nullptr with the
/// exception set.
PyObject* time_zone_of_str(PyObject* key);

/// Drops every key's TimeZone and remembered miss, or those of the keys an
/// iterable gives (read once; every item must be a str, and nothing is
/// dropped unless all are): the next TimeZone(key) reads the file again.
/// False with the exception set.
bool clear_zone_cache(PyObject* only_keys);

}  // namespace quorvane::binding
