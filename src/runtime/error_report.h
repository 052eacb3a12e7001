// ErrorReport: an error as a user reads it — its kind, its message, the 1-based position of the
// failing form with the source line it stands on, and the frames it passed through — and the text
// that shows it (the message, an arrow to the position, the line with carets under the form, one
// line per frame). Hosts fill their exceptions from it; the runner prints its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/eval_error.h"
#include "runtime/source_texts.h"
#include "vm/vm.h"

namespace quarvel::runtime {

struct ReportFrame {
  std::optional<std::string> name;  // none for anonymous functions and top-level code
  std::optional<std::string> source;
  std::optional<std::uint32_t> line;    // 1-based
  std::optional<std::uint32_t> column;  // 1-based, in characters

  friend bool operator==(const ReportFrame&, const ReportFrame&) = default;
};

struct ErrorReport {
  std::string kind;     // e.g. "type-error", "reader-error", "invalid-syntax"
  std::string message;  // the error's display text
  std::optional<std::string> source;
  std::optional<std::uint32_t> line;        // 1-based
  std::optional<std::uint32_t> column;      // 1-based, in characters
  std::optional<std::uint32_t> end_line;    // where the form ends; the end column is exclusive
  std::optional<std::uint32_t> end_column;
  std::optional<std::string> source_line;  // the text of `line`, without its line break
  std::vector<ReportFrame> stack;           // innermost first
};

// The report of an error of `machine`'s runtime. Its position is the failing form's, unless that
// lies in the prelude: then the innermost frame in the user's own code (the call that led there).
// Compile and reader errors point into the text evaluated last. Without the machine the report
// has no source names; without the texts, no source line.
ErrorReport build_report(const EvalError& error, const vm::VM* machine, const SourceTexts* texts);

// Fills the end position and the source line of `report` from the text its position is in.
// `offset` and `end_offset` are the byte offsets of the form; nothing is filled when the text does
// not hold the form at the reported line.
void locate_in_text(ErrorReport& report, std::string_view text, std::size_t offset, std::size_t end_offset);

// The lines after the message: "  --> source:line:column", the source line and its carets, then
// "  at NAME (source:line:column)" per frame (runs of one repeated frame are shortened).
std::vector<std::string> report_details(const ErrorReport& report);
// The message and the detail lines, joined by line feeds (no final line feed).
std::string format_report(const ErrorReport& report);

}  // namespace quarvel::runtime
