// Runs the language tests in tests/lang: each .qv file is evaluated form by form in a fresh
// runtime; a form followed by a comment line "; expect: <readable form>" must evaluate to a value
// printing that way, one followed by "; expect error: <message>" must fail with that message.
// Files named prelude_*.qv run with the standard prelude loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "natives/printer.h"
#include "runtime/runtime.h"
#include "syntax/reader.h"

namespace quarvel::runtime {
namespace {

namespace fs = std::filesystem;

// The build passes the folder as an absolute path: __FILE__ may be relative when a compiler cache
// rewrites paths.
fs::path lang_dir() { return fs::path(QUARVEL_LANG_DIR); }

std::vector<fs::path> lang_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(lang_dir()))
    if (entry.path().extension() == ".qv") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

struct Expectation {
  enum class Kind { None, Value, Error } kind = Kind::None;
  std::string text;
};

std::string trim(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return std::string(s.substr(begin, end - begin + 1));
}

// The expectation written in the text between one form and the next.
Expectation expectation_in(std::string_view gap) {
  Expectation out;
  std::istringstream lines{std::string(gap)};
  for (std::string line; std::getline(lines, line);) {
    const std::string t = trim(line);
    if (t.rfind("; expect error:", 0) == 0) return {Expectation::Kind::Error, trim(t.substr(15))};
    if (t.rfind("; expect:", 0) == 0) return {Expectation::Kind::Value, trim(t.substr(9))};
  }
  return out;
}

class LangFileTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(LangFileTest, EveryExpectationHolds) {
  std::ifstream in(GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string source = buffer.str();

  Runtime runtime;
  if (GetParam().filename().string().rfind("prelude_", 0) == 0) {
    auto loaded = runtime.load_stdlib();
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  }
  const auto source_id = runtime.vm().intern(GetParam().filename().string());
  syntax::Reader reader(source, source_id);
  auto forms = reader.read_all();
  ASSERT_TRUE(forms.ok()) << forms.error().display();

  std::size_t checked = 0;
  for (std::size_t i = 0; i < forms->size(); ++i) {
    const syntax::Value& form = (*forms)[i];
    const auto span = form.meta_span();
    ASSERT_TRUE(span.has_value());
    const std::size_t gap_end = i + 1 < forms->size() ? (*forms)[i + 1].meta_span()->start : source.size();
    const Expectation expected = expectation_in(std::string_view(source).substr(span->end, gap_end - span->end));
    const std::string where = GetParam().filename().string() + ":" + std::to_string(span->line + 1);

    auto result = runtime.eval_expr(form);
    switch (expected.kind) {
      case Expectation::Kind::None:
        EXPECT_TRUE(result.ok()) << where << ": unexpected error: " << result.error().display();
        break;
      case Expectation::Kind::Value:
        if (result.ok())
          EXPECT_EQ(natives::value_to_pr_string(runtime.vm(), *result), expected.text) << where;
        else
          ADD_FAILURE() << where << ": expected " << expected.text << ", got error: " << result.error().display();
        ++checked;
        break;
      case Expectation::Kind::Error:
        if (result.ok())
          ADD_FAILURE() << where << ": expected error " << expected.text << ", got "
                        << natives::value_to_pr_string(runtime.vm(), *result);
        else
          EXPECT_EQ(result.error().display(), expected.text) << where;
        ++checked;
        break;
    }
    EXPECT_TRUE(runtime.vm().frames.empty() && runtime.vm().stack.empty() && runtime.vm().handlers.empty())
        << where << ": the VM is not clean";
  }
  EXPECT_GT(checked, 0u) << "no expectations in " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Lang, LangFileTest, ::testing::ValuesIn(lang_files()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace quarvel::runtime
