// The loaded zones, one TimeZone per key, as the TimeZone class reaches them.
#pragma once

#include "module/binding.h"

namespace quorvane::binding {

/// The TimeZone of a key str (a str subclass is read as its text), found and
/// loaded on first use and kept: a borrowed reference, or nullptr with the
/// exception set.
PyObject* time_zone_of_str(PyObject* key);

}  // namespace quorvane::binding
