// Macros: definition, expansion during compilation (also within the defining form), macroexpand,
// the conversions between code and runtime values, and the failures a macro can cause.
#include <gtest/gtest.h>

#include <string>

#include "compiler/value_bridge.h"
#include "compiler_support.h"
#include "eval_support.h"
#include "runtime/runtime.h"

namespace quarvel::compiler::testing {
namespace {

// Google Test builds a new fixture object for each parameter, so every case starts from a fresh
// Runtime and no macro table carries over between cases.
class MacroEval : public ::testing::TestWithParam<EvalCase> {
 protected:
  runtime::Runtime rt;
};

// The expected text is the printed value, or "error: " followed by the error's display. So a
// failing case is matched on its full message.
TEST_P(MacroEval, Evaluates) { EXPECT_EQ(eval_text(rt, GetParam().source), GetParam().expected); }

// A defmacro form evaluates to nil. Expansion happens at compile time, so even a macro defined
// earlier in the same do form applies to later forms. The cases on macro replacement show the last
// definition winning, while if keeps its special meaning and a let-bound local named one does not
// stop (one) from expanding.
INSTANTIATE_TEST_SUITE_P(
    Expansion, MacroEval,
    ::testing::Values(
        EvalCase{"(defmacro m [x] x)", "nil"}, EvalCase{"(defmacro m [x] x) (m 5)", "5"},
        // Usable by the very form that defines it.
        EvalCase{"(do (defmacro twice [x] (list 'do x x)) (twice 7))", "7"},
        EvalCase{"(defmacro unless [c & body] (list 'if c nil (cons 'do body))) [(unless false 1 2) (unless true 1)]",
                 "[2 nil]"},
        // Arguments arrive as data, unevaluated; the result is compiled in place of the call.
        EvalCase{"(defmacro q [x] (list 'quote x)) (q (a b/c \"s\" [1 {:k #{2}}] 1/2 :n/k))",
                 "(a b/c \"s\" [1 {:k #{2}}] 1/2 :n/k)"},
        EvalCase{"(defmacro n-args [& xs] (count xs)) [(n-args) (n-args a b c)]", "[0 3]"},
        EvalCase{"(defmacro ins [x] (list 'quote (list x '/ 'a/b :k/w))) (ins y)", "(y / a/b :k/w)"},
        EvalCase{"(defmacro rx [] #\"a+\") (re-find (rx) \"baa\")", "\"aa\""},
        // Macro calls inside expansions are expanded in turn.
        EvalCase{"(defmacro inc1 [x] (list '+ x 1)) (defmacro inc2 [x] (list 'inc1 (list 'inc1 x))) (inc2 1)", "3"},
        // A later definition replaces the macro; a special form always wins over a macro.
        EvalCase{"(defmacro m [] 1) (defmacro m [] 2) (m)", "2"},
        EvalCase{"(defmacro if [a b c] 42) (if true 1 2)", "1"},
        // A local of the same name does not hide the macro.
        EvalCase{"(defmacro one [] 1) (let [one (fn [] 2)] (one))", "1"},
        EvalCase{"(defmacro m \"Doubles.\" [x] (list '* 2 x)) (m 4)", "8"}));

// The body's own constants, inner functions and pattern templates must be usable when the macro
// runs during the very compilation that defines it.
INSTANTIATE_TEST_SUITE_P(
    BodiesRunDuringTheirOwnCompilation, MacroEval,
    ::testing::Values(
        EvalCase{"(do (defmacro greet [] (let [f (fn [s] (str \"hi \" s))] (f \"there\"))) (greet))",
                 "\"hi there\""},
        EvalCase{"(do (defmacro pick [x] (match x :k \"other\" [a b] (list 'quote [b a]))) [(pick [1 2]) (pick :k)])",
                 "[[2 1] \"other\"]"},
        EvalCase{"(do (defmacro k [] '{:a [1 \"s\"]}) (defmacro j [] (list 'quote (k))) [(j) (k)])",
                 "[{:a [1 \"s\"]} {:a [1 \"s\"]}]"},
        EvalCase{"(do (defmacro deep [x] (let [[a [b & r]] x] (list 'quote [a b r]))) (deep [1 [2 3 4]]))",
                 "[1 2 [3 4]]"},
        // Macro definitions and data types declared inside a macro body take effect at once.
        EvalCase{"(defmacro outer [] (defmacro inner [] 9) nil) (inner)", "9"}));

// macroexpand-1 expands once, and macroexpand repeats until the head is no macro: (a 1) gives (b
// 1) and then (c 1). A non-macro call, a number and a special-form head come back unchanged. An
// unquoted argument such as (m 1) is itself taken as code, giving (quote 1). Wrong argument counts
// fail at compile time.
INSTANTIATE_TEST_SUITE_P(
    Macroexpand, MacroEval,
    ::testing::Values(
        EvalCase{"(defmacro unless [c & body] (list 'if c nil (cons 'do body))) (macroexpand-1 '(unless a b))",
                 "(if a nil (do b))"},
        EvalCase{"(macroexpand '(f 1 2))", "(f 1 2)"}, EvalCase{"(macroexpand 5)", "5"},
        EvalCase{"(defmacro m [x] (list 'quote x)) (macroexpand (m 1))", "(quote 1)"},
        EvalCase{"(defmacro a [x] (list 'b x)) (defmacro b [x] (list 'c x)) [(macroexpand-1 '(a 1)) (macroexpand '(a 1))]",
                 "[(b 1) (c 1)]"},
        EvalCase{"(defmacro if [] 1) (macroexpand '(if 1 2))", "(if 1 2)"},
        EvalCase{"(macroexpand)", "error: compile error: invalid syntax: macroexpand expects exactly 1 argument"},
        EvalCase{"(macroexpand-1 a b)", "error: compile error: invalid syntax: macroexpand expects exactly 1 argument"}));

// Errors raised while a macro body runs are wrapped as "macro expansion error". Results with no
// code form, such as closures, atoms, the optic each, native functions and variants, give "invalid
// macro result". In the depth cases, 5000 nested lists and 1500 nested vectors exceed the value
// conversion limit. 1000 vectors convert, but the code then exceeds the general nesting limit. The
// last case defines a macro whose body loops forever without ever calling it, so only self's limit
// of 512 applies.
INSTANTIATE_TEST_SUITE_P(
    Failures, MacroEval,
    ::testing::Values(
        EvalCase{"(defmacro m [] (/ 1 0)) (m)", "error: compile error: macro expansion error: Division by zero"},
        EvalCase{"(defmacro m [a] a) (m)",
                 "error: compile error: macro expansion error: Value error: Wrong number of arguments (0), function "
                 "expects [1]"},
        EvalCase{"(defmacro m [] (fn [] 1)) (m)", "error: compile error: invalid macro result: cannot convert closure to AST"},
        EvalCase{"(defmacro m [] (atom 1)) (m)", "error: compile error: invalid macro result: cannot convert atom to AST"},
        EvalCase{"(defmacro m [] [each]) (m)", "error: compile error: invalid macro result: cannot convert optic to AST"},
        EvalCase{"(defmacro m [] (list +)) (m)",
                 "error: compile error: invalid macro result: cannot convert native function to AST"},
        EvalCase{"(defdata T (A [x])) (defmacro m [] (A 1)) (m)",
                 "error: compile error: invalid macro result: cannot convert variant to AST"},
        // A failed expansion leaves earlier definitions in place.
        EvalCase{"(defmacro m [] (/ 1 0)) (def a 1) (m)", "error: compile error: macro expansion error: Division by zero"},
        // Expansions that never end, and results too deep to be code, fail cleanly.
        EvalCase{"(defmacro forever [] '(forever)) (forever)",
                 "error: compile error: macro expansion error: expansion of forever nested more than 512 levels deep"},
        // Expansions nested inside other forms reach the nesting limit of all code first.
        EvalCase{"(defmacro grow [x] (list 'do (list 'grow x))) (grow 1)",
                 "error: compile error: invalid syntax: expression nested too deeply"},
        EvalCase{"(defmacro forever [] '(forever)) (macroexpand '(forever))",
                 "error: compile error: macro expansion error: macroexpand of forever did not finish after 512 expansions"},
        EvalCase{"(defmacro deep [] (loop [i 0 acc 1] (if (< i 5000) (recur (+ i 1) (list acc)) acc))) (deep)",
                 "error: compile error: invalid macro result: value nested too deeply"},
        EvalCase{"(defmacro deep [] (loop [i 0 acc 1] (if (< i 1500) (recur (+ i 1) (vector acc)) acc))) (deep)",
                 "error: compile error: invalid macro result: value nested too deeply"},
        EvalCase{"(defmacro deep [] (loop [i 0 acc 1] (if (< i 1000) (recur (+ i 1) (vector acc)) acc))) (deep)",
                 "error: compile error: invalid syntax: expression nested too deeply"},
        EvalCase{"(defmacro self [n] (list 'self n)) (defmacro m [] (loop [] (recur))) (self 1)",
                 "error: compile error: macro expansion error: expansion of self nested more than 512 levels deep"}));

// defmacro parameters may only be plain symbols with at most one & rest name; destructuring and
// keywords are refused. The body is compiled when the macro is defined, so its syntax errors
// appear even though it is never called.
INSTANTIATE_TEST_SUITE_P(
    DefinitionErrors, MacroEval,
    ::testing::Values(
        EvalCase{"(defmacro)", "error: compile error: invalid syntax: defmacro requires a name and parameter vector"},
        EvalCase{"(defmacro m)", "error: compile error: invalid syntax: defmacro requires a name and parameter vector"},
        EvalCase{"(defmacro 1 [x] x)", "error: compile error: invalid syntax: defmacro name must be a symbol"},
        EvalCase{"(defmacro m x x)", "error: compile error: invalid syntax: defmacro parameters must be a vector"},
        EvalCase{"(defmacro m \"doc\")", "error: compile error: invalid syntax: defmacro parameters must be a vector"},
        EvalCase{"(defmacro m [[a b]] a)", "error: compile error: invalid syntax: defmacro parameter must be a symbol"},
        EvalCase{"(defmacro m [a :k] a)", "error: compile error: invalid syntax: defmacro parameter must be a symbol"},
        EvalCase{"(defmacro m [a &] a)", "error: compile error: invalid syntax: missing rest parameter after &"},
        EvalCase{"(defmacro m [& a b] a)", "error: compile error: invalid syntax: only one rest parameter allowed"},
        EvalCase{"(defmacro m [& a & b] a)", "error: compile error: invalid syntax: multiple & in parameters"},
        // The body is checked when the macro is defined.
        EvalCase{"(defmacro m [] (if))", "error: compile error: invalid syntax: if requires a test expression"},
        EvalCase{"(defmacro m [] (recur 1))", "error: compile error: invalid syntax: recur outside of loop"}));

// One Runtime is shared by every step here, so the macro table must persist across eval_str calls.
TEST(Macros, TableCarriesOverBetweenEvaluations) {
  runtime::Runtime rt;
  ASSERT_TRUE(rt.eval_str("(defmacro twice [x] (list 'do x x))").ok());
  EXPECT_EQ(eval_text(rt, "(twice 3)"), "3");
  // A failed compilation keeps the table as it was.
  EXPECT_NE(eval_text(rt, "(do (defmacro gone [] 1) (if))").rfind("error: ", 0), std::string::npos);
  EXPECT_EQ(eval_text(rt, "(gone)"), "error: Undefined variable: gone");
  EXPECT_EQ(eval_text(rt, "(twice 4)"), "4");
  // twice was defined without a docstring, so the VM's docs have no entry for it.
  auto doc = rt.vm().docs.find(rt.vm().intern("twice"));
  EXPECT_EQ(doc, rt.vm().docs.end());
  ASSERT_TRUE(rt.eval_str("(defmacro documented \"Says so.\" [] 1)").ok());
  doc = rt.vm().docs.find(rt.vm().intern("documented"));
  ASSERT_NE(doc, rt.vm().docs.end());
  EXPECT_EQ(doc->second.docstring, "Says so.");
  EXPECT_EQ(doc->second.kind, vm::DefKind::Defmacro);
}

// Macro closures are reachable from no global: collections must keep them, including those
// defined earlier in the compilation that runs the collecting macro.
TEST(Macros, ClosuresSurviveCollections) {
  runtime::Runtime rt;
  // collect! runs a full collection from the VM's roots in the middle of an evaluation and returns
  // a default-constructed VMValue.
  rt.define_fn("collect!", [](vm::VM& machine, vm::NativeArgs) -> vm::NativeResult {
    machine.heap.collect(machine.roots());
    return vm::VMValue();
  });
  // Macro b collects during the same compilation that defined a, then expands to (a). The "kept"
  // result shows that a's closure survived.
  EXPECT_EQ(eval_text(rt, "(do (defmacro a [] \"kept\") (defmacro b [] (collect!) '(a)) (b))"), "\"kept\"");
  ASSERT_TRUE(rt.eval_str("(defmacro c [] [\"c\" 1])").ok());
  // A collection between evaluations must keep c's closure and its vector constant as well.
  rt.vm().heap.collect(rt.vm().roots());
  EXPECT_EQ(eval_text(rt, "[(a) (c)]"), "[\"kept\" [\"c\" 1]]");
  // The test expects the heap's own verify report to be empty after these collections.
  EXPECT_EQ(rt.vm().heap.verify(), "");
}

// Code produced by a macro reports the location of the macro call.
TEST(Macros, ExpansionErrorsPointAtTheCall) {
  runtime::Runtime rt;
  ASSERT_TRUE(rt.eval_str("(defmacro bad [] '(let 1))").ok());
  // The macro's expansion (let 1) is invalid, and the error must carry the span of the call (bad),
  // not of code inside the macro.
  auto result = rt.eval_str("(do 1\n  (bad))");
  ASSERT_FALSE(result.ok());
  const syntax::CompileError* error = result.error().compile();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->display(), "invalid syntax: let bindings must be a vector");
  ASSERT_TRUE(error->span.has_value());
  EXPECT_EQ(error->span->line, 1u);
  // "(do 1\n" takes offsets 0 to 5 and the two spaces take 6 and 7, so (bad) runs from 8 up to 13,
  // end excluded. The expected line is 1 for this call on the second line of source.
  EXPECT_EQ(error->span->start, 8u);
  EXPECT_EQ(error->span->end, 13u);
}

// Compiling defmacro installs the body in the VM at once, before the unit runs, while the unit's
// own code only loads nil and returns.
TEST_F(CompilerFixture, DefmacroInstallsItsCodeInTheVmAndEmitsNil) {
  std::size_t before = vm.prototype_count();
  Compiled compiled = compile_ok("(defmacro m [a & r] (str \"x\" a))");
  EXPECT_EQ(op_names(compiled.top_proto()), "Const Return");
  EXPECT_TRUE(compiled.top_proto().constants.at(0).is_nil());
  // Exactly one new VM prototype appears. It has arity 1 and is variadic, matching [a & r].
  ASSERT_EQ(vm.prototype_count(), before + 1);
  const vm::Prototype& body = vm.prototypes.back();
  EXPECT_EQ(body.arity, 1);
  EXPECT_TRUE(body.is_variadic);
  // Its string constant already lives in the VM heap.
  bool found_string = false;
  // The string constant "x" is looked up in the VM heap, not the unit heap, so the body can run
  // during this same compilation.
  for (const vm::VMValue& constant : body.constants) {
    if (!constant.is_heap_ref()) continue;
    const vm::HeapObject* object = vm.heap.get(constant.heap_key());
    ASSERT_NE(object, nullptr);
    found_string = found_string || (object->as_string() && object->as_string()->view() == "x");
  }
  EXPECT_TRUE(found_string);
}

TEST_F(CompilerFixture, ValuesWithoutWrittenFormAreRefused) {
  struct Case {
    vm::VMValue value;
    const char* message;
  };
  // The string is held by no root when collect runs, and the case expects its key to read as an
  // invalid heap reference afterwards.
  vm::HeapKey dead = vm.heap.alloc_no_gc(vm::HeapObject::string("gone"));
  vm.heap.collect(vm.roots());
  const Case cases[] = {
      {vm::VMValue::heap_ref(vm.heap.alloc_no_gc(vm::HeapObject(vm::ClosureTemplate{}))),
       "cannot convert closure template to AST"},
      {vm::VMValue::heap_ref(vm.heap.alloc_no_gc(vm::HeapObject(vm::Continuation{}))),
       "cannot convert continuation to AST"},
      {vm::VMValue::heap_ref(vm.heap.alloc_no_gc(vm::HeapObject(vm::Effect{}))), "cannot convert effect to AST"},
      {vm::VMValue::heap_ref(dead), "invalid heap reference"},
      {vm::VMValue::native_fn(0), "cannot convert native function to AST"},
  };
  // Each conversion must fail with exactly the listed message. The message is also streamed on
  // failure to show which case broke.
  for (const Case& c : cases) {
    auto converted = vmvalue_to_value(vm, c.value);
    ASSERT_FALSE(converted.ok()) << c.message;
    EXPECT_EQ(converted.error(), c.message);
  }
}

// A KeyBox holding a keyword converts to the keyword itself, and a ratio stays a ratio.
TEST_F(CompilerFixture, RuntimeValuesBecomeCode) {
  struct Case {
    vm::VMValue value;
    syntax::Value expected;
  };
  auto keybox = vm.heap.alloc_no_gc(vm::HeapObject(vm::KeyBox{vm::VMValue::keyword(vm.intern("k"))}));
  auto list = vm.heap.alloc_no_gc(vm::HeapObject::list(
      vm::ValueVector::from({vm::VMValue::symbol(vm.intern("/")), vm::VMValue::symbol(vm.intern("ns/a/b"))})));
  // The interned keyword a/b splits into namespace a and name b. The symbol / stays unnamespaced,
  // and ns/a/b splits at its first slash into ns and a/b.
  const Case cases[] = {
      {vm::VMValue::heap_ref(keybox), syntax::Value::keyword("k")},
      {vm::VMValue::ratio(1, 3), syntax::Value::ratio(1, 3)},
      {vm::VMValue::keyword(vm.intern("a/b")), syntax::Value::keyword("a", "b")},
      {vm::VMValue::heap_ref(list),
       syntax::Value::list_from_iter({syntax::Value::symbol("/"), syntax::Value::symbol("ns", "a/b")})},
  };
  for (const Case& c : cases) {
    auto converted = vmvalue_to_value(vm, c.value);
    ASSERT_TRUE(converted.ok()) << converted.error();
    EXPECT_EQ(*converted, c.expected);
  }
}

}  // namespace
}  // namespace quarvel::compiler::testing
