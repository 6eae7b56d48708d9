// CPython frees what an object holds with its last reference: nothing to
// count; see module/interp.h.
#include "module/interp/interp.h"

namespace quorvane::interp {

void hold_external(std::size_t) {}
void release_external(std::size_t) {}
void spend_external(std::size_t) {}
void collect_when_pressed() {}

}  // namespace quorvane::interp
