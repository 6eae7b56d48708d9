// The module's classes, so that each class file can take and return the
// others' instances.
#pragma once

#include "core/date.h"
#include "core/datetime.h"
#include "core/duration.h"
#include "core/offset.h"
#include "core/time.h"
#include "module/binding.h"
#include "module/siphash.h"

namespace quorvane::binding {

extern Class weekday_class;
extern Class date_class;
extern Class time_class;
extern Class duration_class;
extern Class datetime_class;
extern Class utc_offset_class;
extern Class offset_datetime_class;

using PyWeekday = Object<Weekday>;
using PyDate = Object<Date>;
using PyTime = Object<Time>;
using PyDuration = Object<Duration>;
using PyDateTime = Object<DateTime>;
using PyUtcOffset = Object<UtcOffset>;
using PyOffsetDateTime = Object<OffsetDateTime>;

/// Appends a date-time's seven fields to a hash message, as DateTime and
/// OffsetDateTime both hash them.
HashMessage& add_fields(HashMessage& message, const DateTime& dt);

}  // namespace quorvane::binding
