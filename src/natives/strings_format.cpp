// format: copies its format text, replacing each %d, %f or %s by the display form of the next
// argument; %% is a percent sign and any other % sequence is copied unchanged.
#include "natives/strings_support.h"

namespace quarvel::natives {

NativeResult native_format(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* format = as_string(vm, args[0]);
  if (!format) return expected_string();
  const std::string_view text = format->view();
  std::string out;
  out.reserve(text.size());
  std::size_t next_arg = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '%' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char directive = text[++i];
    if (directive == 'd' || directive == 'f' || directive == 's') {
      if (next_arg < args.size()) append_display(out, vm, args[next_arg++]);
    } else if (directive == '%') {
      out += '%';
    } else {
      // Any other character after the % is kept with it (a multi-byte one byte by byte).
      out += '%';
      out += directive;
    }
  }
  return new_string(vm, out);
}

}  // namespace quarvel::natives
