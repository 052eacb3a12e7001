// Patterns: the CompiledPattern descriptions of parameters and match clauses, variant
// constructors from the type registry, and let destructuring compiled to instructions.
#include "compiler/internal_natives.h"
#include "compiler_support.h"

namespace quarvel::compiler::testing {
namespace {

using vm::CompiledPattern;
using vm::OpCode;

// Adds two directly registered types and helpers that dig clause patterns and constants out of a
// compiled unit.
class Patterns : public CompilerFixture {
 protected:
  // Registers (defdata Option (Some [value]) (None)) and (defdata Pair (Pair [l r])) directly.
  void register_types() {
    // Some has one field named value and no prebuilt instance. None has no fields and a
    // preallocated instance, tagged with the type count read before Option is registered and with
    // variant index 1, its place in the list.
    vm::VariantDef some{vm.intern("Some"), {vm.intern("value")}, std::nullopt};
    vm::VariantDef none{vm.intern("None"), {}, vm.heap.alloc_no_gc(vm::HeapObject(vm::VariantInstance{
        vm::make_variant_tag(static_cast<vm::TypeId>(vm.type_registry.type_count()), 1), {}}))};
    option_id = *vm.type_registry.register_type(vm.intern("Option"), {some, none});
    vm::VariantDef pair{vm.intern("Pair"), {vm.intern("l"), vm.intern("r")}, std::nullopt};
    // register_type returns an optional, which is dereferenced without a check, so registration is
    // expected to succeed.
    pair_id = *vm.type_registry.register_type(vm.intern("Pair"), {pair});
  }

  // The clause patterns of the first closure template in the unit's top prototype.
  std::vector<vm::ClauseInfo> clauses_of(const Compiled& compiled) {
    // Returns a copy of the shared clause vector of the first MakeMultiClosure template. A test
    // without such an instruction cannot use this helper.
    const vm::Prototype& proto = compiled.top_proto();
    vm::Instruction word = find_op(proto, OpCode::MakeMultiClosure);
    const vm::VMValue& constant = proto.constants.at(vm::operand_u16(word));
    return *compiled.unit.heap.get(constant.heap_key())->as_closure_template()->clauses;
  }

  // Literal, key and default constants live in the clause's own prototype (clause.proto_idx), not
  // in the top prototype, so lookups go through the unit's prototype list.
  const vm::VMValue& constant(const Compiled& compiled, std::uint32_t proto, std::uint16_t index) {
    return compiled.unit.prototypes.at(proto).constants.at(index);
  }

