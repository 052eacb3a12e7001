// Compile errors: messages, spans, hints and related spans, and the limits that must fail cleanly
// instead of producing code that cannot be represented.
#include <string>

#include "vm/limits.h"

#include "compiler_support.h"

namespace quarvel::compiler::testing {
namespace {

struct ErrorCase {
  const char* source;
  const char* display;
};

class CompileErrors : public CompilerFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CompileErrors, ReportsMessage) {
  syntax::CompileError error = compile_error(GetParam().source);
  EXPECT_EQ(error.display(), GetParam().display) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CompileErrors,
    ::testing::Values(
        ErrorCase{"(if)", "invalid syntax: if requires a test expression"},
        ErrorCase{"(let)", "invalid syntax: let requires bindings vector"},
        ErrorCase{"(let x 1)", "invalid syntax: let bindings must be a vector"},
        ErrorCase{"(let [x] 1)", "invalid syntax: let bindings must have even count"},
        ErrorCase{"(def)", "invalid syntax: def requires a name and value"},
        ErrorCase{"(def x)", "invalid syntax: def requires a name and value"},
        ErrorCase{"(def 1 2)", "invalid syntax: def name must be a symbol"},
        ErrorCase{"(quote)", "invalid syntax: quote expects exactly 1 argument"},
        ErrorCase{"(quote 1 2)", "invalid syntax: quote expects exactly 1 argument"},
        ErrorCase{"(loop)", "invalid syntax: loop requires bindings vector"},
        ErrorCase{"(loop x 1)", "invalid syntax: loop bindings must be a vector"},
        ErrorCase{"(loop [x] 1)", "invalid syntax: loop bindings must have even count"},
        ErrorCase{"(loop [[a] 1] a)", "invalid syntax: only simple symbol patterns supported in loop bindings"},
        ErrorCase{"(loop [a/b 1] 1)", "invalid syntax: only simple symbol patterns supported in loop bindings"},
        ErrorCase{"(assert)", "invalid syntax: assert requires an expression"},
        ErrorCase{"(unquote x)", "invalid syntax: unquote outside of syntax-quote"},
        ErrorCase{"(unquote-splicing x)", "invalid syntax: unquote-splicing outside of syntax-quote"},
        // recur
        ErrorCase{"(recur 1)", "invalid syntax: recur outside of loop"},
        ErrorCase{"(loop [x 0] (recur))", "invalid syntax: recur arity mismatch: expected 1, got 0"},
        ErrorCase{"(loop [x 0] (if (recur 1) 1 2))", "invalid syntax: recur must be in tail position"},
        ErrorCase{"(loop [x 0] (+ 1 (recur 1)))", "invalid syntax: recur must be in tail position"},
        ErrorCase{"(loop [x 0] (do (recur 1) 2))", "invalid syntax: recur must be in tail position"},
        ErrorCase{"(loop [x 0] (let [y (recur 1)] y))", "invalid syntax: recur must be in tail position"},
        ErrorCase{"(loop [x 0] [(recur 1)])", "invalid syntax: recur must be in tail position"},
        ErrorCase{"(loop [x 0] (or (recur 1) 2))", "invalid syntax: recur must be in tail position"},
        ErrorCase{"(fn [a b] (recur 1))", "invalid syntax: recur arity mismatch: expected 2, got 1"},
        ErrorCase{"(fn [a & r] (recur 1))", "invalid syntax: recur arity mismatch: expected 2, got 1"},
        // A nested function is its own recur target, never the enclosing loop.
        ErrorCase{"(loop [x 0] (fn [] (recur 1)))", "invalid syntax: recur arity mismatch: expected 0, got 1"},
        ErrorCase{"(loop [x 0] (match x _ (recur 1)))", "invalid syntax: recur outside of loop"},
        ErrorCase{"(fn [x :when (recur 1)] x)", "invalid syntax: recur outside of loop"},
        // fn and defn
        ErrorCase{"(fn)", "invalid syntax: fn requires parameters"},
        ErrorCase{"(fn f)", "invalid syntax: fn requires parameters"},
        ErrorCase{"(fn 1)", "invalid syntax: fn clause requires a parameter vector"},
        ErrorCase{"(fn ([a] a) 1)", "invalid syntax: fn clause must be a list"},
        ErrorCase{"(fn ([a] a) ())", "invalid syntax: fn clause is empty"},
        ErrorCase{"(fn ((a) a))", "invalid syntax: fn clause requires a parameter vector"},
        ErrorCase{"(fn [a &] a)", "invalid syntax: missing rest parameter after &"},
        ErrorCase{"(fn [a & b c] a)", "invalid syntax: multiple rest parameters"},
        ErrorCase{"(fn [a :when] a)", "invalid syntax: :when requires an expression"},
        ErrorCase{"(fn [a a] a)", "duplicate parameter: a"},
        ErrorCase{"(fn [a [b a]] a)", "duplicate parameter: a"},
        ErrorCase{"(fn [{:keys [a]} a] a)", "duplicate parameter: a"},
        ErrorCase{"(fn [a & a] a)", "duplicate parameter: a"},
        ErrorCase{"(defn)", "invalid syntax: defn requires a name and parameter vector"},
        ErrorCase{"(defn f)", "invalid syntax: defn requires a name and parameter vector"},
        ErrorCase{"(defn 1 [] 1)", "invalid syntax: defn name must be a symbol"},
        ErrorCase{"(defn f \"doc\")", "invalid syntax: fn clause requires a parameter vector"},
        // Parameter patterns.
        ErrorCase{"(fn [[a & b & c]] a)", "invalid syntax: multiple & in pattern"},
        ErrorCase{"(fn [[a &]] a)", "invalid syntax: expected pattern after &"},
        ErrorCase{"(fn [[a :as]] a)", "invalid syntax: expected symbol after :as"},
        ErrorCase{"(fn [[a :as 1]] a)", "invalid syntax: expected symbol after :as"},
        ErrorCase{"(fn [[a & r b]] a)", "invalid syntax: only :as allowed after rest parameter"},
        ErrorCase{"(fn [{:keys a}] a)", "invalid syntax: expected vector of symbols"},
        ErrorCase{"(fn [{:keys [1]}] 1)", "invalid syntax: expected symbol in binding list"},
        ErrorCase{"(fn [{:or 1}] 1)", "invalid syntax: expected map after :or"},
        ErrorCase{"(fn [{:as 1}] 1)", "invalid syntax: expected symbol after :as"},
        ErrorCase{"(fn [#{a}] a)", "invalid syntax: invalid pattern"},
        ErrorCase{"(fn [(Foo x)] x)", "invalid syntax: list patterns require a variant constructor"},
        // let patterns
        ErrorCase{"(let [[a & b & c] 1] a)", "invalid syntax: multiple & in pattern"},
        ErrorCase{"(let [[a &] 1] a)", "invalid syntax: expected pattern after &"},
        ErrorCase{"(let [[a :as] 1] a)", "invalid syntax: expected symbol after :as"},
        ErrorCase{"(let [[& r b] 1] b)", "invalid syntax: only :as allowed after rest parameter"},
        ErrorCase{"(let [{:or 1} 1] 1)", "invalid syntax: expected map after :or"},
        ErrorCase{"(let [(Foo x) 1] x)",
                  "invalid syntax: list patterns in let bindings are only supported for ADT variant destructuring"},
        ErrorCase{"(let [1 2] 1)", "invalid syntax: only simple symbol patterns supported in let bindings"},
        // match
        ErrorCase{"(match 1)", "invalid syntax: match requires a scrutinee and pattern/body pairs"},
        ErrorCase{"(match 1 2)", "invalid syntax: match requires a scrutinee and pattern/body pairs"},
        ErrorCase{"(match 1 2 3 4)", "invalid syntax: match requires a scrutinee and pattern/body pairs"},
        ErrorCase{"(match v (Some x) x)",
                  "invalid syntax: list patterns are only supported for variant constructors in match"},
        ErrorCase{"(defmacro m)", "invalid syntax: defmacro requires a name and parameter vector"},
        ErrorCase{"(defdata)", "invalid syntax: defdata requires a type name"},
        // effects
        ErrorCase{"(effect log)", "invalid syntax: effect operation must be a list"},
        ErrorCase{"(effect ())", "invalid syntax: empty operation definition"},
        ErrorCase{"(effect (a/b [x]))", "invalid syntax: operation name must be an unqualified symbol"},
        ErrorCase{"(perform)", "invalid syntax: perform requires an effect"},
        ErrorCase{"(perform (effect))", "invalid syntax: perform effect must be a symbol"},
        ErrorCase{"(with-handler E)", "invalid syntax: with-handler requires at least effect and body"},
        ErrorCase{"(with-handler (effect (x [])) h 1)",
                  "invalid syntax: with-handler requires a named effect; local effects from let bindings are not "
                  "supported — use def instead"},
        ErrorCase{"(with-handler [E] 1)", "invalid syntax: with-handler requires at least one :handle clause"},
        ErrorCase{"(with-handler [E F] :handle (x [k] 1) 1)",
                  "invalid syntax: with-handler effect binding must contain exactly one expression"},
        ErrorCase{"(with-handler [1] :handle (x [k] 1) 1)",
                  "invalid syntax: with-handler requires a named effect; local effects from let bindings are not "
                  "supported — use def instead"},
        ErrorCase{"(with-handler [E] :handle x 1)", "invalid syntax: :handle clause must be a list"},
        ErrorCase{"(with-handler [E] :handle () 1)", "invalid syntax: handler clause is empty"},
        ErrorCase{"(with-handler [E] :handle (x) 1)",
                  "invalid syntax: :handle clause requires (op-name [params] body...)"},
        ErrorCase{"(with-handler [E] :handle (1 [k]) 1)", "invalid syntax: handler operation name must be a symbol"},
        ErrorCase{"(with-handler [E] :handle (x (k)) 1)", "invalid syntax: handler params must be a vector"}));

// Spans are half-open byte offsets into the source text. For example, "(if)" gives [1, 3), which
// covers exactly "if", and in "(do (fn [a a] a))" the span [11, 12) is the second a, not the
// first.
TEST_F(CompileErrors, SpansPointAtTheOffendingForm) {
  struct Case {
    const char* source;
    std::size_t start;
    std::size_t end;
  };
  for (const Case& c : {
           // Each case names the form that should be blamed. An end offset one short or one long
           // points at a neighbouring character rather than the form.
           Case{"(if)", 1, 3},                        // the head
           Case{"(let [x 1] (let y 2))", 16, 17},     // the bindings
           Case{"(loop [x 0] (+ (recur 1) 1))", 16, 21},  // recur's head
           Case{"(def 1 2)", 5, 6},                   // the name
           Case{"(do (fn [a a] a))", 11, 12},         // the second a
           Case{"[1 (fn [a &] a)]", 10, 11},          // the &
       }) {
    syntax::CompileError error = compile_error(c.source);
    // ASSERT returns from the whole test on the first case without a span, because the
    // dereferences of span below would otherwise read an empty optional.
    ASSERT_TRUE(error.span.has_value()) << c.source;
    EXPECT_EQ(error.span->start, c.start) << c.source;
    EXPECT_EQ(error.span->end, c.end) << c.source;
  }
}

// In "(fn [a b a] a)" the repeated a sits at offset 9 and the first a at offset 5. The primary
// span therefore points at the later binding, and the single related span points back at the
// earlier one with a fixed message.
TEST_F(CompileErrors, DuplicateParameterPointsBackAtTheFirstBinding) {
  syntax::CompileError error = compile_error("(fn [a b a] a)");
  ASSERT_TRUE(error.span.has_value());
  EXPECT_EQ(error.span->start, 9u);
  ASSERT_EQ(error.related.size(), 1u);
  EXPECT_EQ(error.related[0].span.start, 5u);
  EXPECT_EQ(error.related[0].role, syntax::SpanRole::PreviousUse);
  EXPECT_EQ(error.related[0].message, std::optional<std::string>("first defined here"));
}

// Hints are checked by kind: get_if yields null unless the hint is a UseInstead, and ASSERT_NE
// stops the test before that null is dereferenced. A symbol head such as Foo or Some is named in
// the hint text, while a non-symbol head like 1 gets the generic wording.
TEST_F(CompileErrors, SyntaxErrorsCarryUseInsteadHints) {
  struct Case {
    const char* source;
    const char* hint;
  };
  for (const Case& c : {
           Case{"(let x 1)", "use [name value ...] form"},
           Case{"(def 1 2)", "def expects (def name value)"},
           Case{"(defn 1 [] 1)", "defn expects (defn name [params] body)"},
           Case{"(fn [(Foo x)] x)", "`Foo` is not a known variant constructor — define it with (defdata Type (Foo [...]))"},
           Case{"(fn [(1 x)] x)",
                "list patterns like (Foo x) require Foo to be a variant constructor defined via defdata"},
           Case{"(match 1 (Some x) x)",
                "`Some` is not a known variant constructor — define it with (defdata Type (Some [...]))"},
           Case{"(match 1 (1 x) x)",
                "match patterns like (Foo x) require Foo to be a variant constructor defined via defdata"},
       }) {
    syntax::CompileError error = compile_error(c.source);
    ASSERT_TRUE(error.hint.has_value()) << c.source;
    const auto* use = error.hint->get_if<syntax::Hint::UseInstead>();
    ASSERT_NE(use, nullptr) << c.source;
    EXPECT_EQ(use->form, c.hint) << c.source;
  }
}

// ---- Limits ----

std::string repeated(std::string_view head, std::size_t count, std::string_view item, std::string_view tail) {
  // Builds head, then count copies of " item", then tail. For example, repeated("[", 3, "1", "]")
  // gives "[ 1 1 1]".
  std::string out(head);
  for (std::size_t i = 0; i < count; ++i) {
    out += ' ';
    out += item;
  }
  out += tail;
  return out;
}

// Like repeated, but each item is prefix, its index, then suffix, so every item is distinct. For
// example, numbered("(let [", 2, "a", " 1", "] 1)") gives "(let [ a0 1 a1 1] 1)".
std::string numbered(std::string_view head, std::size_t count, std::string_view prefix, std::string_view suffix,
                     std::string_view tail) {
  std::string out(head);
  for (std::size_t i = 0; i < count; ++i) {
    out += ' ';
    out += prefix;
    out += std::to_string(i);
    out += suffix;
  }
  out += tail;
  return out;
}

// The boundary is 65535 elements compiling and 65536 failing. The map and set cases use numbered
// so that every key or element differs. With repeated, equal items could collapse into fewer
// entries and never reach the limit.
TEST_F(CompileErrors, CollectionLiteralsAboveTheCountOperandFail) {
  EXPECT_EQ(compile_error(repeated("[", 65536, "1", "]")).display(), "invalid syntax: vector too large");
  compile_ok(repeated("[", 65535, "1", "]"));
  EXPECT_EQ(compile_error(numbered("{", 65536, "", " 1", "}")).display(), "invalid syntax: map too large");
  EXPECT_EQ(compile_error(numbered("#{", 65536, "", "", "}")).display(), "invalid syntax: set too large");
}

TEST_F(CompileErrors, CallsAcceptAtMost255Arguments) {
  // Three kinds of call head are covered: a global name, str, and an inline fn with a rest
  // parameter. Each must reject 256 arguments and accept 255.
  for (const char* head : {"(f", "(str", "((fn [& r] r)"}) {
    EXPECT_EQ(compile_error(repeated(head, 256, "1", ")")).display(), "invalid syntax: too many arguments (max 255)")
        << head;
    compile_ok(repeated(head, 255, "1", ")"));
  }
}

TEST_F(CompileErrors, FunctionsAcceptAtMost255Parameters) {
  // The repeated _ parameters are expected to hit the count limit, not the duplicate-parameter
  // message. At 255 they compile.
  EXPECT_EQ(compile_error(repeated("(fn [", 256, "_", "] 1)")).display(),
            "invalid syntax: too many parameters (max 255)");
  compile_ok(repeated("(fn [", 255, "_", "] 1)"));
}

TEST_F(CompileErrors, MoreThan256LocalsFail) {
  // 257 bindings a0..a256 exceed the limit. With 256, the body a255 reads the highest slot, so the
  // word just before the last instruction carries 255 in operand A.
  EXPECT_EQ(compile_error(numbered("(let [", 257, "a", " 1", "] 1)")).display(), "too many locals (max 256)");
  Compiled compiled = compile_ok(numbered("(let [", 256, "a", " 1", "] a255)"));
  EXPECT_EQ(compiled.top_proto().locals, 256);
  EXPECT_EQ(vm::operand_a(compiled.top_proto().code[compiled.top_proto().code.size() - 2]), 255);
}

TEST_F(CompileErrors, MoreThan65536ConstantsFail) {
  // "(do 0 1 ... 65536)" has 65537 distinct integer literals, one more than the accepted 65536.
  syntax::CompileError error = compile_error(numbered("(do", 65537, "", "", ")"));
  EXPECT_EQ(error.display(), "too many constants (max 65536)");
  compile_ok(numbered("(do", 65536, "", "", ")"));
}

TEST_F(CompileErrors, JumpsBeyondSixteenBitsFail) {
  // Each nil in the branch is Const + Pop: 40000 forms need 80000 words.
  EXPECT_EQ(compile_error(repeated("(if x (do", 40000, "nil", ") 2)")).display(),
            "invalid syntax: function too large");
  // By the count in the comment above, 20000 nils take about 40000 words inside the loop body. The
  // test expects that to fail, so the accepted jump distance lies below that size, while the
  // 16000-nil branch of about 32000 words still compiles.
  EXPECT_EQ(compile_error(repeated("(loop [x 1] (if x (do", 20000, "nil", " (recur 2)) 3))")).display(),
            "invalid syntax: function too large");
  // and is not a call, so 40000 operands are not stopped by the 255-argument limit. The failure
  // instead comes from the size of the jumps.
  EXPECT_EQ(compile_error(repeated("(and", 40000, "x", ")")).display(), "invalid syntax: function too large");
  compile_ok(repeated("(if x (do", 16000, "nil", ") 2)"));
}

TEST_F(CompileErrors, MoreThan255CapturedValuesFail) {
  // The source binds a0..a255 and then builds a closure whose vector reads all 256 locals, so
  // every one of them must be captured. The version with 255 locals and captures compiles.
  std::string source = numbered("(let [", 256, "a", " 1", "] (fn []") + numbered(" [", 256, "a", "", "]))");
  EXPECT_EQ(compile_error(source).display(), "invalid syntax: too many upvalues");
  std::string fits = numbered("(let [", 255, "a", " 1", "] (fn []") + numbered(" [", 255, "a", "", "]))");
  compile_ok(fits);
}

TEST_F(CompileErrors, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // Built directly, deeper than the reader would accept.
  for (const char* head : {"do", "f", "fn"}) {
    // Each head is wrapped 5000 times around the literal 1: (do ...), (f ...), or (fn [] ...) with
    // an empty parameter vector.
    syntax::Value form = syntax::Value::integer(1);
    for (int i = 0; i < 5000; ++i) {
      if (std::string_view(head) == "fn")
        form = syntax::Value::list_from_iter({syntax::Value::symbol("fn"), syntax::Value::vector_from_iter({}), form});
      else
        form = syntax::Value::list_from_iter({syntax::Value::symbol(head), form});
    }
    // A fresh Compiler per head keeps one failed compilation from affecting the next.
    Compiler compiler(vm);
    auto result = compiler.compile(form);
    ASSERT_FALSE(result.ok()) << head;
    EXPECT_EQ(result.error().display(), "invalid syntax: expression nested too deeply") << head;
  }
  syntax::Value data = syntax::Value::integer(1);
  for (int i = 0; i < 5000; ++i) data = syntax::Value::vector_from_iter({data});
  // Quoted data is checked too: quoting a vector nested 5000 deep is rejected rather than walked
  // without bound. The same compiler is then reused after each failure.
  Compiler compiler(vm);
  auto quoted = compiler.compile(syntax::Value::list_from_iter({syntax::Value::symbol("quote"), data}));
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error().display(), "invalid syntax: expression nested too deeply");
  // The same 5000-deep vector used as the only parameter pattern of an fn must also hit the depth
  // limit.
  auto pattern = compiler.compile(syntax::Value::list_from_iter(
      {syntax::Value::symbol("fn"), syntax::Value::vector_from_iter({data}), syntax::Value::integer(1)}));
  ASSERT_FALSE(pattern.ok());
  EXPECT_EQ(pattern.error().display(), "invalid syntax: expression nested too deeply");
  // Map patterns nest without hidden locals, so only the depth limit stops them.
  syntax::Value map_pattern = syntax::Value::symbol("x");
  for (int i = 0; i < 5000; ++i) {
    // Each level is a one-entry map pattern {inner :k}, so the symbol x ends up 5000 maps deep.
    syntax::ValueMap::Builder entry;
    entry.insert(map_pattern, syntax::Value::keyword("k"));
    map_pattern = syntax::Value(syntax::Map(entry.build()));
  }
  auto binding = compiler.compile(syntax::Value::list_from_iter(
      {syntax::Value::symbol("let"), syntax::Value::vector_from_iter({map_pattern, syntax::Value::integer(1)}),
       syntax::Value::integer(1)}));
  ASSERT_FALSE(binding.ok());
  EXPECT_EQ(binding.error().display(), "invalid syntax: expression nested too deeply");
}

