// Error reports: the position an error points at (never inside the prelude), the source line it
// quotes (from the text the failing code was compiled from), and the report's text.
#include "runtime/error_report.h"

#include "runtime_support.h"

namespace quarvel::runtime::testing {
namespace {

struct ReportFixture : RuntimeFixture {
  ErrorReport report_of(std::string_view source, std::string_view name = "<eval>") {
    auto result = runtime.eval_str_with_source(source, vm().intern(name));
    EXPECT_FALSE(result.ok()) << source;
    if (result.ok()) return {};
    return runtime.report(result.error());
  }
};

TEST_F(ReportFixture, RuntimeErrorPointsAtTheFailingFormWithItsLine) {
  const ErrorReport report = report_of("(defn f [x]\n  (+ x \"s\"))\n(f 1)", "app.qv");
  EXPECT_EQ(report.kind, "type-error");
  EXPECT_EQ(report.message, "Type error: expected numbers");
  EXPECT_EQ(report.source, "app.qv");
  EXPECT_EQ(report.line, 2u);
  EXPECT_EQ(report.column, 3u);
  EXPECT_EQ(report.end_line, 2u);
  EXPECT_EQ(report.end_column, 12u);
  EXPECT_EQ(report.source_line, "  (+ x \"s\"))");
  ASSERT_EQ(report.stack.size(), 2u);
  // The stack is innermost first: the frame of f at the failing form, then the unnamed top-level
  // call (f 1), which format_report prints as "<top-level>".
  EXPECT_EQ(report.stack[0], (ReportFrame{"f", "app.qv", 2, 3}));
  EXPECT_EQ(report.stack[1], (ReportFrame{std::nullopt, "app.qv", 3, 1}));
  EXPECT_EQ(format_report(report),
            "Type error: expected numbers\n"
            "  --> app.qv:2:3\n"
            "    (+ x \"s\"))\n"
            "    ^^^^^^^^^\n"
            "  at f (app.qv:2:3)\n"
            "  at <top-level> (app.qv:3:1)");
}

// The failing call runs in a new text, yet the position and quoted line come from the text half
// was compiled from. The three-line text evaluated in between does not take its place.
TEST_F(ReportFixture, CodeOfAnEarlierTextQuotesThatText) {
  ASSERT_TRUE(runtime.eval_str("(defn half [x]\n  (/ x 0))").ok());
  ASSERT_TRUE(runtime.eval_str("(def unrelated 1)\n(def other 2)\n(def more 3)").ok());
  const ErrorReport report = report_of("(half 4)");
  EXPECT_EQ(report.line, 2u);
  EXPECT_EQ(report.source_line, "  (/ x 0))");
  // The outermost frame carries the default name "<eval>" that report_of passes when none is
  // given.
  EXPECT_EQ(report.stack.back(), (ReportFrame{std::nullopt, "<eval>", 1, 1}));
}

// inc fails inside the prelude, so the report's position moves out to the user's (map inc xs) at
// 2:1. The innermost stack frame still names inc in "<stdlib>".
TEST_F(ReportFixture, ErrorsInsideThePreludePointAtTheUsersCall) {
  ASSERT_TRUE(runtime.load_stdlib().ok());
  const ErrorReport report = report_of("(def xs [1 :a])\n(map inc xs)", "app.qv");
  EXPECT_EQ(report.source, "app.qv");
  EXPECT_EQ(report.line, 2u);
  EXPECT_EQ(report.column, 1u);
  EXPECT_EQ(report.source_line, "(map inc xs)");
  ASSERT_EQ(report.stack.size(), 2u);
  EXPECT_EQ(report.stack[0].name, "inc");
  EXPECT_EQ(report.stack[0].source, "<stdlib>");
}

TEST_F(ReportFixture, MacroOutputPointsAtTheCallAndTheUsersFormsKeepTheirPlace) {
  ASSERT_TRUE(runtime.eval_str("(defmacro unless-zero [x body] `(if (= ~x 0) nil ~body))").ok());
  ASSERT_TRUE(runtime.eval_str("(defmacro inverse [x] `(/ 1 ~x))").ok());
  struct Case {
    const char* source;
    std::uint32_t line, column;
  };
  const Case cases[] = {
      {"(def z 0)\n  (inverse z)", 2, 3},                  // code the macro built: the call
      {"(unless-zero 1\n  (do\n    (/ 1 0)))", 3, 5},     // a form passed through, however deep
      {"(unless-zero 1\n  (inverse 0))", 2, 3},            // a macro call passed to a macro
      {"(unless-zero 1 [1 (/ 1 0)])", 1, 19},             // inside a vector passed on
  };
  for (const Case& c : cases) {
    const ErrorReport report = report_of(c.source, "app.qv");
    EXPECT_EQ(report.kind, "division-by-zero") << c.source;
    EXPECT_EQ(report.line, c.line) << c.source;
    EXPECT_EQ(report.column, c.column) << c.source;
  }
}

TEST_F(ReportFixture, CompileErrorsPointIntoTheLatestText) {
  const ErrorReport report = report_of("(def a 1)\n  (let [b] b)");
  EXPECT_EQ(report.kind, "invalid-syntax");
  EXPECT_EQ(report.message, "compile error: invalid syntax: let bindings must have even count");
  EXPECT_EQ(report.line, 2u);
  EXPECT_EQ(report.column, 8u);
  EXPECT_EQ(report.end_column, 11u);
  EXPECT_TRUE(report.stack.empty());
  EXPECT_EQ(format_report(report),
            "compile error: invalid syntax: let bindings must have even count\n"
            "  --> <eval>:2:8\n"
            "    (let [b] b)\n"
            "         ^^^");
}

// Read from these calls, begin's third argument is the first prototype index of a text and
// finish's first is where its prototypes end. The first text owns prototypes 0 and 1, and "(f)"
// owns prototype 2.
TEST(SourceTextsTest, TextsOfTopLevelFormsOnlyAreForgottenOnceANewerOneExists) {
  SourceTexts texts;
  texts.begin(1, "(defn f [] 1)", 0, false);
  texts.finish(2, 1);  // a top-level form and a function
  texts.begin(1, "(f)", 2, false);
  texts.finish(3, 1);
  EXPECT_EQ(texts.size(), 2u);
  texts.begin(2, "(g)", 3, false);
  // The first text stays because prototype 1, the function f, can still be called.
  EXPECT_EQ(texts.size(), 2u);  // "(f)" is gone: its prototype ran and never runs again
  ASSERT_NE(texts.for_prototype(1), nullptr);
  EXPECT_EQ(texts.for_prototype(1)->text(), "(defn f [] 1)");
  // Prototype 2 belonged to the dropped "(f)", and 7 was never registered; both find nothing.
  EXPECT_EQ(texts.for_prototype(2), nullptr);
  EXPECT_EQ(texts.for_prototype(7), nullptr);
  ASSERT_NE(texts.latest(2), nullptr);
  EXPECT_EQ(texts.latest(2)->text(), "(g)");
  // Only the newest text begun under a key is found. Key 1's newest, "(f)", was dropped, so the
  // older "(defn f [] 1)" is not returned.
  EXPECT_EQ(texts.latest(1), nullptr);
}

// The report line is always 1 here. column and end_column are 1-based, end exclusive, and counted
// in characters of source_line.
struct CaretCase {
  const char* source_line;
  std::uint32_t column, end_line, end_column;
  const char* shown;
  const char* carets;
};

// In the first case column 4 to 9 becomes three spaces and five carets. The indented case starts
// at column 5, but four blanks are dropped, so its carets start at the shown line's first
// character. When end_line differs from the line, "(defn f [x]" (11 characters) gets 11 carets,
// and the two trailing blanks get none. An empty span (4 to 4) still gets one caret.
TEST(ErrorReportTest, CaretsSpanTheFormOnItsLine) {
  const CaretCase cases[] = {
      {"(f (g 1))", 4, 1, 9, "(f (g 1))", "   ^^^^^"},
      // Indentation is dropped; tabs before the form stay tabs so the carets line up.
      {"    (g 1)", 5, 1, 10, "(g 1)", "^^^^^"},
      {"\t(a\t(g 1))", 5, 1, 10, "(a\t(g 1))", "  \t^^^^^"},
      // Columns count characters, not bytes.
      {"(\"é\" (g))", 6, 1, 9, "(\"é\" (g))", "     ^^^"},
      // A form going on below is marked to the end of its first line, trailing blanks aside.
      {"(defn f [x]  ", 1, 3, 5, "(defn f [x]  ", "^^^^^^^^^^^"},
      // An empty form (an error at a closing bracket) still gets one caret.
      {"(a))", 4, 1, 4, "(a))", "   ^"},
  };
  for (const CaretCase& c : cases) {
    ErrorReport report;
    report.message = "m";
    report.line = 1;
    report.column = c.column;
    report.end_line = c.end_line;
    report.end_column = c.end_column;
    report.source_line = c.source_line;
    // report_details returns the message, the shown line and the caret line, each as one element.
    const std::vector<std::string> lines = report_details(report);
    ASSERT_EQ(lines.size(), 3u) << c.source_line;
    EXPECT_EQ(lines[1], std::string("    ") + c.shown) << c.source_line;
    EXPECT_EQ(lines[2], std::string("    ") + c.carets) << c.source_line;
  }
}

TEST(ErrorReportTest, LocatingRefusesATextThatDoesNotHoldTheForm) {
  ErrorReport report;
  report.line = 2;
  report.column = 1;
  locate_in_text(report, "(a)\n(b c)", 4, 9);
  EXPECT_EQ(report.source_line, "(b c)");
  EXPECT_EQ(report.end_column, 6u);

  ErrorReport elsewhere;
  elsewhere.line = 3;
  elsewhere.column = 1;
  locate_in_text(elsewhere, "(a)\n(b c)", 4, 9);
  EXPECT_FALSE(elsewhere.source_line.has_value());
  locate_in_text(elsewhere, "(a)", 40, 41);
  EXPECT_FALSE(elsewhere.end_line.has_value());
}

// Without a source name, a position prints as bare "line:column". A frame with no name and no
// position prints as "<anonymous>" with no parentheses. A frame with no name but a position prints
// as "<top-level>".
TEST(ErrorReportTest, PositionsAndFramesWithoutSourceNames) {
  ErrorReport report;
  report.message = "m";
  report.line = 3;
  report.column = 2;
  report.stack = {ReportFrame{"f", std::nullopt, 3, 2}, ReportFrame{std::nullopt, std::nullopt, std::nullopt,
                                                                   std::nullopt},
                  ReportFrame{std::nullopt, "x.qv", 1, 1}};
  EXPECT_EQ(format_report(report), "m\n  --> 3:2\n  at f (3:2)\n  at <anonymous>\n  at <top-level> (x.qv:1:1)");
}

}  // namespace
}  // namespace quarvel::runtime::testing
