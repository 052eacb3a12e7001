// Closures: upvalue descriptors through any depth of nesting, the union of captured values over
// clauses and guards, and the clause templates of multi-clause functions.
#include "compiler_support.h"

namespace quarvel::compiler::testing {
namespace {

using vm::OpCode;
using vm::UpvalueDesc;

using Descs = std::vector<UpvalueDesc>;

// The fixture's compile_ok yields every prototype in the unit in the order it was finished,
// innermost first.
class Closures : public CompilerFixture {
 protected:
  // The closure template referred to by the first MakeMultiClosure of the prototype.
  const vm::ClosureTemplate& template_of(const Compiled& compiled, const vm::Prototype& proto) {
    // The operand_u16 of MakeMultiClosure is an index into the prototype's constants; that
    // constant must be a heap reference to a closure template in the compiled unit's heap.
    vm::Instruction word = find_op(proto, OpCode::MakeMultiClosure);
    const vm::VMValue& constant = proto.constants.at(vm::operand_u16(word));
    EXPECT_TRUE(constant.is_heap_ref());
    const vm::HeapObject* object = compiled.unit.heap.get(constant.heap_key());
    EXPECT_NE(object, nullptr);
    const vm::ClosureTemplate* tmpl = object->as_closure_template();
    EXPECT_NE(tmpl, nullptr);
    return *tmpl;
  }
};

// Five prototypes: the four functions, innermost first, then the top level. a is local 0 of (fn
// [a]), protos[3]; its direct child captures local(0), and each deeper function re-captures
// upvalue 0 of its parent. The operand_c of 1 matches the single value pushed before MakeClosure.
TEST_F(Closures, CapturesChainThroughEveryEnclosingFunction) {
  // Prototypes are finished innermost first.
  Compiled compiled = compile_ok("(fn [a] (fn [] (fn [] (fn [] a))))");
  const auto& protos = compiled.unit.prototypes;
  ASSERT_EQ(protos.size(), 5u);
  EXPECT_EQ(protos[0].upvalue_desc, (Descs{UpvalueDesc::upvalue(0)}));
  EXPECT_EQ(op_names(protos[0]), "GetUpvalue Return");
  EXPECT_EQ(protos[1].upvalue_desc, (Descs{UpvalueDesc::upvalue(0)}));
  EXPECT_EQ(op_names(protos[1]), "GetUpvalue MakeClosure Return");
  EXPECT_EQ(protos[2].upvalue_desc, (Descs{UpvalueDesc::local(0)}));
  EXPECT_EQ(op_names(protos[2]), "GetUpvalue MakeClosure Return");
  EXPECT_TRUE(protos[3].upvalue_desc.empty());
  EXPECT_EQ(op_names(protos[3]), "GetLocal MakeClosure Return");
  EXPECT_EQ(vm::operand_c(protos[3].code[1]), 1);
  EXPECT_EQ(protos[0].upvalues, 1);
}

TEST_F(Closures, NamesFromDifferentDepthsGetTheirOwnChains) {
  // Inside the innermost function, captures are numbered in the order of first reference in [x y
  // z]: x and y come through upvalues of (fn [z]), and z is that function's local 0.
  Compiled compiled = compile_ok("(let [x 1] (fn [y] (fn [z] (fn [] [x y z]))))");
  const auto& protos = compiled.unit.prototypes;
  ASSERT_EQ(protos.size(), 4u);
  EXPECT_EQ(protos[0].upvalue_desc, (Descs{UpvalueDesc::upvalue(0), UpvalueDesc::upvalue(1), UpvalueDesc::local(0)}));
  EXPECT_EQ(op_names(protos[0]), "GetUpvalue GetUpvalue GetUpvalue MakeVector Return");
  EXPECT_EQ(protos[1].upvalue_desc, (Descs{UpvalueDesc::upvalue(0), UpvalueDesc::local(0)}));
  EXPECT_EQ(op_names(protos[1]), "GetUpvalue GetUpvalue GetLocal MakeClosure Return");
  EXPECT_EQ(protos[2].upvalue_desc, (Descs{UpvalueDesc::local(0)}));
  EXPECT_EQ(op_names(protos[3]), "Const SetLocal GetLocal MakeClosure Return");
}

TEST_F(Closures, AnInnerBindingShadowsAnOuterOne) {
  // Here the let binding a takes local 1 after parameter a; in the second program, parameter a
  // hides the outer let, so (fn [a]) captures nothing.
  Compiled compiled = compile_ok("(fn [a] (let [a 2] (fn [] a)))");
  EXPECT_EQ(compiled.unit.prototypes[0].upvalue_desc, (Descs{UpvalueDesc::local(1)}));
  Compiled outer = compile_ok("(let [a 1] (fn [a] (fn [] a)))");
  EXPECT_EQ(outer.unit.prototypes[0].upvalue_desc, (Descs{UpvalueDesc::local(0)}));
  EXPECT_TRUE(outer.unit.prototypes[1].upvalue_desc.empty());
}

TEST_F(Closures, RepeatedReferencesShareOneUpvalue) {
  // Two references each to a and b still give only two descriptors.
  Compiled compiled = compile_ok("(fn [a b] (fn [] [a b a b]))");
  EXPECT_EQ(compiled.unit.prototypes[0].upvalue_desc, (Descs{UpvalueDesc::local(0), UpvalueDesc::local(1)}));
}

TEST_F(Closures, MatchClausesAreALevelOfTheChain) {
  // A match clause is a function of its own, so a passes from local 0 of (fn [a]) into the clause
  // and then on as upvalue 0. The top-level function pushes the matched 1, then the captured a,
  // before MakeMultiClosure.
  Compiled compiled = compile_ok("(fn [a] (match 1 _ (fn [] a)))");
  const auto& protos = compiled.unit.prototypes;
  ASSERT_EQ(protos.size(), 4u);
  EXPECT_EQ(protos[0].upvalue_desc, (Descs{UpvalueDesc::upvalue(0)}));  // (fn [] a)
  EXPECT_EQ(protos[1].upvalue_desc, (Descs{UpvalueDesc::local(0)}));    // the match clause
  EXPECT_EQ(op_names(protos[2]), "Const GetLocal MakeMultiClosure TailCall Return");
}

TEST_F(Closures, UnresolvedNamesAreGlobals) {
  // A name no enclosing scope binds is read with GetGlobal and adds no upvalue at any level.
  Compiled compiled = compile_ok("(fn [] (fn [] (fn [] undefined-thing)))");
  EXPECT_EQ(op_names(compiled.unit.prototypes[0]), "GetGlobal Return");
  EXPECT_TRUE(compiled.unit.prototypes[0].upvalue_desc.empty());
}

TEST_F(Closures, ClausesShareTheUnionOfTheirCapturedValues) {
  // The merged order is b (slot 1), then a (slot 0), so the clause [x] reads b at index 0 and [x
  // y] reads a at index 1. The creating code pushes the captures in that same order, slot 1 then
  // slot 0, and MakeMultiClosure's operand_c is 2.
  Compiled compiled = compile_ok("(let [a 1 b 2] (fn ([x] b) ([x y] a)))");
  const auto& protos = compiled.unit.prototypes;
  ASSERT_EQ(protos.size(), 3u);
  Descs merged{UpvalueDesc::local(1), UpvalueDesc::local(0)};
  EXPECT_EQ(protos[0].upvalue_desc, merged);
  EXPECT_EQ(protos[1].upvalue_desc, merged);
  EXPECT_EQ(protos[0].upvalues, 2);
  // Each clause reads its own capture through the merged index.
  EXPECT_EQ(vm::operand_a(find_op(protos[0], OpCode::GetUpvalue)), 0);
  EXPECT_EQ(vm::operand_a(find_op(protos[1], OpCode::GetUpvalue)), 1);
  EXPECT_EQ(op_names(protos[2]), "Const SetLocal Const SetLocal GetLocal GetLocal MakeMultiClosure Return");
  EXPECT_EQ(vm::operand_a(protos[2].code[4]), 1);
  EXPECT_EQ(vm::operand_a(protos[2].code[5]), 0);
  EXPECT_EQ(vm::operand_c(protos[2].code[6]), 2);
}

TEST_F(Closures, GuardsCaptureThroughTheSameUnion) {
  // The merged order puts k, read by the body, before j, read by the guard, so the guard finds j
  // at index 1. The template pairs body prototype 0 with guard prototype 1.
  Compiled compiled = compile_ok("(let [k 1 j 2] (fn [x :when (= x j)] k))");
  const auto& protos = compiled.unit.prototypes;
  ASSERT_EQ(protos.size(), 3u);
  Descs merged{UpvalueDesc::local(0), UpvalueDesc::local(1)};
  EXPECT_EQ(protos[0].upvalue_desc, merged);  // body reads k
  EXPECT_EQ(protos[1].upvalue_desc, merged);  // guard reads j
  EXPECT_EQ(op_names(protos[1]), "GetLocal GetUpvalue Eq Return");
  EXPECT_EQ(vm::operand_a(find_op(protos[1], OpCode::GetUpvalue)), 1);
  const vm::ClosureTemplate& tmpl = template_of(compiled, protos[2]);
  ASSERT_EQ(tmpl.clauses->size(), 1u);
  EXPECT_EQ((*tmpl.clauses)[0].proto_idx, 0u);
  EXPECT_EQ((*tmpl.clauses)[0].guard_proto_idx, std::optional<std::uint32_t>(1));
}

TEST_F(Closures, TemplateDescribesEveryClause) {
  // Five prototypes: three clause bodies, the guard of the third clause at index 3, and the top
  // level. [a & r] has arity 1, is variadic, and binds r to slot 1. [[a] b] has arity 2.
  Compiled compiled = compile_ok("(fn named ([a] a) ([a & r] r) ([[a] b :when (> a b)] a))");
  const auto& protos = compiled.unit.prototypes;
  ASSERT_EQ(protos.size(), 5u);
  const vm::ClosureTemplate& tmpl = template_of(compiled, protos[4]);
  const auto& clauses = *tmpl.clauses;
  ASSERT_EQ(clauses.size(), 3u);
  EXPECT_EQ(clauses[0].proto_idx, 0u);
  EXPECT_EQ(clauses[0].arity, 1);
  EXPECT_FALSE(clauses[0].is_variadic);
  EXPECT_FALSE(clauses[0].guard_proto_idx.has_value());
  EXPECT_EQ(clauses[1].proto_idx, 1u);
  EXPECT_EQ(clauses[1].arity, 1);
  EXPECT_TRUE(clauses[1].is_variadic);
  ASSERT_EQ(clauses[1].patterns.size(), 2u);
  EXPECT_EQ(clauses[1].patterns[1].get_if<vm::CompiledPattern::Bind>()->slot, 1);
  EXPECT_EQ(clauses[2].proto_idx, 2u);
  EXPECT_EQ(clauses[2].guard_proto_idx, std::optional<std::uint32_t>(3));
  EXPECT_EQ(clauses[2].arity, 2);
  // Guards see the clause's bound names in the same slots.
  EXPECT_EQ(op_names(protos[3]), "GetLocal GetLocal Gt Return");
  EXPECT_EQ(protos[3].locals, 2);
  EXPECT_EQ(vm::operand_a(protos[3].code[1]), 1);
  // Every prototype carries the function's name.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(protos[i].name, std::optional<vm::StringKey>(vm.intern("named")));
  EXPECT_EQ(protos[1].is_variadic, true);
  EXPECT_EQ(protos[2].arity, 2);
}

TEST_F(Closures, FnNameIsNotBoundInsideTheBody) {
  // f names only the function value; inside the body it resolves as a global.
  Compiled compiled = compile_ok("(fn f [n] (f n))");
  EXPECT_EQ(op_names(compiled.unit.prototypes[0]), "GetLocal GetGlobal Call Return");
}

TEST_F(Closures, RecurInAFunctionBodyRewritesTheParameterSlots) {
  // recur pushes b and a, then stores them into slots 1 and 0. The jump at index 6 is relative to
  // the next instruction, 7.
  Compiled compiled = compile_ok("(fn [a b] (if a (recur b a) b))");
  const vm::Prototype& body = compiled.unit.prototypes[0];
  EXPECT_EQ(op_names(body), "GetLocal JumpIfFalse GetLocal GetLocal SetLocal SetLocal Jump Const Jump GetLocal Return");
  EXPECT_EQ(7 + vm::operand_i16(body.code[6]), 0);  // back to instruction 0
  // With a literal parameter the recur slots exceed the bound names; the frame still has them.
  Compiled literal = compile_ok("(fn [0 acc] (recur 1 2))");
  EXPECT_GE(literal.unit.prototypes[0].locals, 2);
}

}  // namespace
}  // namespace quarvel::compiler::testing