TEST_F(CompileErrors, NestingJustBelowTheLimitCompiles) {
  // The heaviest recursive forms, nested as deep as the limit allows, still fit on the stack.
  auto nest = [](std::size_t levels, auto wrap) {
    syntax::Value form = syntax::Value::integer(1);
    for (std::size_t i = 0; i < levels; ++i) form = wrap(form);
    return form;
  };
  auto sym = [](const char* name) { return syntax::Value::symbol(name); };
  const std::size_t limit = vm::kMaxCompileDepth;
  // if nests up to one level below the limit. fn and match are only nested limit / (1 +
  // kFunctionNestingWeight) - 1 deep, because each of their levels counts with that extra weight.
  syntax::Value ifs = nest(limit - 1, [&](const syntax::Value& inner) {
    return syntax::Value::list_from_iter({sym("if"), sym("x"), inner, syntax::Value::nil()});
  });
  syntax::Value fns = nest(limit / (1 + kFunctionNestingWeight) - 1, [&](const syntax::Value& inner) {
    return syntax::Value::list_from_iter({sym("fn"), syntax::Value::vector_from_iter({sym("a")}), inner});
  });
  syntax::Value matches = nest(limit / (1 + kFunctionNestingWeight) - 1, [&](const syntax::Value& inner) {
    return syntax::Value::list_from_iter({sym("match"), sym("x"), sym("_"), inner});
  });
  for (const syntax::Value* form : {&ifs, &fns, &matches}) {
    Compiler compiler(vm);
    auto result = compiler.compile(*form);
    // gtest evaluates the streamed message only when the expectation fails, so error() is read
    // only for a result that is not ok.
    EXPECT_TRUE(result.ok()) << result.error().display();
  }
}

