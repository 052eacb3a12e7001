// read-string: the first form of a text as a runtime value, with map keys and set elements
// canonicalised so content lookups find them.
#include "natives/native_support.h"
#include "strings_test_support.h"

namespace quarvel::natives::testing {
namespace {

// Only the first form is converted, and text with no form gives nil. 'a becomes (quote a). Regex
// values are rejected, even when nested inside a vector.
TEST_F(StringsTest, ReadStringConvertsTheFirstForm) {
  expect_cases({
      {R"q((read-string "(1 2)"))q", "(1 2)"},
      {R"q((read-string "[1 (2)]"))q", "[1 (2)]"},
      {R"q((read-string ""))q", "nil"},
      {R"q((read-string "  ; only a comment"))q", "nil"},
      {R"q((read-string "1 2"))q", "1"},
      {R"q((read-string "[1 \"s\" :k/w sym ns/sym 1/2 2.5 nil true false]"))q",
       R"q([1 "s" :k/w sym ns/sym 1/2 2.5 nil true false])q"},
      {R"q((read-string "{:a 1}"))q", "{:a 1}"},
      {R"q((read-string "#{}"))q", "#{}"},
      {R"q((read-string "'a"))q", "(quote a)"},
      {R"q((= (read-string "[1 {:a [2]}]") [1 {:a [2]}]))q", "true"},
      {R"q((= (read-string "#{1 \"x\" [2]}") #{1 "x" [2]}))q", "true"},
      {R"q((= (keyword "k") (read-string ":k")))q", "true"},
      {R"q((read-string "#\"a\""))q", "error: Type error: unsupported value type for read-string"},
      {R"q((read-string "[1 #\"a\"]"))q", "error: Type error: unsupported value type for read-string"},
      {R"q((read-string 1))q", "error: Type error: expected a string"},
      {R"q((read-string))q", "error: Wrong number of arguments: expected 1, got 0"},
      {R"q((read-string "1" "2"))q", "error: Wrong number of arguments: expected 1, got 2"},
  });
}

// The reader's own error for the same text is computed first, and read-string must report exactly
// "Value error: " plus that error's display text.
TEST_F(StringsTest, ReadStringErrorCarriesTheReaderMessage) {
  for (const char* text : {"(", "[1 2", "\"abc", ")"}) {
    syntax::Reader reader(text);
    auto expected = reader.read_all();
    ASSERT_FALSE(expected.ok()) << text;
    std::string source = "(read-string \"";
    // Quote and backslash are escaped so the text survives as a string literal in the evaluated
    // source; for example "abc becomes \"abc.
    for (char c : std::string_view(text)) {
      if (c == '"' || c == '\\') source += '\\';
      source += c;
    }
    source += "\")";
    EXPECT_EQ(eval(source), "error: Value error: " + expected.error().display()) << text;
  }
}

TEST_F(StringsTest, ReadStringKeysAreFoundByContent) {
  // Keys and elements are stored canonically, so an equal value built elsewhere finds them.
  vm::VM& vm = runtime.vm();
  // Both results are returned in one vector, so a single value holds the map and the set.
  auto both = runtime.eval_str(R"q([(read-string "{\"k\" 1 [1 2] 2 :a 3}") (read-string "#{\"a\" (1)}")])q");
  ASSERT_TRUE(both.ok()) << both.error().display();
  const vm::GcInhibitScope no_collection(vm.heap);  // the result is rooted nowhere else
  const vm::SeqData* pair = as_seq(vm, *both);
  ASSERT_TRUE(pair);
  ASSERT_TRUE(as_map(vm, pair->data[0]) && as_set(vm, pair->data[1]));
  // Copies: allocating below may move heap objects.
  const vm::ValueMap entries = *as_map(vm, pair->data[0]);
  const vm::ValueSet elements = *as_set(vm, pair->data[1]);
  const VMValue one = VMValue::integer(1), two = VMValue::integer(2);
  // Each probe is a freshly allocated value, so finding it shows that lookup compares content, not
  // identity.
  EXPECT_EQ(vm.map_get(entries, vm.alloc_string("k")), VMValue::integer(1));
  EXPECT_EQ(vm.map_get(entries, vm.make_vector(std::vector<VMValue>{one, two})), VMValue::integer(2));
  EXPECT_EQ(vm.map_get(entries, VMValue::keyword(vm.intern("a"))), VMValue::integer(3));
  // An absent key gives nullopt rather than nil.
  EXPECT_EQ(vm.map_get(entries, vm.alloc_string("x")), std::nullopt);
  // Set membership is checked through probe_key applied to the fresh value.
  EXPECT_TRUE(elements.contains(vm.probe_key(vm.alloc_string("a"))));
  EXPECT_TRUE(elements.contains(vm.probe_key(vm.make_list(std::vector<VMValue>{one}))));
  EXPECT_FALSE(elements.contains(vm.probe_key(vm.alloc_string("b"))));
}

TEST_F(StringsTest, ReadStringHandlesDeepNesting) {
  constexpr int kDepth = 3000;
  // The input nests 3000 vectors around 1. Its readable form must equal the input exactly, 6001
  // characters.
  const std::string nested = std::string(kDepth, '[') + "1" + std::string(kDepth, ']');
  auto value = runtime.eval_str("(read-string \"" + nested + "\")");
  ASSERT_TRUE(value.ok()) << value.error().display();
  EXPECT_EQ(value_to_pr_string(runtime.vm(), *value), nested);
}

}  // namespace
}  // namespace quarvel::natives::testing
