// defdata: registration, constructors, shared instances, predicates, patterns over variants in
// fn, match and let, redefinition, the code emitted and the declaration errors.
#include <gtest/gtest.h>

#include <string>

#include "compiler_support.h"
#include "eval_support.h"
#include "runtime/runtime.h"

namespace quarvel::compiler::testing {
namespace {

// Shape has the zero-field variant Empty, Option has the zero-field variant None, and Pair uses
// the same name for its type and its only variant.
constexpr const char* kShapes = "(defdata Shape (Circle [r]) (Square [s]) (Empty))"
                                "(defdata Option (Some [value]) (None))"
                                "(defdata Pair (Pair [l r]))";

// Each test gets its own Runtime. The expected strings show that failures are compared as text
// beginning with "error:".
class DataTypeEval : public ::testing::TestWithParam<EvalCase> {
 protected:
  std::string eval(std::string_view source) { return eval_text(rt, source); }
  runtime::Runtime rt;
};

TEST_P(DataTypeEval, Evaluates) {
  // ASSERT makes sure no case runs without the shared types being declared.
  auto declared = rt.eval_str(kShapes);
  ASSERT_TRUE(declared.ok()) << declared.error().display();
  EXPECT_EQ(eval(GetParam().source), GetParam().expected);
}

// Field keywords read from variants like map lookups: a missing field gives nil, or the supplied
// default such as :none. Equality compares variant and fields, and zero-field variants are plain
// values that can serve as map keys.
INSTANTIATE_TEST_SUITE_P(
    Values, DataTypeEval,
    ::testing::Values(
        EvalCase{"(defdata T (A [x]))", "nil"}, EvalCase{"(Circle 1)", "#Shape/Circle{r: 1}"},
        EvalCase{"[(Pair 1 \"b\") Empty None]", "[#Pair/Pair{l: 1, r: \"b\"} #Shape/Empty #Option/None]"},
        EvalCase{"[(:l (Pair 1 2)) (:r (Pair 1 2)) (:r (Circle 3)) (:s (Circle 3)) (:s (Circle 3) :none)]",
                 "[1 2 3 nil :none]"},
        EvalCase{"(= (Pair 1 [2]) (Pair 1 [2]))", "true"}, EvalCase{"(= (Circle 1) (Square 1))", "false"},
        EvalCase{"(Circle)", "error: Value error: Wrong number of arguments (0), function expects [1]"},
        EvalCase{"(map Circle [1 2])", "[#Shape/Circle{r: 1} #Shape/Circle{r: 2}]"},
        EvalCase{"(get {Empty 1 None 2} Empty)", "1"}));

// A variant predicate rejects other variants of the same type, such as Circle? on Empty. A type
// predicate rejects every value outside that type, including maps with matching keys. The arity
// message for predicates shows [1, 1].
INSTANTIATE_TEST_SUITE_P(
    Predicates, DataTypeEval,
    ::testing::Values(
        EvalCase{"[(Circle? (Circle 1)) (Circle? (Square 1)) (Circle? 5) (Circle? Empty)]", "[true false false false]"},
        EvalCase{"[(Shape? (Square 2)) (Shape? Empty) (Shape? 5) (Shape? None) (Shape? {:r 1})]",
                 "[true true false false false]"},
        EvalCase{"[(Empty? Empty) (None? None) (Option? (Some nil)) (Some? None)]", "[true true true false]"},
        // The type predicate is defined last, so it keeps the name a variant shares with its type.
        EvalCase{"[(Pair? (Pair 1 2)) (Pair? Empty)]", "[true false]"},
        EvalCase{"(defdata Either (Left [v]) (Either [v])) [(Either? (Left 1)) (Left? (Either 1))]", "[true false]"},
        EvalCase{"(Circle?)", "error: Value error: Wrong number of arguments (0), function expects [1, 1]"}));

// In fn clauses and match, a list pattern checks the variant before binding fields. A :when guard
// that fails leaves no clause to match.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DataTypeEval,
    ::testing::Values(
        EvalCase{"(defn area ([(Circle r)] (* 3 r r)) ([(Square s)] (* s s)) ([(Empty)] 0)) "
                 "[(area (Circle 2)) (area (Square 3)) (area Empty)]",
                 "[12 9 0]"},
        EvalCase{"((fn [(Pair (Some a) [b c])] [a b c]) (Pair (Some 1) [2 3]))", "[1 2 3]"},
        EvalCase{"((fn [(Pair a b) :when (> a b)] a) (Pair 1 2))", "error: No matching clause"},
        EvalCase{"(match (Some 4) (None) :none (Some x) x)", "4"},
        EvalCase{"(match None (Some x) x (None) :none)", ":none"},
        // A bare constructor name is a binding that matches anything.
        EvalCase{"(match (Some 1) None :bound)", ":bound"},
        EvalCase{"(match (Pair 1 (Some 2)) (Pair _ (Some 3)) :three (Pair a (Some b)) [a b])", "[1 2]"},
        EvalCase{"(match 5 (Some x) x _ :other)", ":other"},
        EvalCase{"(let [(Circle r) (Circle 5)] r)", "5"},
        // let reads fields by name without checking the variant.
        EvalCase{"(let [(Circle r) (Square 5)] r)", "nil"},
        EvalCase{"(let [(Pair (Some a) [b]) (Pair (Some 1) [2])] [a b])", "[1 2]"},
        // A local of the constructor's name is not a constructor.
        EvalCase{"(let [Some 1] (match 2 (Some x) x))",
                 "error: compile error: invalid syntax: list patterns are only supported for variant constructors in "
                 "match"},
        EvalCase{"(fn [(Circle a b)] a)", "error: compile error: invalid syntax: variant Circle expects 1 fields, got 2"},
        EvalCase{"(match 1 (Empty x) x)", "error: compile error: invalid syntax: variant Empty expects 0 fields, got 1"},
        EvalCase{"(let [(Pair a) 1] a)", "error: compile error: invalid syntax: variant Pair expects 2 fields, got 1"},
        // The form that declares a type may match on it.
        EvalCase{"(do (defdata Tree (Leaf) (Node [l v r])) (defn sum ([(Leaf)] 0) ([(Node l v r)] (+ (sum l) v (sum r)))) "
                 "(sum (Node (Node Leaf 1 Leaf) 2 Leaf)))",
                 "3"}));

// Every error here comes from defdata's checks on its name, its variant specs, and their field
// vectors.
INSTANTIATE_TEST_SUITE_P(
    DeclarationErrors, DataTypeEval,
    ::testing::Values(
        EvalCase{"(defdata)", "error: compile error: invalid syntax: defdata requires a type name"},
        EvalCase{"(defdata 1 (A))", "error: compile error: invalid syntax: defdata name must be a symbol"},
        EvalCase{"(defdata Bad 1)",
                 "error: compile error: invalid syntax: variant spec must be a list like (Name [field1 field2])"},
        EvalCase{"(defdata Bad [A])",
                 "error: compile error: invalid syntax: variant spec must be a list like (Name [field1 field2])"},
        EvalCase{"(defdata Bad ())", "error: compile error: invalid syntax: empty variant spec"},
        EvalCase{"(defdata Bad (:A [x]))", "error: compile error: invalid syntax: variant name must be a symbol"},
        EvalCase{"(defdata Bad (A x))", "error: compile error: invalid syntax: variant fields must be a vector"},
        EvalCase{"(defdata Bad (A [x 1]))", "error: compile error: invalid syntax: variant field names must be symbols"},
        // A rejected declaration defines nothing.
        EvalCase{"(defdata Bad (A [x]) 1) (A 1)", "error: compile error: invalid syntax: variant spec must be a list "
                                                  "like (Name [field1 field2])"}));

TEST(DataTypes, TypeWithoutVariantsDefinesOnlyItsPredicate) {
  runtime::Runtime rt;
  // With no variants, only the type predicate exists, and it is false for every value tried, nil
  // included.
  ASSERT_TRUE(rt.eval_str("(defdata Nothing)").ok());
  auto answer = rt.eval_str("[(Nothing? 1) (Nothing? nil)]");
  ASSERT_TRUE(answer.ok()) << answer.error().display();
  EXPECT_EQ(natives::value_to_pr_string(rt.vm(), *answer), "[false false]");
}

TEST(DataTypes, RedefinitionMakesANewTypeAndOldInstancesKeepTheirs) {
  runtime::Runtime rt;
  // a1, b1 and the old A? predicate are captured before T is declared a second time.
  ASSERT_TRUE(rt.eval_str("(defdata T (A [x]) (B)) (def a1 (A 1)) (def b1 B) (def old-A? A?)").ok());
  auto first = rt.vm().type_registry.name_to_id(rt.vm().intern("T"));
  ASSERT_TRUE(rt.eval_str("(defdata T (A [x]) (B))").ok());
  auto second = rt.vm().type_registry.name_to_id(rt.vm().intern("T"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // The new A?, T?, B? and the A pattern all reject old instances, and the old B differs from the
  // new B. The captured old-A? still accepts a1 but not a new (A 2).
  auto answers = rt.eval_str("[(A? a1) (old-A? a1) (old-A? (A 2)) (T? a1) (B? b1) (= b1 B) (match a1 (A x) x _ :old)]");
  ASSERT_TRUE(answers.ok()) << answers.error().display();
  EXPECT_EQ(natives::value_to_pr_string(rt.vm(), *answers), "[false true false false false false :old]");
}

TEST(DataTypes, SharedInstancesAreOneObjectAndSurviveCollections) {
  runtime::Runtime rt;
  ASSERT_TRUE(rt.eval_str("(defdata Opt (Val [v]) (Nope)) (def saved Nope)").ok());
  // A full collection runs between the definition and the lookups. The zero-field instance must
  // then still be the same heap object, whether read at top level or from inside a closure.
  rt.vm().heap.collect(rt.vm().roots());
  auto a = rt.eval_str("Nope");
  auto b = rt.eval_str("((fn [] (Nope? saved) Nope))");
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a->is_heap_ref() && b->is_heap_ref());
  EXPECT_EQ(a->heap_key(), b->heap_key());
  // In a fresh runtime Opt is the first registered type, so it is read here as id 0. Nope is
  // variant 1, and its stored singleton key must equal the key just evaluated.
  const vm::TypeDef* type = rt.vm().type_registry.get(0);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->variants.at(1).singleton_key, a->heap_key());
  EXPECT_EQ(rt.vm().heap.verify(), "");
}

TEST(DataTypes, VariantLimitsAreReported) {
  runtime::Runtime rt;
  std::string many = "(defdata Many";
  // 257 variants exceed the limit of 256. The next case tries 256 fields against the limit of 255
  // per variant.
  for (int i = 0; i < 257; ++i) many += " (V" + std::to_string(i) + ")";
  many += ")";
  auto too_many = rt.eval_str(many);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().display(),
            "compile error: invalid syntax: too many variants in one data type (at most 256)");
  std::string wide = "(defdata Wide (W [";
  for (int i = 0; i < 256; ++i) wide += " f" + std::to_string(i);
  wide += "]))";
  auto too_wide = rt.eval_str(wide);
  ASSERT_FALSE(too_wide.ok());
  EXPECT_EQ(too_wide.error().display(), "compile error: invalid syntax: too many fields in variant W (max 255)");
  // The largest type that fits works, its last variant included.
  many = "(defdata Many";
  for (int i = 0; i < 256; ++i) many += " (V" + std::to_string(i) + " [a])";
  many += ") (V255? (V255 1))";
  auto largest = rt.eval_str(many);
  ASSERT_TRUE(largest.ok()) << largest.error().display();
  EXPECT_TRUE(largest->is_bool() && largest->bool_value());
}

