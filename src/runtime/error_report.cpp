// Error reports: where an error points (skipping positions inside the prelude), the source line
// under it, and the report's text.
#include "runtime/error_report.h"

#include <algorithm>
#include <array>

#include "syntax/text_position.h"
#include "syntax/utf8.h"

namespace quarvel::runtime {

namespace {

// The names of compile error kinds, in the order of their variants.
constexpr std::array<const char*, 10> kCompileKindNames = {
    "unsupported-expression", "empty-list",        "invalid-syntax",        "too-many-locals",
    "too-many-constants",     "undefined-variable", "undefined-macro",      "macro-expansion-error",
    "invalid-macro-result",   "duplicate-parameter",
};
// Adding a compile error kind without a name here stops the build instead of indexing past the
// table.
static_assert(kCompileKindNames.size() == std::variant_size_v<syntax::CompileErrorKind::Data>);

std::string kind_of(const EvalError& error) {
  switch (error.kind()) {
    case EvalError::Kind::Parse:
      return "reader-error";
    case EvalError::Kind::Compile:
      // The kind name is picked by the variant's index, which is why the table must follow the
      // variant order.
      return kCompileKindNames[error.compile()->kind.data.index()];
    case EvalError::Kind::Runtime:
      return std::string(error.runtime()->kind.error_type());
  }
  return {};
}

// Without a source id or a machine to resolve it, the position is shown without a source name.
std::optional<std::string> source_name(const vm::VM* machine, const syntax::Span& span) {
  if (!span.source_id || machine == nullptr) return std::nullopt;
  return std::string(machine->text_of(*span.source_id));
}

// The characters of a line, as byte offsets of each character (plus the end).
std::vector<std::size_t> character_offsets(std::string_view line) {
  std::vector<std::size_t> offsets;
  // Offsets step by whole UTF-8 characters; for "aé" they are {0, 1, 3}, so the line has two
  // characters and columns count characters, not bytes.
  for (std::size_t i = 0; i < line.size(); i += syntax::decode_utf8(line, i).length) offsets.push_back(i);
  offsets.push_back(line.size());
  return offsets;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Gives "src:3:7", or "3:7" without a source, or "3" without a column.
void append_position(std::string& out, const std::optional<std::string>& source, std::uint32_t line,
                     std::optional<std::uint32_t> column) {
  if (source) {
    out += *source;
    out += ':';
  }
  out += std::to_string(line);
  if (column) {
    out += ':';
    out += std::to_string(*column);
  }
}

// The source line (without its indentation) and the carets under the reported form on it.
void append_source_lines(std::vector<std::string>& lines, const ErrorReport& report) {
  const std::string_view text = *report.source_line;
  const std::vector<std::size_t> offsets = character_offsets(text);
  const std::size_t count = offsets.size() - 1;
  // Columns are 1-based; a missing column means the first character, and a column past the line is
  // clamped to its end.
  const std::size_t start = std::min<std::size_t>(report.column.value_or(1) - 1, count);
  std::size_t end = count;
  if (report.end_line == report.line && report.end_column) {
    // Example: column 5 and end column 9 on the same line underline characters 4 to 7
    // (zero-based), four carets.
    end = std::min<std::size_t>(*report.end_column - 1, count);
  } else {
    while (end > start && is_blank(text[offsets[end - 1]])) --end;  // the form goes on below
  }
  std::size_t indent = 0;
  while (indent < start && is_blank(text[offsets[indent]])) ++indent;
  std::string shown = "    ";
  shown.append(text.substr(offsets[indent]));
  std::string carets = "    ";
  // Tabs are copied into the caret line so the carets sit under the same characters as the
  // tab-indented text.
  for (std::size_t i = indent; i < start; ++i) carets += text[offsets[i]] == '\t' ? '\t' : ' ';
  // At least one caret is drawn, even for an empty span.
  carets.append(std::max<std::size_t>(end > start ? end - start : 0, 1), '^');
  lines.push_back(std::move(shown));
  lines.push_back(std::move(carets));
}

std::string frame_line(const ReportFrame& frame, bool outermost) {
  std::string out = "  at ";
  // Only the last frame of the stack gets the flag that names an unnamed frame <top-level>.
  out += frame.name ? *frame.name : outermost ? "<top-level>" : "<anonymous>";
  if (frame.line) {
    out += " (";
    append_position(out, frame.source, *frame.line, frame.column);
    out += ')';
  } else if (frame.source) {
    out += " (" + *frame.source + ")";
  }
  return out;
}

// Positions inside the prelude are not the user's: an error there is reported at the user's call.
struct Candidate {
  // The span is held by pointer into the error, so the report refers back to it without copying.
  const std::optional<syntax::Span>* span;
  std::optional<std::uint32_t> proto;
};

}  // namespace

void locate_in_text(ErrorReport& report, std::string_view text, std::size_t offset, std::size_t end_offset) {
  // An offset past the end of the text leaves the report as it is.
  if (offset > text.size()) return;
  const syntax::TextPosition start = syntax::position_in(text, offset);
  // If the report already holds a position that differs from the one computed from this text, the
  // text does not match the span and is not used.
  if (report.line && (*report.line != start.line + 1 || report.column != start.col + 1)) return;
  report.line = start.line + 1;
  report.column = start.col + 1;
  // The end is never placed before the start.
  const syntax::TextPosition end = syntax::position_in(text, std::max(end_offset, offset));
  report.end_line = end.line + 1;
  report.end_column = end.col + 1;
  std::size_t line_end = text.find('\n', start.line_start);
  if (line_end == std::string_view::npos) line_end = text.size();
  // A trailing carriage return is cut off, so CRLF text shows the same line as LF text.
  if (line_end > start.line_start && text[line_end - 1] == '\r') --line_end;
  report.source_line = std::string(text.substr(start.line_start, line_end - start.line_start));
}

ErrorReport build_report(const EvalError& error, const vm::VM* machine, const SourceTexts* texts) {
  ErrorReport report;
  report.kind = kind_of(error);
  report.message = error.display();
  const std::optional<syntax::Span>* where = nullptr;
  const SourceTexts::Text* text = nullptr;
  if (const syntax::Error* parse = error.parse()) {
    where = &parse->span;
    if (parse->span && texts) text = texts->latest(parse->span->source_id);
  } else if (const syntax::CompileError* compile = error.compile()) {
    where = &compile->span;
    if (compile->span && texts) text = texts->latest(compile->span->source_id);
  } else if (const vm::RichVMError* rich = error.runtime()) {
    // The failing instruction's span is the span of the frame it ran in (the caller's, for a call
    // that could not start), and that frame's prototype holds it.
    std::optional<std::uint32_t> failing_proto;
    // The first frame whose span equals the error's span gives the prototype holding the failing
    // instruction.
    for (const vm::VMStackFrame& frame : rich->stack_trace) {
      if (frame.span == rich->span) {
        failing_proto = frame.proto_idx;
        break;
      }
    }
    std::vector<Candidate> candidates;
    // The error's own span is tried first, then each stack frame's span in stack-trace order.
    candidates.push_back({&rich->span, failing_proto});
    for (const vm::VMStackFrame& frame : rich->stack_trace) {
      candidates.push_back({&frame.span, frame.proto_idx});
      ReportFrame& shown = report.stack.emplace_back();
      shown.name = frame.name;
      if (frame.span) {
        shown.source = source_name(machine, *frame.span);
        shown.line = frame.span->line + 1;
        shown.column = frame.span->col + 1;
      }
    }
    const std::optional<vm::StringKey> prelude = machine ? machine->interner.lookup("<stdlib>") : std::nullopt;
    // When no source is named "<stdlib>", any candidate with a span counts as the user's.
    const auto is_user = [&](const Candidate& c) { return *c.span && (!prelude || (*c.span)->source_id != prelude); };
    auto chosen = std::find_if(candidates.begin(), candidates.end(), is_user);
    if (chosen == candidates.end())
      chosen = std::find_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.span->has_value(); });
    if (chosen != candidates.end()) {
      where = chosen->span;
      if (chosen->proto && texts) text = texts->for_prototype(*chosen->proto);
    }
  }
  // Without a span the report carries only its kind, message and stack.
  if (where == nullptr || !*where) return report;
  const syntax::Span& span = **where;
  report.source = source_name(machine, span);
  report.line = span.line + 1;
  report.column = span.col + 1;
  // The source line is read only when the found text belongs to the same source as the span.
  if (text != nullptr && text->name == span.source_id) locate_in_text(report, text->text(), span.start, span.end);
  return report;
}

