// The Engine: host functions and handlers, default console and random handlers, agent text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "embed/engine.h"

namespace quarvel::embed {
namespace {

// Any construction failure is recorded with its message before the value is taken.
Engine defaults() {
  auto engine = Engine::with_default_handlers();
  EXPECT_TRUE(engine.ok()) << (engine.ok() ? "" : engine.error().display());
  return std::move(engine).value();
}

Value eval_ok(Engine& engine, std::string_view text) {
  auto value = engine.eval(text);
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().display());
  return value.ok() ? *value : Value::nil();
}

// Returns the error's display text, or an empty string if evaluation unexpectedly succeeded.
std::string eval_error(Engine& engine, std::string_view text) {
  auto value = engine.eval(text);
  EXPECT_FALSE(value.ok()) << text;
  return value.ok() ? std::string() : value.error().display();
}

// Captures whatever the evaluation writes to stdout and returns only that text, not the value.
std::string captured_output(Engine& engine, std::string_view text) {
  testing::internal::CaptureStdout();
  auto value = engine.eval(text);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().display());
  return out;
}

TEST(Engine, HostFunctionsReceiveAndReturnHostValues) {
  Engine engine = Engine::bare();
  std::vector<Value> seen;
  // Arguments arrive as host Values, and the returned Value becomes the call's result: 21 doubles
  // to 42.
  engine.define_fn("twice", [&](std::vector<Value> args) -> Result<Value, Error> {
    seen = args;
    return Value::integer(args.at(0).int_value() * 2);
  });
  // A failure returned by a host function surfaces in the error display as "handler error: boom".
  engine.define_fn("fails", [](std::vector<Value>) -> Result<Value, Error> { return fail(Error::handler("boom")); });
  EXPECT_EQ(eval_ok(engine, "(twice 21)"), Value::integer(42));
  ASSERT_EQ(seen.size(), 1u);
  const std::string error = eval_error(engine, "(fails)");
  EXPECT_NE(error.find("handler error: boom"), std::string::npos) << error;
}

TEST(Engine, DefineConvertsHostValues) {
  Engine engine = Engine::bare();
  engine.define("v", Value::vector(ValueVector::from({Value::integer(1), Value::string("s")})));
  engine.define("o", Value::opaque("closure"));
  EXPECT_EQ(eval_ok(engine, "v"), Value::vector(ValueVector::from({Value::integer(1), Value::string("s")})));
  // An opaque host value cannot enter the runtime, so o reads back as nil.
  EXPECT_TRUE(eval_ok(engine, "o").is_nil());
}

TEST(Engine, HostHandlersResumeOrAbortWithTheirValue) {
  Engine engine = Engine::bare();
  std::string op;
  std::vector<Value> args;
  // The handler gets the operation name after the slash and the converted arguments.
  auto registered = engine.register_handler("console", [&](std::string_view name, std::vector<Value> a) {
    op = std::string(name);
    args = std::move(a);
    return Result<HandlerResult, Error>(name == "print" ? HandlerResult::resume(Value::integer(5))
                                                        : HandlerResult::abort(Value::string("x")));
  });
  ASSERT_TRUE(registered.ok());
  // Resuming makes 5 the perform's value, so the whole form gives 1 + 5 = 6.
  EXPECT_EQ(eval_ok(engine, "(+ 1 (console/print [1 :k]))"), Value::integer(6));
  EXPECT_EQ(op, "print");
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], Value::vector(ValueVector::from({Value::integer(1), Value::keyword("k")})));
  // Aborting makes "x" the value of the whole evaluation, and println with no arguments passes an
  // empty argument list.
  EXPECT_EQ(eval_ok(engine, "(console/println)"), Value::string("x"));
  EXPECT_EQ(op, "println");
  EXPECT_TRUE(args.empty());
  // Aborting ends the evaluation: the perform does not return and later forms do not run.
  EXPECT_EQ(eval_ok(engine, "(def later 1) [(console/println)] (def later 2)"), Value::string("x"));
  EXPECT_EQ(eval_ok(engine, "later"), Value::integer(1));
}

