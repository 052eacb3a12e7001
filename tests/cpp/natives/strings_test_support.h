// Shared fixture of the string and regex native tests: evaluates source in a runtime without the
// prelude and renders the result (readable form) or the error (display text) as one string.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "natives/printer.h"
#include "runtime/runtime.h"
#include "syntax/reader.h"

namespace quarvel::natives::testing {

// A source text and what evaluating it gives: the readable form of the value, or "error: " and
// the error's display text.
struct EvalCase {
  const char* source;
  const char* expected;
};

class StringsTest : public ::testing::Test {
 protected:
  std::string eval(std::string_view source) {
    auto result = runtime.eval_str(source);
    if (!result) return "error: " + result.error().display();
    return value_to_pr_string(runtime.vm(), *result);
  }

  void expect_cases(std::initializer_list<EvalCase> cases) {
    for (const EvalCase& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
  }

  runtime::Runtime runtime;
};

// Redirects file descriptor 1 into a temporary file until finish(), which answers the bytes
// written meanwhile.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(1);
    file_ = std::tmpfile();
    dup2(fileno(file_), 1);
  }
  ~StdoutCapture() {
    restore();
    if (file_) std::fclose(file_);
  }

  std::string finish() {
    restore();
    std::string out;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) out.append(buffer, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }

  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace quarvel::natives::testing