  vm::TypeId option_id = 0;
  vm::TypeId pair_id = 0;
};

// Slots follow the pattern's order: a is 0, b is 1, the rest r is 2 and :as all is 3, giving 4
// locals in the prototype.
TEST_F(Patterns, SequentialPatternWithRestAndAs) {
  Compiled compiled = compile_ok("(fn [[a b & r :as all]] a)");
  auto clauses = clauses_of(compiled);
  ASSERT_EQ(clauses.size(), 1u);
  ASSERT_EQ(clauses[0].patterns.size(), 1u);
  const auto* seq = clauses[0].patterns[0].get_if<CompiledPattern::Sequential>();
  ASSERT_NE(seq, nullptr);
  ASSERT_EQ(seq->required.size(), 2u);
  EXPECT_EQ(seq->required[0].get_if<CompiledPattern::Bind>()->slot, 0);
  EXPECT_EQ(seq->required[1].get_if<CompiledPattern::Bind>()->slot, 1);
  ASSERT_NE(seq->rest, nullptr);
  EXPECT_EQ(seq->rest->get_if<CompiledPattern::Bind>()->slot, 2);
  EXPECT_EQ(seq->as_slot, std::optional<std::uint8_t>(3));
  EXPECT_EQ(compiled.unit.prototypes[0].locals, 4);
}

TEST_F(Patterns, LiteralsAndWildcards) {
  Compiled compiled = compile_ok("(fn [7 \"s\" :kw nil true 1/2 2.5 _ x] x)");
  auto clauses = clauses_of(compiled);
  const auto& patterns = clauses[0].patterns;
  ASSERT_EQ(patterns.size(), 9u);
  // The lambda records a failure when a pattern is not a literal, and reads constant 0 in that
  // case so the test goes on.
  auto literal = [&](std::size_t i) {
    const auto* lit = patterns[i].get_if<CompiledPattern::Literal>();
    EXPECT_NE(lit, nullptr) << i;
    return constant(compiled, clauses[0].proto_idx, lit ? lit->const_idx : 0);
  };
  EXPECT_EQ(literal(0).int_value(), 7);
  const vm::VMValue text = literal(1);
  ASSERT_TRUE(text.is_heap_ref());
  EXPECT_EQ(compiled.unit.heap.get(text.heap_key())->as_string()->view(), "s");
  EXPECT_EQ(literal(2).keyword_key(), vm.intern("kw"));
  EXPECT_TRUE(literal(3).is_nil());
  EXPECT_TRUE(literal(4).bool_value());
  // 1/2 is kept as a ratio, so its denominator reads back as 2.
  EXPECT_EQ(literal(5).denom(), 2);
  EXPECT_EQ(literal(6).float_value(), 2.5);
  // The wildcard takes no slot, so the last parameter x is bound at slot 0.
  EXPECT_EQ(patterns[7].kind(), CompiledPattern::Kind::Wildcard);
  EXPECT_EQ(patterns[8].get_if<CompiledPattern::Bind>()->slot, 0);
}

// The four keys come from :keys [k], :strs [s], :syms [y] and the plain entry v :v. Only k and y
// have defaults.
TEST_F(Patterns, AssociativePatternKeysDefaultsAndAs) {
  Compiled compiled = compile_ok("(fn [{:keys [k] :strs [s] :syms [y] :or {k 5 y [1]} :as m v :v}] k)");
  auto clauses = clauses_of(compiled);
  const auto* assoc = clauses[0].patterns.at(0).get_if<CompiledPattern::Associative>();
  ASSERT_NE(assoc, nullptr);
  ASSERT_EQ(assoc->keys.size(), 4u);
  std::uint32_t proto = clauses[0].proto_idx;
  int seen_keyword = 0, seen_string = 0, seen_symbol = 0, seen_entry = 0;
  std::optional<std::uint16_t> k_key, y_key;
  // Each key is told apart by its kind and text: keyword k, keyword v, symbol y or the heap string
  // s.
  for (const auto& [key_index, pattern] : assoc->keys) {
    EXPECT_EQ(pattern.kind(), CompiledPattern::Kind::Bind);
    const vm::VMValue& key = constant(compiled, proto, key_index);
    if (key.is_keyword() && key.keyword_key() == vm.intern("k")) ++seen_keyword, k_key = key_index;
    else if (key.is_keyword() && key.keyword_key() == vm.intern("v")) ++seen_entry;
    else if (key.is_symbol() && key.symbol_key() == vm.intern("y")) ++seen_symbol, y_key = key_index;
    else if (key.is_heap_ref() && compiled.unit.heap.get(key.heap_key())->as_string()->view() == "s") ++seen_string;
  }
  EXPECT_EQ(seen_keyword + seen_string + seen_symbol + seen_entry, 4);
  ASSERT_EQ(assoc->defaults.size(), 2u);
  // Only the default of k is checked by value (5). For the other default, the test only checks
  // that it belongs to y.
  for (const auto& [key_index, default_index] : assoc->defaults) {
    const vm::VMValue& fallback = constant(compiled, proto, default_index);
    if (key_index == k_key) {
      EXPECT_EQ(fallback.int_value(), 5);
    } else {
      EXPECT_EQ(key_index, y_key);
    }
  }
  EXPECT_TRUE(assoc->as_slot.has_value());
}

// Pair is variant 0 of its type, and its first field holds a nested Some pattern whose x is bound
// at slot 0.
TEST_F(Patterns, VariantPatternsComeFromTheTypeRegistry) {
  register_types();
  Compiled compiled = compile_ok("(fn [(Pair (Some x) _)] x)");
  auto clauses = clauses_of(compiled);
  const auto* pair = clauses[0].patterns.at(0).get_if<CompiledPattern::Variant>();
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->type_id, pair_id);
  EXPECT_EQ(pair->variant_idx, 0);
  ASSERT_EQ(pair->field_patterns.size(), 2u);
  const auto* some = pair->field_patterns[0].get_if<CompiledPattern::Variant>();
  ASSERT_NE(some, nullptr);
  EXPECT_EQ(some->type_id, option_id);
  EXPECT_EQ(some->field_patterns[0].get_if<CompiledPattern::Bind>()->slot, 0);

