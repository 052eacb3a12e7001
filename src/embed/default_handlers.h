// The default handlers of the built-in console and random effects.
#pragma once

#include <memory>

#include "embed/engine.h"
#include "vm/host_handler.h"

namespace quarvel::embed {

// print, println (to standard output, unbuffered) and read-line (from standard input).
vm::NativeHandlerFn make_console_handler();
// rand and rand-int from a thread-local generator seeded by the operating system. A bound of zero
// or less ends the evaluation through `stop`.
vm::NativeHandlerFn make_random_handler(std::shared_ptr<StopSignal> stop);

// The text of the rand-int stop.
inline constexpr const char* kEmptyRangeMessage = "cannot sample empty range";

}  // namespace quarvel::embed
