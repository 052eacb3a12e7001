// String natives: the printing natives, strings, regular expressions, symbols and keywords, and
// read-string.
#include <cstdio>

#include "natives/native_support.h"
#include "natives/printer.h"

namespace quarvel::natives {

namespace {

// The forms of the arguments joined by single spaces.
std::string joined(const VM& vm, NativeArgs args, bool readable) {
  // The arguments are joined with single spaces: (print "a" 1) writes a 1.
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += readable ? value_to_pr_string(vm, args[i]) : value_to_string(vm, args[i]);
  }
  return out;
}

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushing after every write makes each call's output appear immediately.
  std::fflush(stdout);
}

}  // namespace

// A missing argument reads as nil, so (string?) gives false.
NativeResult native_is_string(VM& vm, NativeArgs args) { return VMValue::boolean(as_string(vm, arg_or_nil(args, 0))); }
NativeResult native_is_keyword(VM&, NativeArgs args) { return VMValue::boolean(arg_or_nil(args, 0).is_keyword()); }
NativeResult native_is_symbol(VM&, NativeArgs args) { return VMValue::boolean(arg_or_nil(args, 0).is_symbol()); }

NativeResult native_str(VM& vm, NativeArgs args) {
  std::string out;
  // Arguments are joined with no separator and in display form: (str "a" nil 1) gives "a1".
  for (const VMValue& v : args) out += value_to_string(vm, v);
  return new_string(vm, out);
}

NativeResult native_pr_str(VM& vm, NativeArgs args) {
  // Exactly one argument is allowed, unlike str.
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  return new_string(vm, value_to_pr_string(vm, args[0]));
}

NativeResult native_print(VM& vm, NativeArgs args) {
  write_stdout(joined(vm, args, false));
  return VMValue();
}

NativeResult native_println(VM& vm, NativeArgs args) {
  // println joins in display form; prn joins in readable form. Both end with a newline and return
  // nil.
  write_stdout(joined(vm, args, false) + "\n");
  return VMValue();
}

NativeResult native_prn(VM& vm, NativeArgs args) {
  write_stdout(joined(vm, args, true) + "\n");
  return VMValue();
}

}  // namespace quarvel::natives