  Compiled none = compile_ok("(fn [(None)] 0)");
  std::vector<vm::ClauseInfo> none_clauses = clauses_of(none);
  const auto* none_pattern = none_clauses[0].patterns.at(0).get_if<CompiledPattern::Variant>();
  ASSERT_NE(none_pattern, nullptr);
  // (None) refers to variant index 1 and has no field patterns.
  EXPECT_EQ(none_pattern->variant_idx, 1);
  EXPECT_TRUE(none_pattern->field_patterns.empty());

  // A bare constructor name is a binding.
  Compiled bare = compile_ok("(fn [None] None)");
  // A bare None is a binding, so the function needs no pattern template and compiles to a plain
  // MakeClosure.
  EXPECT_EQ(op_names(bare.top_proto()), "MakeClosure Return");
}

// The field count is checked in the same way in fn parameters, in match clauses and in let
// bindings.
TEST_F(Patterns, VariantFieldCountMustMatch) {
  register_types();
  EXPECT_EQ(compile_error("(fn [(Some x y)] x)").display(), "invalid syntax: variant Some expects 1 fields, got 2");
  EXPECT_EQ(compile_error("(match 1 (Pair a) a)").display(), "invalid syntax: variant Pair expects 2 fields, got 1");
  EXPECT_EQ(compile_error("(let [(Some) 1] 1)").display(), "invalid syntax: variant Some expects 1 fields, got 0");
}

// The let binding named Some hides the constructor, so (Some x) is no longer read as a variant
// pattern.
TEST_F(Patterns, ALocalNamedLikeAConstructorIsNotOne) {
  register_types();
  EXPECT_EQ(compile_error("(let [Some 1] (fn [(Some x)] x))").display(),
            "invalid syntax: list patterns require a variant constructor");
}

// match compiles to a multi-clause closure: each clause takes one argument and one pattern, in
// source order.
TEST_F(Patterns, MatchClausesUseMatchPatterns) {
  register_types();
  Compiled compiled = compile_ok("(match v (None) 0 (Some (Some x)) x [a & r] a _ 1)");
  auto clauses = clauses_of(compiled);
  ASSERT_EQ(clauses.size(), 4u);
  for (const vm::ClauseInfo& clause : clauses) {
    EXPECT_EQ(clause.arity, 1);
    EXPECT_EQ(clause.patterns.size(), 1u);
  }
  EXPECT_EQ(clauses[0].patterns[0].kind(), CompiledPattern::Kind::Variant);
  const auto* nested = clauses[1].patterns[0].get_if<CompiledPattern::Variant>();
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->field_patterns[0].kind(), CompiledPattern::Kind::Variant);
  EXPECT_EQ(clauses[2].patterns[0].kind(), CompiledPattern::Kind::Sequential);
  EXPECT_EQ(clauses[3].patterns[0].kind(), CompiledPattern::Kind::Wildcard);
  // The clause prototypes carry the name match__fn.
  EXPECT_EQ(compiled.unit.prototypes[clauses[0].proto_idx].name,
            std::optional<vm::StringKey>(vm.intern("match__fn")));
}

