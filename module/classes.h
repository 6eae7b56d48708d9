// The module's classes, so that each class file can take and return the
// others' instances.
#pragma once

#include "core/date.h"
#include "module/binding.h"

namespace quorvane::binding {

extern Class weekday_class;
extern Class date_class;

using PyWeekday = Object<Weekday>;
using PyDate = Object<Date>;

}  // namespace quorvane::binding