TEST_F(CompileErrors, ModeratelyDeepCodeCompiles) {
  std::string source;
  // 400 nested do forms written as source text go through the reader as well as the compiler, and
  // must compile.
  for (int i = 0; i < 400; ++i) source += "(do ";
  source += "1";
  for (int i = 0; i < 400; ++i) source += ")";
  compile_ok(source);
}

TEST_F(CompileErrors, AFailedFormLeavesNothingInTheUnit) {
  Compiler compiler(vm);
  // One Compiler is kept across all three compile calls, so globals and prototypes build up in a
  // single unit.
  ASSERT_TRUE(compiler.compile(read_one("(def a 1)")).ok());
  auto failed = compiler.compile(read_one("(do (def b 2) (defn c [] (fn [] 1)) (if))"));
  ASSERT_FALSE(failed.ok());
  auto next = compiler.compile(read_one("(def d b)"));
  ASSERT_TRUE(next.ok());
  // b and c were predicted by the failed form only: d takes the slot after a, and b is looked up
  // by name.
  ASSERT_EQ(compiler.new_globals().size(), 2u);
  EXPECT_EQ(compiler.new_globals()[1].first, vm.intern("d"));
  EXPECT_EQ(compiler.new_globals()[1].second, compiler.new_globals()[0].second + 1);
  CompilationUnit unit = compiler.finish();
  // Only the two successful forms leave prototypes. The failed defn and its inner fn add none, and
  // d reads b through one GetGlobal.
  EXPECT_EQ(unit.prototypes.size(), 2u);
  EXPECT_EQ(count_op(unit.prototypes[1], vm::OpCode::GetGlobal), 1u);
}

}  // namespace
}  // namespace quarvel::compiler::testing
