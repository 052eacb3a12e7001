// StepResult: the outcome of executing one instruction.
#pragma once

#include <vector>

#include "vm/value.h"

namespace quarvel::vm {

struct StepResult {
  enum class Kind : std::uint8_t {
    Continue,  // execution goes on
    Return,    // the last frame returned `value`
    Yield,     // an effect operation was performed and awaits dispatch
  };
  Kind kind = Kind::Continue;
  VMValue value;
  EffectId effect_id = 0;
  StringKey op_name = 0;
  std::vector<VMValue> args;

  static StepResult continue_() { return {}; }
  static StepResult returned(VMValue v) { return {Kind::Return, v, 0, 0, {}}; }
};

}  // namespace quarvel::vm
