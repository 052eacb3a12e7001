// The memo of places where a search through an optic path found no focus.
#include "natives/optics_internal.h"

namespace quarvel::natives::optics {
namespace {

bool calls_no_function(const VM& vm, const Path& path);

// Whether evaluating the step may call a language or native function.
bool step_calls_no_function(const VM& vm, const Step& step) {
  if (step.error) return true;  // it fails the same way every time
  switch (step.kind) {
    case Kind::When:
    case Kind::Custom:
      return false;
    case Kind::Filtered:
      return step.never_matches || step.key.is_keyword();
    case Kind::First: {
      DepthGuard guard;
      if (guard.exceeded()) return false;
      auto inner = inner_path(vm, step);
      return !inner || calls_no_function(vm, **inner);
    }
    default:
      return true;
  }
}

bool calls_no_function(const VM& vm, const Path& path) {
  for (const Step& step : path)
    if (!step_calls_no_function(vm, step)) return false;
  return true;
}

}  // namespace

NoFocusMemo::NoFocusMemo(const VM& vm, const Path& path) : vm_(vm), path_(path) {}

NoFocusMemo::Known NoFocusMemo::lookup(std::size_t from, VMValue data) const {
  if (known_.empty()) return Known::Unknown;
  const auto it = known_.find(Place{from, data});
  return it == known_.end() ? Known::Unknown : it->second;
}

void NoFocusMemo::note(std::size_t from, VMValue data, Known what) {
  if (calls_no_function_from_.empty()) {
    calls_no_function_from_.assign(path_.size() + 1, true);
    for (std::size_t i = path_.size(); i-- > 0;)
      calls_no_function_from_[i] = calls_no_function_from_[i + 1] && step_calls_no_function(vm_, path_[i]);
  }
  if (from < calls_no_function_from_.size() && calls_no_function_from_[from]) known_.emplace(Place{from, data}, what);
}

}  // namespace quarvel::natives::optics
