// str, pr-str, format, and the console natives print, println and prn writing to descriptor 1.
#include "strings_test_support.h"

namespace quarvel::natives::testing {
namespace {

// str joins display forms with no separator. nil adds nothing, 2.0 adds "2", strings are unquoted,
// and collections, functions and regexes add their placeholders.
TEST_F(StringsTest, StrConcatenatesDisplayForms) {
  expect_cases({
      {R"q((str "a" nil 1 :k 2.0 1/2))q", R"q("a1:k21/2")q"},
      {R"q((str))q", R"q("")q"},
      {R"q((str nil))q", R"q("")q"},
      {R"q((str [1 2]))q", R"q("<seq>")q"},
      {R"q((str '(1)))q", R"q("<seq>")q"},
      {R"q((str {:a 1}))q", R"q("<map>")q"},
      {R"q((str #{1}))q", R"q("<set>")q"},
      {R"q((str (fn [x] x) str #"a"))q", R"q("<fn><native-fn><regex>")q"},
      {R"q((str 1e21 " " 1e-7 " " -0.0))q", R"q("1000000000000000000000 0.0000001 -0")q"},
      {R"q((str 'ns/x :a/b true false -42))q", R"q("ns/x:a/btruefalse-42")q"},
      {R"q((str "é" "\n"))q", "\"é\n\""},
  });
}

// pr-str "a\"b" is the six characters quote, a, backslash, quote, b, quote, which the
// string-length case checks without quoting problems in the expected text.
TEST_F(StringsTest, PrStrGivesReadableForm) {
  expect_cases({
      {R"q((pr-str [1 "a" :k nil]))q", R"q("[1 \"a\" :k nil]")q"},
      {R"q((pr-str '()))q", R"q("()")q"},
      {R"q((pr-str #{}))q", R"q("#{}")q"},
      {R"q((pr-str {}))q", R"q("{}")q"},
      {R"q((pr-str '(1 (2 [3]))))q", R"q("(1 (2 [3]))")q"},
      {R"q((pr-str 0.1))q", R"q("0.1")q"},
      {R"q((pr-str 2.0))q", R"q("2")q"},
      {R"q((pr-str -0.0))q", R"q("-0")q"},
      {R"q((pr-str 1/2))q", R"q("1/2")q"},
      {R"q((pr-str nil))q", R"q("nil")q"},
      // Only the backslash and the double quote are escaped; a line feed stays as it is.
      {R"q((= (pr-str "a\"b") "\"a\\\"b\""))q", "true"},
      {R"q((string-length (pr-str "a\"b")))q", "6"},
      {R"q((= (pr-str "x\ny") "\"x\ny\""))q", "true"},
      {R"q((pr-str 1 2))q", "error: Wrong number of arguments: expected 1, got 2"},
      {R"q((pr-str))q", "error: Wrong number of arguments: expected 1, got 0"},
  });
}

// Only %d, %s, %f and %% consume or produce output. Any other directive, such as %x or %.2f, is
// copied literally without taking an argument, so 5 goes to the %d after it. Missing arguments
// give empty text, extra ones are ignored, and a trailing lone % is kept.
TEST_F(StringsTest, FormatDirectives) {
  expect_cases({
      {R"q((format "%d-%s" 1 "x"))q", R"q("1-x")q"},
      {R"q((format "100%%"))q", R"q("100%")q"},
      {R"q((format "%x %d" 5))q", R"q("%x 5")q"},
      {R"q((format "%d %d" 1))q", R"q("1 ")q"},
      {R"q((format "%.2f" 1.5))q", R"q("%.2f")q"},
      {R"q((format "%f|%s|%s" 2.5 [1] nil))q", R"q("2.5|<seq>|")q"},
      {R"q((format "%s" "a" "ignored"))q", R"q("a")q"},
      {R"q((format "50%"))q", R"q("50%")q"},
      {R"q((format "é%é"))q", R"q("é%é")q"},
      {R"q((format ""))q", R"q("")q"},
      {R"q((format 5))q", "error: Type error: expected a string"},
      {R"q((format))q", "error: Wrong number of arguments: expected 1, got 0"},
  });
}

// A console case: source to evaluate and the exact bytes it must write to descriptor 1.
struct ConsoleCase {
  const char* source;
  const char* written;
};

// print separates display forms with spaces, and println does the same and adds a line feed, so
// nil leaves a double space in "1  2". prn uses readable forms. Every native must return nil.
TEST_F(StringsTest, ConsoleNativesWriteToDescriptorOne) {
  const ConsoleCase cases[] = {
      {R"q((println 1 nil 2))q", "1  2\n"},
      {R"q((println))q", "\n"},
      {R"q((print "a" "b" :c))q", "a b :c"},
      {R"q((print))q", ""},
      {R"q((prn "a" [1 "b"] nil))q", "\"a\" [1 \"b\"] nil\n"},
      {R"q((prn))q", "\n"},
      {R"q((println "x\ny" 'sym 1.5))q", "x\ny sym 1.5\n"},
  };
  for (const ConsoleCase& c : cases) {
    // A new capture per case keeps each case's output apart.
    StdoutCapture capture;
    std::string result = eval(c.source);
    EXPECT_EQ(capture.finish(), c.written) << c.source;
    EXPECT_EQ(result, "nil") << c.source;
  }
}

TEST_F(StringsTest, ConsoleOutputKeepsOrderWithHostOutput) {
  StdoutCapture capture;
  // The expected text requires this buffered "host " to come out before the natives' bytes, and
  // "host again" after them.
  std::fputs("host ", stdout);  // left in the stdio buffer
  EXPECT_EQ(eval(R"q((do (print "a") (println "b")))q"), "nil");
  std::fputs("host again", stdout);
  EXPECT_EQ(capture.finish(), "host ab\nhost again");
}

}  // namespace
}  // namespace quarvel::natives::testing
