// Fuzz target: data text read with read-string, printed with the readable printer and read again
// gives an equal value; parse_edn agrees with read-string on which texts read. Values holding what
// is known not to survive printing are left out: floats that print as integers (integral values,
// negative zero), NaN and the infinities, regular expressions (read-string refuses them) and
// symbols or keywords with a namespace.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "embed/edn.h"
#include "fuzz_support.h"
#include "natives/printer.h"
#include "syntax/reader.h"

namespace {

using quarvel::vm::HeapObject;
using quarvel::vm::VM;
using quarvel::vm::VMValue;

// Nesting the check walks; deeper values are left out rather than walked.
constexpr std::size_t kMaxCheckedDepth = 5000;

bool has_namespace(std::string_view text) {
  const std::size_t slash = text.find('/');
  return slash != std::string_view::npos && slash != 0 && slash + 1 != text.size();
}

// Whether the value prints as text that reads back as an equal value.
bool round_trips(const VM& vm, VMValue root) {
  struct Pending {
    VMValue value;
    std::size_t depth;
  };
  std::vector<Pending> work{{root, 0}};
  while (!work.empty()) {
    const Pending p = work.back();
    work.pop_back();
    if (p.depth > kMaxCheckedDepth) return false;
    const VMValue v = p.value;
    if (v.is_float()) {
      const double d = v.float_value();
      if (!std::isfinite(d) || d == std::trunc(d)) return false;
    } else if (v.is_symbol()) {
      if (has_namespace(vm.text_of(v.symbol_key()))) return false;
    } else if (v.is_keyword()) {
      if (has_namespace(vm.text_of(v.keyword_key()))) return false;
    } else if (v.is_heap_ref()) {
      const HeapObject* obj = vm.heap.get(v.heap_key());
      if (obj == nullptr) return false;
      if (const auto* seq = obj->as_seq()) {
        for (const VMValue& item : seq->data) work.push_back({item, p.depth + 1});
      } else if (const auto* set = obj->as_set()) {
        for (const VMValue& item : *set) work.push_back({item, p.depth + 1});
      } else if (const auto* map = obj->as_map()) {
        for (const auto& [key, value] : *map) {
          work.push_back({key, p.depth + 1});
          work.push_back({value, p.depth + 1});
        }
      } else if (!obj->as_string()) {
        return false;
      }
    }
  }
  return true;
}

struct ReadString {
  quarvel::runtime::Runtime& rt;
  VMValue native;

  // read-string of the text; the result is pushed on the scratch roots when it is a value.
  quarvel::Result<VMValue, quarvel::vm::VMError> operator()(std::string_view text) const {
    VM& vm = rt.vm();
    const VMValue arg = vm.alloc_string(text);
    vm.scratch_roots.push_back(arg);
    auto result = vm.apply(native, std::span<const VMValue>(&arg, 1));
    vm.scratch_roots.pop_back();
    if (result.ok()) vm.scratch_roots.push_back(result.value());
    return result;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quarvel::fuzzing::fatal;
  quarvel::runtime::Runtime& rt = quarvel::fuzzing::shared_runtime();
  VM& vm = rt.vm();
  static const VMValue native = *vm.get_global(vm.intern("read-string"));
  const ReadString read_string{rt, native};
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto edn = quarvel::embed::parse_edn(text);
  const auto first = read_string(text);
  if (first.ok() && !edn.ok()) fatal("read-string reads text that parse_edn refuses");
  if (first.ok() && round_trips(vm, first.value())) {
    // With one form, both read the same form: the host values agree (from_ast drops namespaces,
    // which round_trips has left out).
    quarvel::syntax::Reader reader(text);
    const auto forms = reader.read_all();
    if (forms.ok() && forms.value().size() == 1 &&
        !(quarvel::embed::Value::from_vm(vm, first.value()) == edn.value()))
      fatal("parse_edn and read-string give different values");
    const std::string printed = quarvel::natives::value_to_pr_string(vm, first.value());
    const auto again = read_string(printed);
    if (!again.ok()) {
      std::fprintf(stderr, "printed: %s\nerror: %s\n", printed.c_str(), again.error().display().c_str());
      fatal("the readable form does not read back");
    }
    if (!vm.values_equal(first.value(), again.value())) {
      std::fprintf(stderr, "printed: %s\nread back: %s\n", printed.c_str(),
                   quarvel::natives::value_to_pr_string(vm, again.value()).c_str());
      fatal("the readable form reads back as another value");
    }
  }
  vm.scratch_roots.clear();
  quarvel::fuzzing::check_clean(rt);
  return 0;
}
