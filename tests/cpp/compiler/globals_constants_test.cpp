// Globals (predicted slots, docs), quoted constants in the unit heap, and the relocation of
// closure creation when the VM's prototype count outgrows a 16-bit operand.
#include "compiler_support.h"

namespace quarvel::compiler::testing {
namespace {

using vm::OpCode;

// Adds nothing to CompilerFixture; each test uses its vm and the helpers compile_ok, op_names,
// find_op, count_op and op_of as they are.
class GlobalsAndConstants : public CompilerFixture {};

TEST_F(GlobalsAndConstants, DefinitionsPredictConsecutiveSlots) {
  // The VM's global count is read before compiling, so the first new name is predicted at slot
  // count and the next at count + 1. The second (def x 2) reuses x's slot, which is why
  // new_globals holds exactly two pairs.
  auto count = static_cast<std::uint32_t>(vm.global_count());
  Compiled compiled = compile_ok("(def x 1) (defn f [n] (f x)) (def x 2) [x f]");
  ASSERT_EQ(compiled.new_globals.size(), 2u);
  EXPECT_EQ(compiled.new_globals[0], std::make_pair(vm.intern("x"), count));
  EXPECT_EQ(compiled.new_globals[1], std::make_pair(vm.intern("f"), count + 1));
  // Later references, and the recursive reference inside defn, use the slots.
  const vm::Prototype& last = compiled.top_proto();
  // Both names of [x f] are read by slot rather than by name, so their operands are count and
  // count + 1.
  EXPECT_EQ(op_names(last), "GetGlobalSlot GetGlobalSlot MakeVector Return");
  EXPECT_EQ(vm::operand_u16(last.code[0]), count);
  EXPECT_EQ(vm::operand_u16(last.code[1]), count + 1);
  const vm::Prototype& body = compiled.unit.prototypes[1];
  // The body of f is the prototype at unit index 1. The operand of code[1] is f's slot, so in (f
  // x) the argument x is loaded before the callee f.
  EXPECT_EQ(op_names(body), "GetGlobalSlot GetGlobalSlot Call Return");
  EXPECT_EQ(vm::operand_u16(body.code[1]), count + 1);
}

TEST_F(GlobalsAndConstants, ExistingGlobalsUseTheirSlots) {
  // + and each already exist in vm.global_index, so their slots come from there and nothing new is
  // predicted.
  Compiled compiled = compile_ok("[+ each]");
  const vm::Prototype& proto = compiled.top_proto();
  EXPECT_EQ(vm::operand_u16(proto.code[0]), vm.global_index.at(vm.intern("+")));
  EXPECT_EQ(vm::operand_u16(proto.code[1]), vm.global_index.at(vm.intern("each")));
  EXPECT_TRUE(compiled.new_globals.empty());
}

TEST_F(GlobalsAndConstants, UnknownGlobalsAreLookedUpByName) {
  // later is neither defined nor being defined. It compiles to GetGlobal, whose operand indexes a
  // constant of the same prototype holding the symbol, to be resolved by name when the code runs.
  Compiled compiled = compile_ok("(later 1)");
  vm::Instruction get = find_op(compiled.top_proto(), OpCode::GetGlobal);
  const vm::VMValue& name = compiled.top_proto().constants.at(vm::operand_u16(get));
  EXPECT_EQ(name.symbol_key(), vm.intern("later"));
}

TEST_F(GlobalsAndConstants, DocstringsAreRecorded) {
  // Only def and defn with a string followed by more (a value or a parameter vector) record a doc.
  // In (def s "value") the string is the value, and in defn g it is the body, which leaves two
  // entries.
  Compiled compiled = compile_ok("(def x \"about x\" 1) (defn f \"about f\" [a] a) (def s \"value\") (defn g [] \"body\")");
  const auto& docs = compiled.unit.docs;
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs.at(vm.intern("x")).docstring, "about x");
  EXPECT_EQ(docs.at(vm.intern("x")).kind, vm::DefKind::Def);
  ASSERT_TRUE(docs.at(vm.intern("x")).span.has_value());
  EXPECT_EQ(docs.at(vm.intern("x")).span->start, 1u);
  EXPECT_EQ(docs.at(vm.intern("f")).docstring, "about f");
  EXPECT_EQ(docs.at(vm.intern("f")).kind, vm::DefKind::Defn);
}

TEST_F(GlobalsAndConstants, QuotedDataBecomesInternedHeapConstants) {
  // Quoted data is built in the unit heap, and the prototype's constants hold heap keys into it.
  // The list's five elements are read back by kind: int, string, vector, map and set.
  Compiled compiled = compile_ok("(do '(1 \"a\" [b :c/d] {\"k\" 1} #{2}) '[b :c/d])");
  const vm::Prototype& proto = compiled.top_proto();
  const vm::Heap& heap = compiled.unit.heap;
  const vm::SeqData* list = heap.get(proto.constants.at(0).heap_key())->as_seq();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->kind, vm::SeqKind::List);
  ASSERT_EQ(list->data.size(), 5u);
  EXPECT_EQ(list->data[0].int_value(), 1);
  EXPECT_EQ(heap.get(list->data[1].heap_key())->as_string()->view(), "a");
  const vm::SeqData* vector = heap.get(list->data[2].heap_key())->as_seq();
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector->kind, vm::SeqKind::Vector);
  EXPECT_EQ(vector->data[0].symbol_key(), vm.intern("b"));
  EXPECT_EQ(vector->data[1].keyword_key(), vm.intern("c/d"));
  // Map keys are canonical, so a content lookup finds them.
  const vm::ValueMap* map = heap.get(list->data[3].heap_key())->as_map();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), 1u);
  EXPECT_TRUE(heap.cell(map->begin()->first.heap_key())->is_interned());
  EXPECT_NE(heap.get(list->data[4].heap_key())->as_set(), nullptr);
  // Equal quoted structures share one interned object.
  EXPECT_EQ(list->data[2].heap_key(), proto.constants.at(1).heap_key());
  // The outer quoted list is interned too, not only its nested parts.
  EXPECT_TRUE(heap.cell(proto.constants.at(0).heap_key())->is_interned());
}

