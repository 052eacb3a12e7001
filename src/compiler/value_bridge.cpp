// Runtime values back to syntax values, for macro results.
#include "compiler/value_bridge.h"

#include "vm/limits.h"
#include "vm/vm.h"

namespace quarvel::compiler {

namespace {

using vm::VMValue;
using ValueResult = Result<syntax::Value, std::string>;

// Interned text "ns/name" splits at its first slash; "/" alone is a name.
template <class Name>
syntax::Value qualified(std::string_view text) {
  // Splits at the first slash: "a/b/c" gives namespace "a" and name "b/c", while "foo" and "/" are
  // bare names.
  std::size_t slash = text.find('/');
  if (text == "/" || slash == std::string_view::npos) return syntax::Value(Name(syntax::SharedString(text)));
  return syntax::Value(Name(text.substr(0, slash), syntax::SharedString(text.substr(slash + 1))));
}

// Rebuilds syntax values from runtime values, recursing through collections. Before rebuilding a
// heap object, it checks the optional originals map for a syntax form already known for that key.
class Converter {
 public:
  Converter(const vm::VM& vm, const ArgumentForms* originals) : vm_(vm), originals_(originals) {}

  // Immediate values map directly and native functions fail. Depth grows only when entering heap
  // objects, so immediates never hit the depth limit.
  ValueResult convert(VMValue value, std::size_t depth) {
    switch (value.tag()) {
      case vm::ValueTag::Nil:
        return syntax::Value::nil();
      case vm::ValueTag::Bool:
        return syntax::Value::boolean(value.bool_value());
      case vm::ValueTag::Int:
        return syntax::Value::integer(value.int_value());
      case vm::ValueTag::Float:
        return syntax::Value::floating(value.float_value());
      case vm::ValueTag::Ratio:
        return syntax::Value::ratio(value.numer(), value.denom());
      case vm::ValueTag::Symbol:
        return qualified<syntax::Symbol>(vm_.text_of(value.symbol_key()));
      case vm::ValueTag::Keyword:
        return qualified<syntax::Keyword>(vm_.text_of(value.keyword_key()));
      case vm::ValueTag::NativeFn:
        return fail(std::string("cannot convert native function to AST"));
      case vm::ValueTag::HeapRef:
        break;
    }
    // Reached only for HeapRef, since every other case returns inside the switch.
    return heap_ref_to_value(value.heap_key(), depth);
  }

 private:
  // Each kind that recurses converts in its own small frame: results may nest a thousand levels.
  [[gnu::noinline]] ValueResult heap_ref_to_value(vm::HeapKey key, std::size_t depth) {
    const vm::HeapObject* object = vm_.heap.get(key);
    // A dangling key fails before the depth check.
    if (object == nullptr) return fail(std::string("invalid heap reference"));
    if (depth >= vm::kMaxMacroResultDepth) return fail(std::string("value nested too deeply"));
    if (originals_ != nullptr) {
      // A heap key found among the originals yields its recorded syntax form instead of being
      // rebuilt from the heap object.
      if (auto original = originals_->find(key); original != originals_->end()) return original->second;
    }
    switch (object->kind()) {
      case vm::HeapKind::String:
        return syntax::Value(object->as_string()->text);
      case vm::HeapKind::Seq:
        // The sequence's kind decides whether it becomes a list or a vector.
        return convert_seq(*object->as_seq(), depth);
      case vm::HeapKind::Map:
        return convert_map(*object->as_map(), depth);
      case vm::HeapKind::Set:
        return convert_set(*object->as_set(), depth);
      case vm::HeapKind::KeyBox:
        // A KeyBox is unwrapped, and the step into its value counts toward the depth.
        return convert(object->as_key_box()->value, depth + 1);
      case vm::HeapKind::Regex:
        return syntax::Value(syntax::Regex{object->as_regex()->regex});
      case vm::HeapKind::Closure:
        return fail(std::string("cannot convert closure to AST"));
      case vm::HeapKind::ClosureTemplate:
        return fail(std::string("cannot convert closure template to AST"));
      case vm::HeapKind::Continuation:
        return fail(std::string("cannot convert continuation to AST"));
      case vm::HeapKind::Atom:
        return fail(std::string("cannot convert atom to AST"));
      case vm::HeapKind::Optic:
        return fail(std::string("cannot convert optic to AST"));
      case vm::HeapKind::Effect:
        return fail(std::string("cannot convert effect to AST"));
      case vm::HeapKind::Variant:
        return fail(std::string("cannot convert variant to AST"));
    }
    // Covers a kind value outside the cases listed above.
    return fail(std::string("invalid heap reference"));
  }

  [[gnu::noinline]] ValueResult convert_seq(const vm::SeqData& seq, std::size_t depth) {
    syntax::ValueVector::Builder items;
    // The first element that fails to convert aborts the whole sequence through QV_TRY.
    for (VMValue element : seq.data) items.push_back(QV_TRY(convert(element, depth + 1)));
    if (seq.kind == vm::SeqKind::List) return syntax::Value(syntax::List(items.build()));
    return syntax::Value(syntax::Vector(items.build()));
  }

  [[gnu::noinline]] ValueResult convert_map(const vm::ValueMap& map, std::size_t depth) {
    syntax::ValueMap::Builder entries;
    for (const auto& [k, v] : map) {
      // The key is converted before its value, and either failure aborts the map.
      syntax::Value converted_key = QV_TRY(convert(k, depth + 1));
      entries.insert(std::move(converted_key), QV_TRY(convert(v, depth + 1)));
    }
    return syntax::Value(syntax::Map(entries.build()));
  }

  [[gnu::noinline]] ValueResult convert_set(const vm::ValueSet& set, std::size_t depth) {
    syntax::ValueSet::Builder elements;
    for (VMValue element : set) elements.insert(QV_TRY(convert(element, depth + 1)));
    return syntax::Value(syntax::Set(elements.build()));
  }

  const vm::VM& vm_;
  const ArgumentForms* originals_;
};

}  // namespace

Result<syntax::Value, std::string> vmvalue_to_value(const vm::VM& vm, VMValue value) {
  // Without originals, every heap value is rebuilt from the heap.
  return Converter(vm, nullptr).convert(value, 0);
}

// A null originals pointer behaves like the two-argument overload.
Result<syntax::Value, std::string> vmvalue_to_value(const vm::VM& vm, VMValue value, const ArgumentForms* originals) {
  return Converter(vm, originals).convert(value, 0);
}

}  // namespace quarvel::compiler