// The expected native calls are nth twice for a and b, then __subvec for the rest, each with 2
// arguments. :as all needs no call.
TEST_F(Patterns, LetVectorDestructuringCallsNthAndSubvec) {
  Compiled compiled = compile_ok("(let [[a b & r :as all] v] r)");
  const vm::Prototype& proto = compiled.top_proto();
  std::vector<std::pair<vm::NativeIndex, std::uint8_t>> calls;
  for (vm::Instruction word : proto.code)
    if (op_of(word) == OpCode::CallNative) calls.emplace_back(vm::operand_u16(word), vm::operand_c(word));
  EXPECT_EQ(calls, (std::vector<std::pair<vm::NativeIndex, std::uint8_t>>{
                       {native("nth"), 2}, {native("nth"), 2}, {native("__subvec"), 2}}));
  // The compiler's native index constants must agree with the VM's native table, looked up by
  // name.
  EXPECT_EQ(kNativeNth, native("nth"));
  EXPECT_EQ(kNativeSubvec, native("__subvec"));
  EXPECT_EQ(kNativeGet, native("get"));
}

TEST_F(Patterns, LetMapDefaultsRunOnlyWhenTheKeyIsAbsent) {
  Compiled compiled = compile_ok("(let [{:keys [x] :or {x (f)}} m] x)");
  const vm::Prototype& proto = compiled.top_proto();
  // Dup Const Const(sentinel) CallNative(get 3) Dup Const Eq JumpIfFalse Pop <default> ...
  std::string names = op_names(proto);
  // If the value from get equals the sentinel, JumpIfFalse falls through, so Pop drops it and the
  // default (f) is called. Otherwise the jump skips the default, which is why it runs only when
  // the key is absent.
  EXPECT_NE(names.find("Dup Const Const CallNative Dup Const Eq JumpIfFalse Pop GetGlobal Call SetLocal Pop"),
            std::string::npos)
      << names;
  // The first CallNative is get, with 3 arguments: map, key and sentinel.
  vm::Instruction get = find_op(proto, OpCode::CallNative);
  EXPECT_EQ(vm::operand_u16(get), native("get"));
  EXPECT_EQ(vm::operand_c(get), 3);
  // Without a default, a plain two-argument get.
  Compiled plain = compile_ok("(let [{:keys [x] v :v :as all} m] x)");
  // Without :or there is no sentinel comparison, and every native call passes just map and key.
  EXPECT_EQ(count_op(plain.top_proto(), OpCode::Eq), 0u);
  for (vm::Instruction word : plain.top_proto().code)
    if (op_of(word) == OpCode::CallNative) {
      EXPECT_EQ(vm::operand_c(word), 2);
    }
}

TEST_F(Patterns, LetVariantDestructuringReadsFieldsByName) {
  register_types();
  Compiled compiled = compile_ok("(let [(Pair a _) p] a)");
  const vm::Prototype& proto = compiled.top_proto();
  // The matched value is kept in a local. Each field is read with a CallNative and its field-name
  // keyword. The field for _ is read and then dropped with Pop.
  EXPECT_EQ(op_names(proto),
            "GetGlobal Dup SetLocal GetLocal Const CallNative SetLocal GetLocal Const CallNative Pop Pop GetLocal Return");
  // The field constants are the keywords l and r taken from Pair's registered field names.
  EXPECT_EQ(proto.constants.at(vm::operand_u16(proto.code[4])).keyword_key(), vm.intern("l"));
  EXPECT_EQ(proto.constants.at(vm::operand_u16(proto.code[8])).keyword_key(), vm.intern("r"));
}

}  // namespace
}  // namespace quarvel::compiler::testing
