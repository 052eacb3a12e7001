// Runs the collection scripts tests/lang/collections*.qv: the code before each "; expect: X"
// comment must evaluate to the readable form X, the code before "; expect error: M" must fail
// with the error text M. Code without a comment runs as part of the next expectation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "collections_eval.h"

namespace quarvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExpectValue = "; expect: ";
constexpr std::string_view kExpectError = "; expect error: ";

fs::path scripts_folder() { return fs::path(__FILE__).parent_path() / ".." / ".." / "lang"; }

std::vector<fs::path> collection_scripts() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(scripts_folder())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("collections") && entry.path().extension() == ".qv") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string trim_right(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// Scripts that declare data types need defdata from the compiler.
bool defdata_available() {
  runtime::Runtime rt;
  return static_cast<bool>(rt.eval_str("(defdata Probe (Probe [x]))"));
}

// Returns the number of expectations checked.
int run_script(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  runtime::Runtime rt = make_collections_runtime();
  std::string pending, line;
  int line_number = 0, checked = 0;
  while (std::getline(in, line)) {
    ++line_number;
    const std::size_t value_at = line.find(kExpectValue), error_at = line.find(kExpectError);
    if (value_at == std::string::npos && error_at == std::string::npos) {
      pending += line + "\n";
      continue;
    }
    const bool wants_error = error_at != std::string::npos;
    const std::size_t at = wants_error ? error_at : value_at;
    const std::string expected =
        trim_right(line.substr(at + (wants_error ? kExpectError.size() : kExpectValue.size())));
    pending += line.substr(0, at);
    const std::string actual = eval_to_text(rt, pending);
    const std::string wanted = wants_error ? "error: " + expected : expected;
    EXPECT_EQ(actual, wanted) << path.filename().string() << ":" << line_number << ": " << trim_right(line.substr(0, at));
    pending.clear();
    ++checked;
  }
  return checked;
}

TEST(CollectionScripts, EveryExpectationHolds) {
  const std::vector<fs::path> scripts = collection_scripts();
  ASSERT_FALSE(scripts.empty()) << "no scripts in " << scripts_folder();
  for (const fs::path& script : scripts) {
    if (script.filename() == "collections_variants.qv") continue;
    EXPECT_GT(run_script(script), 0) << script;
  }
}

TEST(CollectionScripts, VariantExpectationsHold) {
  if (!defdata_available()) GTEST_SKIP() << "defdata is not compiled yet";
  EXPECT_GT(run_script(scripts_folder() / "collections_variants.qv"), 0);
}

}  // namespace
}  // namespace quarvel::testing
