// The instruction sequences the compiler emits for the core forms, operators and calls.
#include <cmath>

#include "compiler_support.h"

namespace quarvel::compiler::testing {
namespace {

using vm::OpCode;

struct ShapeCase {
  const char* source;
  const char* ops;  // the top-level prototype's operations
};

class BytecodeShape : public CompilerFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(BytecodeShape, EmitsExpectedOperations) {
  Compiled compiled = compile_ok(GetParam().source);
  EXPECT_EQ(op_names(compiled.top_proto()), GetParam().ops) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BytecodeShape,
    ::testing::Values(
        // Inline operators fold left; other arities become native calls.
        ShapeCase{"(+ 1 2 3)", "Const Const Add Const Add Return"},
        ShapeCase{"(+ 1)", "Const CallNative Return"}, ShapeCase{"(+)", "CallNative Return"},
        ShapeCase{"(* 2 3 4)", "Const Const Mul Const Mul Return"},
        ShapeCase{"(/ 1 2)", "Const Const Div Return"}, ShapeCase{"(- 5)", "Const Neg Return"},
        ShapeCase{"(- 5 1 1)", "Const Const Sub Const Sub Return"},
        ShapeCase{"(< 1 2)", "Const Const Lt Return"}, ShapeCase{"(>= 1 2)", "Const Const Ge Return"},
        ShapeCase{"(< 1 2 3)", "Const Const Const CallNative Return"},
        ShapeCase{"(= 1 2)", "Const Const Eq Return"}, ShapeCase{"(not= 1 2)", "Const Const Ne Return"},
        ShapeCase{"(not 1)", "Const Not Return"}, ShapeCase{"(rem -7 2)", "Const Const Rem Return"},
        // mod is floored, so it stays a call of the native rather than Rem.
        ShapeCase{"(mod -7 2)", "Const Const CallNative Return"},
        // Inline operators ignore local bindings of their names; other locals are called.
        ShapeCase{"(let [+ -] (+ 5 1))", "GetGlobalSlot SetLocal Const Const Add Return"},
        ShapeCase{"(let [str count] (str 1))", "GetGlobalSlot SetLocal Const GetLocal Call Return"},
        ShapeCase{"(f 1 2)", "Const Const GetGlobal Call Return"},
        ShapeCase{"(:k {})", "MakeMap Const Call Return"},
        ShapeCase{"((fn [x] x) 1)", "Const MakeClosure Call Return"},
        ShapeCase{"a/x", "GetGlobal Return"},
        // Core special forms.
        ShapeCase{"(if true 1 2)", "Const JumpIfFalse Const Jump Const Return"},
        ShapeCase{"(if true 1)", "Const JumpIfFalse Const Jump Const Return"},
        ShapeCase{"(do 1 2)", "Const Pop Const Return"}, ShapeCase{"(do)", "Const Return"},
        ShapeCase{"(and)", "Const Return"}, ShapeCase{"(or)", "Const Return"},
        ShapeCase{"(and 1)", "Const Return"},
        ShapeCase{"(and 1 nil 2)", "Const Dup JumpIfFalse Pop Const Dup JumpIfFalse Pop Const Return"},
        ShapeCase{"(or nil 2)", "Const Dup JumpIfTrue Pop Const Return"},
        ShapeCase{"'(1 2)", "Const Return"}, ShapeCase{"(def x 1)", "Const Dup DefGlobal Return"},
        ShapeCase{"(loop [x 0] (if (< x 3) (recur (+ x 1)) x))",
                  "Const SetLocal GetLocal Const Lt JumpIfFalse GetLocal Const Add SetLocal Jump Const Jump "
                  "GetLocal Return"},
        ShapeCase{"(assert true)", "Const JumpIfTrue Const GetGlobal Call Jump Const Return"},
        ShapeCase{"(let [_ (f)] 1)", "GetGlobal Call Pop Const Return"},
        ShapeCase{"(let [[a b] [1 2]] a)",
                  "Const Const MakeVector SetLocal GetLocal Const CallNative SetLocal GetLocal Const CallNative "
                  "SetLocal GetLocal Return"},
        ShapeCase{"(let [x 1 y x] y)", "Const SetLocal GetLocal SetLocal GetLocal Return"},
        // Literals and collections.
        ShapeCase{"[1 2]", "Const Const MakeVector Return"}, ShapeCase{"{:a 1}", "Const Const MakeMap Return"},
        ShapeCase{"#{1}", "Const MakeSet Return"}, ShapeCase{"()", "MakeList Return"},
        ShapeCase{"\"s\"", "Const Return"}, ShapeCase{"#\"a+\"", "Const Return"},
        // Functions: one positional clause is MakeClosure, everything else a template.
        ShapeCase{"(fn [a b] (+ a b))", "MakeClosure Return"},
        ShapeCase{"(fn [[a b]] a)", "MakeMultiClosure Return"},
        ShapeCase{"(fn [a & r] r)", "MakeMultiClosure Return"},
        ShapeCase{"(fn ([a] a) ([a b] b))", "MakeMultiClosure Return"},
        ShapeCase{"(fn [a :when (pos? a)] a)", "MakeMultiClosure Return"},
        ShapeCase{"(fn [1] 1)", "MakeMultiClosure Return"},
        ShapeCase{"(defn f [x] x)", "MakeClosure Dup DefGlobal Return"},
        // match applies its clause function; only in return position as a tail call.
        ShapeCase{"(match 3 1 :one _ :other)", "Const MakeMultiClosure TailCall Return"},
        ShapeCase{"(+ 1 (match 3 _ 4))", "Const Const MakeMultiClosure Call Add Return"},
        ShapeCase{"(if (match 3 _ 4) 1 2)", "Const MakeMultiClosure Call JumpIfFalse Const Jump Const Return"},
        ShapeCase{"(if true (match 3 _ 4) 2)", "Const JumpIfFalse Const MakeMultiClosure TailCall Jump Const Return"},
        // A loop body is a recur target but not the function's return value here.
        ShapeCase{"(+ 1 (loop [x 1] (match x _ x)))",
                  "Const Const SetLocal GetLocal GetLocal MakeMultiClosure Call Add Return"},
        ShapeCase{"(loop [x 1] (match x _ x))", "Const SetLocal GetLocal GetLocal MakeMultiClosure TailCall Return"},
        // The definition follows the value, so the match there must return.
        ShapeCase{"(def y (match 3 _ 4))", "Const MakeMultiClosure Call Dup DefGlobal Return"},
        ShapeCase{"(let [a 1] (match a _ a))", "Const SetLocal GetLocal GetLocal MakeMultiClosure TailCall Return"}));

TEST_F(BytecodeShape, NativeCallsCarryIndexAndArgumentCount) {
  struct Case {
    const char* source;
    const char* native;
    std::uint8_t argc;
  };
  for (const Case& c : {Case{"(+ 1)", "+", 1}, Case{"(+)", "+", 0}, Case{"(< 1 2 3)", "<", 3},
                        Case{"(mod -7 2)", "mod", 2}, Case{"(str 1 2 3 4)", "str", 4}}) {
    Compiled compiled = compile_ok(c.source);
    vm::Instruction call = find_op(compiled.top_proto(), OpCode::CallNative);
    EXPECT_EQ(vm::operand_u16(call), native(c.native)) << c.source;
    EXPECT_EQ(vm::operand_c(call), c.argc) << c.source;
  }
}

TEST_F(BytecodeShape, LocalOrCapturedNativeNameIsAnOrdinaryCall) {
  // A local named like a native wins over the native; so does a captured one.
  for (const char* source : {"(let [str (fn [x] x)] (str 1))", "(let [str 1] (fn [] (str 1)))"}) {
    Compiled compiled = compile_ok(source);
    for (const vm::Prototype& proto : compiled.unit.prototypes) EXPECT_EQ(count_op(proto, OpCode::CallNative), 0u) << source;
  }
}

TEST_F(BytecodeShape, JumpsLandAfterTheirTargets) {
  Compiled compiled = compile_ok("(if true 1 2)");
  const auto& code = compiled.top_proto().code;
  // Const JumpIfFalse Const Jump Const Return: the false branch starts at 4, the end is 5.
  EXPECT_EQ(vm::operand_i16(code[1]), 2);
  EXPECT_EQ(vm::operand_i16(code[3]), 1);
}

TEST_F(BytecodeShape, RecurJumpsBackToTheLoopStart) {
  Compiled compiled = compile_ok("(loop [a 1 b 2] (recur b a))");
  const vm::Prototype& proto = compiled.top_proto();
  // Const SetLocal Const SetLocal | GetLocal GetLocal SetLocal SetLocal Jump Const Return
  ASSERT_EQ(op_names(proto), "Const SetLocal Const SetLocal GetLocal GetLocal SetLocal SetLocal Jump Const Return");
  EXPECT_EQ(vm::operand_a(proto.code[6]), 1);  // the last value goes to the last binding
  EXPECT_EQ(vm::operand_a(proto.code[7]), 0);
  EXPECT_EQ(8 + 1 + vm::operand_i16(proto.code[8]), 4);
}

TEST_F(BytecodeShape, RecurTargetsTheActualSlotsOfLoopBindings) {
  // The first value declares a local of its own, so the loop bindings are not contiguous.
  Compiled compiled = compile_ok("(loop [x (let [t 1] t) y 2] (recur 5 6))");
  const vm::Prototype& proto = compiled.top_proto();
  std::vector<std::uint8_t> stored;
  for (vm::Instruction word : proto.code)
    if (op_of(word) == OpCode::SetLocal) stored.push_back(vm::operand_a(word));
  // t -> 0, x -> 1, y -> 2; recur stores y then x.
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{0, 1, 2, 2, 1}));
}

