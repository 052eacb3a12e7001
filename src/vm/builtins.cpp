// The rest of VM construction: natives, built-in effects and optic globals, in that order, so
// global slots are numbered natives first, then effects, then optics.
#include "vm/vm.h"

namespace quarvel::vm {

void VM::install_builtins() {
  if (!natives.empty()) return;  // the constructor already did
  register_natives();
  register_builtin_effects();
  register_optic_globals();
}

void VM::register_optic_globals() {
  set_global(intern("each"), VMValue::heap_ref(optic_each));
  set_global(intern("_vals"), VMValue::heap_ref(optic_vals));
  set_global(intern("_keys"), VMValue::heap_ref(optic_keys));
  set_global(intern("deep"), VMValue::heap_ref(optic_deep));
  set_global(intern("DEEP"), VMValue::heap_ref(optic_deep));
  set_global(intern("_some"), VMValue::heap_ref(optic_some));
}

}  // namespace quarvel::vm
