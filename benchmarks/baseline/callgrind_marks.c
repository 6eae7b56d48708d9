/* Marks for callgrind, called through ctypes by instructions_bench.py: the
   counters are zeroed before a row's loop and dumped, under the row's name,
   after it. Outside valgrind both do nothing. */
#include <valgrind/callgrind.h>

void quorvane_zero_counts(void) { CALLGRIND_ZERO_STATS; }

void quorvane_dump_counts(const char* label) { CALLGRIND_DUMP_STATS_AT(label); }
