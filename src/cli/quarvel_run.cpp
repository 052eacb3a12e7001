// quarvel-run: runs a Quarvel source file (quarvel-run FILE) or expression (quarvel-run -e EXPR)
// with the standard prelude and prints the readable form of the last value, or the error's report.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "natives/printer.h"
#include "runtime/runtime.h"

namespace {

int usage() {
  std::cerr << "usage: quarvel-run FILE\n       quarvel-run -e EXPR\n";
  return 2;
}

// The error's report, as the Python module's QuarvelError.format() gives it.
void report(const quarvel::runtime::Runtime& runtime, const quarvel::runtime::EvalError& error) {
  std::cerr << "error: " << quarvel::runtime::format_report(runtime.report(error)) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string source;
  std::string source_name;
  if (argc == 3 && std::string(argv[1]) == "-e") {
    source = argv[2];
    source_name = "<eval>";
  } else if (argc == 2 && argv[1][0] != '-') {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "quarvel-run: cannot read " << argv[1] << "\n";
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    source = text.str();
    source_name = argv[1];
  } else {
    return usage();
  }

  auto runtime = quarvel::runtime::Runtime::with_stdlib();
  if (!runtime) {
    std::cerr << "quarvel-run: the prelude failed: " << runtime.error().display() << "\n";
    return 1;
  }
  const auto name = runtime->vm().intern(source_name);
  auto result = runtime->eval_str_with_source(source, name);
  std::fflush(stdout);
  if (!result) {
    report(*runtime, result.error());
    return 1;
  }
  std::cout << quarvel::natives::value_to_pr_string(runtime->vm(), *result) << "\n";
  return 0;
}