TEST(Engine, HandlerFailureBecomesARuntimeError) {
  Engine engine = Engine::bare();
  ASSERT_TRUE(engine
                  .register_handler("random",
                                    [](std::string_view, std::vector<Value>) -> Result<HandlerResult, Error> {
                                      return fail(Error::handler("expected 'resume' or 'abort', got 'stop'"));
                                    })
                  .ok());
  auto value = engine.eval("(random/rand)");
  ASSERT_FALSE(value.ok());
  // A failing handler becomes a Quarvel error whose evaluation kind is Runtime, carrying the
  // handler's message.
  EXPECT_EQ(value.error().kind(), Error::Kind::Quarvel);
  EXPECT_EQ(value.error().eval_error()->kind(), runtime::EvalError::Kind::Runtime);
  EXPECT_NE(value.error().display().find("handler error: expected 'resume' or 'abort', got 'stop'"),
            std::string::npos);
}

TEST(Engine, UnknownEffectsAreReportedByName) {
  Engine engine = Engine::bare();
  // Registering for a name that is no effect fails with EffectNotFound.
  auto registered = engine.register_handler(
      "nope", [](std::string_view, std::vector<Value>) { return Result<HandlerResult, Error>(HandlerResult{}); });
  ASSERT_FALSE(registered.ok());
  EXPECT_EQ(registered.error().kind(), Error::Kind::EffectNotFound);
  EXPECT_EQ(registered.error().display(), "effect not found: nope");
  EXPECT_EQ(engine.effect_id("console"), vm::kConsoleEffectId);
  EXPECT_EQ(engine.effect_id("random"), vm::kRandomEffectId);
  eval_ok(engine, "(def n 1)");
  // A name that is interned but not an effect gives nullopt, just like a name never seen.
  EXPECT_EQ(engine.effect_id("n"), std::nullopt);
  EXPECT_EQ(engine.effect_id("never-interned-name"), std::nullopt);
}

TEST(Engine, BareEngineHasNoConsoleHandler) {
  Engine engine = Engine::bare();
  EXPECT_NE(eval_error(engine, "(console/print \"x\")").find("Unhandled effect: console"), std::string::npos);
}

TEST(DefaultHandlers, ConsolePrintWritesTheReadableFormWithoutOuterQuotes) {
  Engine engine = defaults();
  // Strings print without their outer quotes but keep the escapes inside them; other values print
  // in readable form, and vectors still quote their strings.
  EXPECT_EQ(captured_output(engine, "(console/print \"say \\\"hi\\\"\")"), "say \\\"hi\\\"");
  EXPECT_EQ(captured_output(engine, "(console/print 42)"), "42");
  EXPECT_EQ(captured_output(engine, "(console/print :k)"), ":k");
  EXPECT_EQ(captured_output(engine, "(console/print [1 \"a\"])"), "[1 \"a\"]");
  EXPECT_EQ(captured_output(engine, "(console/println \"x\")"), "x\n");
  // println alone writes only a newline, while print with no arguments writes nothing.
  EXPECT_EQ(captured_output(engine, "(console/println)"), "\n");
  EXPECT_EQ(captured_output(engine, "(console/print)"), "");
  EXPECT_TRUE(eval_ok(engine, "(console/print \"\")").is_nil());
  // An unknown console operation resumes with nil instead of failing.
  EXPECT_TRUE(eval_ok(engine, "(console/unknown-op 1)").is_nil());
}

TEST(DefaultHandlers, ReadLineAtEndOfInputIsEmpty) {
  Engine engine = defaults();
  // stdin is swapped for /dev/null and restored afterwards, so reading hits end of input at once
  // and gives "".
  const int saved = ::dup(STDIN_FILENO);
  const int empty = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(empty, 0);
  ::dup2(empty, STDIN_FILENO);
  const Value line = eval_ok(engine, "(console/read-line)");
  ::dup2(saved, STDIN_FILENO);
  ::close(empty);
  ::close(saved);
  EXPECT_EQ(line, Value::string(""));
}

