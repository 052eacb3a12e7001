// Display texts of the host binding's errors.
#include "embed/error.h"

namespace quarvel::embed {

// The host cause is taken from the runtime error's kind when the error is a rich VM error. The
// report is stored only when the caller supplied one.
Error Error::quarvel(runtime::EvalError error, std::optional<runtime::ErrorReport> report) {
  std::shared_ptr<const vm::HostCause> cause;
  if (const vm::RichVMError* rich = error.runtime()) cause = rich->kind.host_cause();
  Error out(Data(std::in_place_index<0>, std::move(error)));
  out.cause_ = std::move(cause);
  if (report) out.report_ = std::make_shared<const runtime::ErrorReport>(std::move(*report));
  return out;
}

Error Error::edn(const syntax::Error& error, std::string_view text) {
  // The report starts from the plain EDN error's report. When the reader error has a span, it is
  // located within the source text, and the result is stored so report() returns it from then on.
  Error out = edn(error.display());
  runtime::ErrorReport report = out.report();
  if (error.span) runtime::locate_in_text(report, text, error.span->start, error.span->end);
  out.report_ = std::make_shared<const runtime::ErrorReport>(std::move(report));
  return out;
}

// Alternatives 1 to 4 hold the payload strings. A Quarvel error gets a static empty string, whose
// reference stays valid after the call.
const std::string& Error::text() const {
  static const std::string empty;
  switch (data_.index()) {
    case 1:
      return std::get<1>(data_);
    case 2:
      return std::get<2>(data_);
    case 3:
      return std::get<3>(data_);
    case 4:
      return std::get<4>(data_);
    default:
      return empty;
  }
}

std::string Error::display() const {
  switch (kind()) {
    case Kind::Quarvel:
      return eval_error()->display();
    case Kind::Edn:
      return "invalid EDN: " + text();
    case Kind::Handler:
      return "handler error: " + text();
    case Kind::EffectNotFound:
      return "effect not found: " + text();
    // A stop shows its text with no prefix.
    case Kind::Stopped:
      return text();
  }
  return text();
}

}  // namespace quarvel::embed

namespace quarvel::embed {

runtime::ErrorReport Error::report() const {
  // A stored report always wins. Without one, a Quarvel error is built from the eval error alone,
  // and the message set above is not used for it.
  if (report_) return *report_;
  runtime::ErrorReport report;
  report.message = display();
  switch (kind()) {
    case Kind::Quarvel:
      // Only what the error itself holds: its position, without source name or text.
      return runtime::build_report(*eval_error(), nullptr, nullptr);
    case Kind::Edn:
      report.kind = "reader-error";
      break;
    case Kind::Handler:
      report.kind = "handler-error";
      break;
    case Kind::EffectNotFound:
      report.kind = "effect-not-found";
      break;
    case Kind::Stopped:
      report.kind = "stopped";
      break;
  }
  return report;
}

}  // namespace quarvel::embed