std::vector<std::string> report_details(const ErrorReport& report) {
  std::vector<std::string> lines;
  if (report.line) {
    std::string arrow = "  --> ";
    append_position(arrow, report.source, *report.line, report.column);
    lines.push_back(std::move(arrow));
    if (report.source_line) append_source_lines(lines, report);
  } else if (report.source) {
    lines.push_back("  --> " + *report.source);
  }
  // A frame repeated many times over (runaway recursion) is shown three times, then counted.
  constexpr std::size_t kShownRepeats = 3;
  // Example: five identical frame lines show three, then "[previous line repeated 2 more times]".
  std::size_t run = 0;
  const auto end_run = [&] {
    if (run > kShownRepeats)
      lines.push_back("  [previous line repeated " + std::to_string(run - kShownRepeats) + " more times]");
  };
  std::string previous;
  for (std::size_t i = 0; i < report.stack.size(); ++i) {
    std::string line = frame_line(report.stack[i], i + 1 == report.stack.size());
    // Frames are compared by their formatted line, so the same function at different positions
    // counts as different lines.
    if (i > 0 && line == previous) {
      ++run;
    } else {
      end_run();
      run = 1;
    }
    if (run <= kShownRepeats) lines.push_back(line);
    previous = std::move(line);
  }
  // The run that reaches the end of the stack is counted here, since no differing line follows it.
  end_run();
  return lines;
}

std::string format_report(const ErrorReport& report) {
  // The message comes first, then each detail line after its own newline; a report without details
  // is just the message.
  std::string out = report.message;
  for (const std::string& line : report_details(report)) {
    out += '\n';
    out += line;
  }
  return out;
}

}  // namespace quarvel::runtime