TEST_F(BytecodeShape, OperatorsAndCallsRecordTheFormSpan) {
  Compiled compiled = compile_ok("(do 1 (+ 1 2))");
  const vm::Prototype& proto = compiled.top_proto();
  // Const Pop Const Const Add Return: the span of (+ 1 2) starts at the Add.
  auto span = proto.span_for_ip(4);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->start, 6u);
  EXPECT_EQ(span->end, 13u);
  EXPECT_FALSE(proto.span_for_ip(0).has_value());

  Compiled call = compile_ok("\n  (f 1)");
  auto call_span = call.top_proto().span_for_ip(static_cast<std::uint32_t>(call.top_proto().code.size() - 2));
  ASSERT_TRUE(call_span.has_value());
  EXPECT_EQ(call_span->line, 1u);
  EXPECT_EQ(call_span->col, 2u);
}

TEST_F(BytecodeShape, ConstantPoolSharesEqualImmediatesButNotStrings) {
  Compiled ints = compile_ok("(do 1 1 :k :k 1.5 1.5 1/2 1/2 nil nil)");
  EXPECT_EQ(ints.top_proto().constants.size(), 5u);
  Compiled strings = compile_ok("(do \"a\" \"a\")");
  EXPECT_EQ(strings.top_proto().constants.size(), 2u);
  // -0.0 keeps its own constant, so its sign survives.
  Compiled zeros = compile_ok("(do 0.0 -0.0)");
  ASSERT_EQ(zeros.top_proto().constants.size(), 2u);
  EXPECT_TRUE(std::signbit(zeros.top_proto().constants[1].float_value()));
}

TEST_F(BytecodeShape, RatioLiteralStaysARatio) {
  Compiled half = compile_ok("1/2");
  ASSERT_TRUE(half.top_proto().constants.at(0).is_ratio());
  EXPECT_EQ(half.top_proto().constants.at(0).numer(), 1);
  EXPECT_EQ(half.top_proto().constants.at(0).denom(), 2);
}

}  // namespace
}  // namespace quarvel::compiler::testing