TEST_F(CompilerFixture, DeclarationErrorsPointAtTheOffendingForm) {
  struct Case {
    const char* source;
    std::size_t start;
    std::size_t end;
  };
  // For example, "(defdata Bad (\"A\"))" yields [14, 17), the string literal including its quotes.
  // "(defdata Bad (A) ())" yields [17, 19), the empty second spec.
  const Case cases[] = {
      {"(defdata)", 1, 8}, {"(defdata 1)", 9, 10}, {"(defdata Bad 1)", 13, 14}, {"(defdata Bad (A) ())", 17, 19},
      {"(defdata Bad (A x))", 16, 17}, {"(defdata Bad (A [x 2]))", 19, 20}, {"(defdata Bad (\"A\"))", 14, 17},
  };
  for (const Case& c : cases) {
    syntax::CompileError error = compile_error(c.source);
    ASSERT_TRUE(error.span.has_value()) << c.source;
    EXPECT_EQ(error.span->start, c.start) << c.source;
    EXPECT_EQ(error.span->end, c.end) << c.source;
  }
}

TEST_F(CompilerFixture, DefdataEmitsConstructorsInstancesAndPredicates) {
  Compiled compiled = compile_ok("(defdata Shape (Circle [r h]) (Empty))");
  const vm::Prototype& top = compiled.top_proto();
  // Circle, Circle?, Empty, Empty?, Shape?: each value is defined and popped; the form is nil.
  EXPECT_EQ(op_names(top),
            "MakeClosure Dup DefGlobal Pop MakeMultiClosure Dup DefGlobal Pop MakeVariant Dup DefGlobal Pop "
            "MakeMultiClosure Dup DefGlobal Pop MakeMultiClosure Dup DefGlobal Pop Const Return");
  vm::TypeId type_id = *vm.type_registry.name_to_id(vm.intern("Shape"));
  vm::Instruction make_closure = find_op(top, vm::OpCode::MakeClosure);
  // The constructor's MakeClosure operand is a prototype index into the unit. Its MakeVariant
  // pushes both arguments and carries the type id in u16 and the variant index, 0 here, in operand
  // C.
  const vm::Prototype& constructor = compiled.unit.prototypes.at(vm::operand_u16(make_closure));
  EXPECT_EQ(op_names(constructor), "GetLocal GetLocal MakeVariant Return");
  EXPECT_EQ(constructor.arity, 2);
  vm::Instruction make_variant = find_op(constructor, vm::OpCode::MakeVariant);
  EXPECT_EQ(vm::operand_u16(make_variant), type_id);
  EXPECT_EQ(vm::operand_c(make_variant), 0);
  EXPECT_EQ(vm::operand_c(find_op(top, vm::OpCode::MakeVariant)), 1);
  std::vector<std::string> defined;
  for (vm::Instruction word : top.code)
    if (op_of(word) == vm::OpCode::DefGlobal)
      defined.emplace_back(vm.text_of(top.constants.at(vm::operand_u16(word)).symbol_key()));
  EXPECT_EQ(defined, (std::vector<std::string>{"Circle", "Circle?", "Empty", "Empty?", "Shape?"}));
  // Every name got a predicted global slot, in definition order.
  ASSERT_EQ(compiled.new_globals.size(), 5u);
  EXPECT_EQ(vm.text_of(compiled.new_globals[4].first), "Shape?");
  const vm::TypeDef* type = vm.type_registry.get(type_id);
  ASSERT_NE(type, nullptr);
  // Only the zero-field variant, Empty at index 1, gets a shared instance. Its tag is built from
  // the type id and that variant index.
  EXPECT_FALSE(type->variants[0].singleton_key.has_value());
  ASSERT_TRUE(type->variants[1].singleton_key.has_value());
  const vm::HeapObject* instance = vm.heap.get(*type->variants[1].singleton_key);
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(instance->as_variant(), nullptr);
  EXPECT_EQ(instance->as_variant()->tag, vm::make_variant_tag(type_id, 1));
}

}  // namespace
}  // namespace quarvel::compiler::testing