TEST_F(GlobalsAndConstants, QuotedSymbolsKeepTheirNamespace) {
  // The namespaced symbol is interned as the whole text a/b, so a lookup of "a/b" finds it.
  Compiled compiled = compile_ok("'a/b");
  EXPECT_EQ(compiled.top_proto().constants.at(0).symbol_key(), vm.intern("a/b"));
}

TEST_F(GlobalsAndConstants, ClosuresOfFarPrototypesGoThroughTemplates) {
  // The 65530 empty prototypes push the unit's eight functions to VM-wide indices 65530 to 65537.
  for (int i = 0; i < 65530; ++i) vm.add_prototype(vm::Prototype{});
  Compiled compiled = compile_ok(
      "(do (fn [a] a) (fn [a] a) (fn [a] a) (fn [a] a) (fn [a] a) (fn [a] a) (fn [a] a) (fn [a b] b) 1)");
  const vm::Prototype& top = compiled.top_proto();
  // Unit prototypes 0..5 land at 65530..65535; 6 and 7 are beyond a 16-bit operand.
  EXPECT_EQ(count_op(top, OpCode::MakeClosure), 6u);
  EXPECT_EQ(count_op(top, OpCode::MakeMultiClosure), 2u);
  std::vector<std::uint32_t> targets;
  for (vm::Instruction word : top.code) {
    if (op_of(word) != OpCode::MakeMultiClosure) continue;
    const vm::VMValue& constant = top.constants.at(vm::operand_u16(word));
    const auto& clauses = *compiled.unit.heap.get(constant.heap_key())->as_closure_template()->clauses;
    ASSERT_EQ(clauses.size(), 1u);
    EXPECT_TRUE(clauses[0].patterns.empty());
    targets.push_back(clauses[0].proto_idx);
    // Each template has one clause with no patterns. Its arity is copied from the target
    // prototype, so (fn [a b] b) gives 2.
    EXPECT_EQ(clauses[0].arity, compiled.unit.prototypes[clauses[0].proto_idx].arity);
  }
  // The recorded targets are unit-local indices 6 and 7, not the VM-wide 65536 and 65537.
  EXPECT_EQ(targets, (std::vector<std::uint32_t>{6, 7}));
}

}  // namespace
}  // namespace quarvel::compiler::testing
