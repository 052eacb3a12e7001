// syntax-quote: templates built at run time, unquoting, splicing into lists and vectors, generated
// names, macros written with it, the code it emits and its errors.
#include <gtest/gtest.h>

#include <string>

#include "compiler_support.h"
#include "eval_support.h"
#include "runtime/runtime.h"

namespace quarvel::compiler::testing {
namespace {

// Each parameter is an EvalCase pairing a source text with the exact text its evaluation should
// print, and each test gets a fresh Runtime.
class SyntaxQuoteEval : public ::testing::TestWithParam<EvalCase> {
 protected:
  // Errors come back as text too, so error cases compare against strings starting with "error: ".
  std::string eval(std::string_view source) { return eval_text(rt, source); }
  runtime::Runtime rt;
};

TEST_P(SyntaxQuoteEval, Evaluates) {
  // Every case relies on these globals: with xs bound to [2 3] and x to 7, `(a ~x (b ~(+ x 1)))
  // prints (a 7 (b 8)) and `(a ~@xs b) prints (a 2 3 b).
  ASSERT_TRUE(rt.eval_str("(def xs [2 3]) (def x 7)").ok());
  EXPECT_EQ(eval(GetParam().source), GetParam().expected);
}

// Splicing an empty vector or nil contributes nothing, so `(a ~@nil) prints (a), and several
// splices and unquotes in one list concatenate in order.
INSTANTIATE_TEST_SUITE_P(
    Templates, SyntaxQuoteEval,
    ::testing::Values(
        EvalCase{"`a", "a"}, EvalCase{"`a/b", "a/b"}, EvalCase{"`(a \"s\" :k 1.5 nil)", "(a \"s\" :k 1.5 nil)"},
        EvalCase{"`(a ~x (b ~(+ x 1)))", "(a 7 (b 8))"}, EvalCase{"`[a ~x]", "[a 7]"}, EvalCase{"`()", "()"},
        EvalCase{"`(a ~@xs b)", "(a 2 3 b)"}, EvalCase{"`(a (unquote-splicing []) b)", "(a b)"},
        EvalCase{"`(~@xs)", "(2 3)"}, EvalCase{"`(a ~@nil)", "(a)"}, EvalCase{"`(~@xs ~@'(4 5) ~x)", "(2 3 4 5 7)"},
        EvalCase{"`[1 ~@xs 4]", "[1 2 3 4]"}, EvalCase{"(vector? `[~@xs])", "true"},
        EvalCase{"`(a [b ~@xs] (c ~@xs))", "(a [b 2 3] (c 2 3))"},
        // Unquoting is not recognised inside map and set literals: the form stays data.
        EvalCase{"`{:a ~x}", "{:a (unquote x)}"}, EvalCase{"`#{~x}", "#{(unquote x)}"},
        // Nested syntax-quote is data too, apart from the unquotes the outer one consumes.
        EvalCase{"`(a `b)", "(a (syntax-quote b))"},
        EvalCase{"(let [y 5] `(~y ~@[y y]))", "(5 5 5)"},
        EvalCase{"((fn [& r] `(f ~@r)) 1 2)", "(f 1 2)"}));

// Within one syntax-quote each distinct name# becomes name__N__auto, where N counts distinct names
// in order of first appearance: x# gets 0 and y# gets 1, and a repeated x# reuses 0.
INSTANTIATE_TEST_SUITE_P(
    GeneratedNames, SyntaxQuoteEval,
    ::testing::Values(EvalCase{"`(x# x# y# [x#])", "(x__0__auto x__0__auto y__1__auto [x__0__auto])"},
                      // Every syntax-quote form counts from 0 again.
                      EvalCase{"[`x# `y#]", "[x__0__auto y__0__auto]"},
                      EvalCase{"(= `a# `a#)", "true"}, EvalCase{"`{:k v#}", "{:k v#}"}));

// The swap-let case shows that defmacro rejects a destructuring vector as a parameter at compile
// time.
INSTANTIATE_TEST_SUITE_P(
    Macros, SyntaxQuoteEval,
    ::testing::Values(
        EvalCase{"(defmacro unless [c & body] `(if ~c nil (do ~@body))) (unless false 1 2)", "2"},
        EvalCase{"(defmacro unless [c & body] `(if ~c nil (do ~@body))) (macroexpand-1 '(unless a b))",
                 "(if a nil (do b))"},
        EvalCase{"(defmacro swap-let [[a b] & body] `(let [~b ~a] ~@body)) 1",
                 "error: compile error: invalid syntax: defmacro parameter must be a symbol"},
        // Generated names keep a macro's locals apart from the caller's.
        EvalCase{"(defmacro twice [e] `(let [v# ~e] (+ v# v#))) (let [v# 10 v__0__auto 1] (twice 3))", "6"},
        EvalCase{"(defmacro my-or [a b] `(let [t# ~a] (if t# t# ~b))) (let [t 5] [(my-or nil t) (my-or 1 t)])",
                 "[5 1]"},
        EvalCase{"(defmacro vec-of [& xs] `[~@xs]) (vec-of 1 (+ 1 1))", "[1 2]"}));

// Arity and context mistakes fail at compile time, while an undefined name and splicing a
// non-sequence fail only when the template runs.
INSTANTIATE_TEST_SUITE_P(
    Errors, SyntaxQuoteEval,
    ::testing::Values(
        EvalCase{"(syntax-quote)", "error: compile error: invalid syntax: syntax-quote expects exactly 1 argument"},
        EvalCase{"(syntax-quote a b)", "error: compile error: invalid syntax: syntax-quote expects exactly 1 argument"},
        EvalCase{"`~@xs", "error: compile error: invalid syntax: unquote-splicing not in list context"},
        EvalCase{"`(a (unquote))", "error: compile error: invalid syntax: unquote expects 1 argument"},
        EvalCase{"`(unquote a b)", "error: compile error: invalid syntax: unquote expects 1 argument"},
        EvalCase{"`(a (unquote-splicing))", "error: compile error: invalid syntax: unquote-splicing expects 1 argument"},
        EvalCase{"`[(unquote-splicing a b)]",
                 "error: compile error: invalid syntax: unquote-splicing expects 1 argument"},
        EvalCase{"(loop [i 0] `(~(recur 1)))", "error: compile error: invalid syntax: recur must be in tail position"},
        EvalCase{"`(a ~undefined-name)", "error: Undefined variable: undefined-name"},
        EvalCase{"`(a ~@5)", "error: Type error: concat requires sequences"}));

// Compares the opcode names emitted for each template: plain unquotes build the result directly
// with MakeList or MakeVector, while any splice calls global helpers instead.
TEST_F(CompilerFixture, SplicingGoesThroughConcatAndVec) {
  struct Case {
    const char* source;
    const char* ops;
  };
  const Case cases[] = {
      {"`(a ~x)", "Const GetGlobal MakeList Return"},
      {"`[a [b]]", "Const Const MakeVector MakeVector Return"},
      {"`(a ~@x)", "MakeList Const MakeList GetGlobal Call GetGlobal GetGlobal Call Return"},
      {"`[~@x b]", "MakeList GetGlobal GetGlobal Call Const MakeList GetGlobal Call GetGlobal Call Return"},
  };
  // The source text is streamed after each mismatch so a failure names its case.
  for (const Case& c : cases) {
    Compiled compiled = compile_ok(c.source);
    EXPECT_EQ(op_names(compiled.top_proto()), c.ops) << c.source;
  }
  // The helpers are looked up by name when the code runs.
  Compiled compiled = compile_ok("`[~@x]");
  std::vector<std::string> names;
  // Each GetGlobal operand is a 16-bit index into the constants table, whose entry holds the
  // symbol key of the global to look up.
  for (vm::Instruction word : compiled.top_proto().code) {
    if (op_of(word) != vm::OpCode::GetGlobal) continue;
    names.emplace_back(vm.text_of(compiled.top_proto().constants.at(vm::operand_u16(word)).symbol_key()));
  }
  // For `[~@x] the spliced global is read first, then concat joins the pieces and vec turns the
  // joined sequence back into a vector.
  EXPECT_EQ(names, (std::vector<std::string>{"x", "concat", "vec"}));
}

}  // namespace
}  // namespace quarvel::compiler::testing