TEST(DefaultHandlers, ReadLineStripsTheLineEnd) {
  Engine engine = defaults();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string input = "first line\r\nsecond\n";
  ASSERT_EQ(::write(pipe_fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(pipe_fds[1]);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(pipe_fds[0], STDIN_FILENO);
  const Value first = eval_ok(engine, "(console/read-line)");
  const Value second = eval_ok(engine, "(console/read-line)");
  const Value third = eval_ok(engine, "(console/read-line)");
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(pipe_fds[0]);
  // Both the CRLF and the LF line endings are removed.
  EXPECT_EQ(first, Value::string("first line"));
  EXPECT_EQ(second, Value::string("second"));
  EXPECT_EQ(third, Value::string(""));
}

TEST(DefaultHandlers, Random) {
  Engine engine = defaults();
  for (int i = 0; i < 20; ++i) {
    const Value r = eval_ok(engine, "(random/rand)");
    ASSERT_EQ(r.kind(), ValueKind::Float);
    EXPECT_GE(r.float_value(), 0.0);
    EXPECT_LT(r.float_value(), 1.0);
    // rand-int 1 can only give 0, and in general rand-int n gives an integer in [0, n).
    EXPECT_EQ(eval_ok(engine, "(random/rand-int 1)"), Value::integer(0));
    const Value n = eval_ok(engine, "(random/rand-int 3)");
    ASSERT_EQ(n.kind(), ValueKind::Int);
    EXPECT_TRUE(n.int_value() >= 0 && n.int_value() < 3);
  }
  EXPECT_NE(eval_error(engine, "(random/rand-int 1.5)").find("rand-int expects an integer argument"),
            std::string::npos);
  EXPECT_NE(eval_error(engine, "(random/rand-int)").find("rand-int expects an integer argument"), std::string::npos);
  // shuffle given a non-collection resumes with nil.
  EXPECT_TRUE(eval_ok(engine, "(random/shuffle 1)").is_nil());
}

TEST(DefaultHandlers, EmptyRangeStopsTheEvaluation) {
  Engine engine = defaults();
  // A zero or negative range stops evaluation with the Stopped kind, even inside a with-handler
  // for exn, so the language's handler never catches it.
  for (const char* text : {"(random/rand-int 0)", "(random/rand-int -3)",
                           "(with-handler [exn] :handle (raise [e k] :caught) (random/rand-int 0))"}) {
    auto value = engine.eval(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(value.error().kind(), Error::Kind::Stopped) << text;
    EXPECT_EQ(value.error().display(), "cannot sample empty range");
  }
  // The engine stays usable, and later errors are reported as themselves.
  EXPECT_EQ(eval_ok(engine, "(+ 1 2)"), Value::integer(3));
  // The stop leaves no state behind: a later division by zero is reported as an ordinary Quarvel
  // error.
  auto later = engine.eval("(/ 1 0)");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().kind(), Error::Kind::Quarvel);
}

TEST(DefaultHandlers, ALaterRegistrationReplacesTheDefault) {
  Engine engine = defaults();
  ASSERT_TRUE(engine
                  .register_handler("console",
                                    [](std::string_view, std::vector<Value>) {
                                      return Result<HandlerResult, Error>(HandlerResult::resume(Value::integer(7)));
                                    })
                  .ok());
  // The replacement resumes with 7 and prints nothing.
  EXPECT_EQ(captured_output(engine, "(console/print \"x\")"), "");
  EXPECT_EQ(eval_ok(engine, "(console/print \"x\")"), Value::integer(7));
}

TEST(AgentText, OneLinePerFormThenItsMessage) {
  Engine engine = Engine::bare();
  runtime::AgentJournal journal;
  auto text = engine.eval_agent_text("1 \"s\"", journal);
  ASSERT_TRUE(text.ok());
  // Each form's printed value gets one line, with strings keeping their quotes.
  EXPECT_EQ(*text, "1\n\"s\"");
  text = engine.eval_agent_text("(def x 1) (def x 2) :k", journal);
  ASSERT_TRUE(text.ok());
  // A form's lineage message, when it has one, goes on the line right after its value.
  EXPECT_EQ(*text, "1\nRecorded as x@1.\n2\nRecorded as x@2 (from x@1).\n:k");
  text = engine.eval_agent_text("", journal);
  ASSERT_TRUE(text.ok());
  // Empty text prints as a single nil.
  EXPECT_EQ(*text, "nil");
  // A failing form makes the whole call fail, with the Runtime kind of evaluation error.
  auto failed = engine.eval_agent_text("(def y 1) (undefined-fn)", journal);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().eval_error()->kind(), runtime::EvalError::Kind::Runtime);
}

}  // namespace
}  // namespace quarvel::embed
