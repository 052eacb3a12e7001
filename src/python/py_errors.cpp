// The module's exception classes, the report every QuarvelError carries (attributes, format(),
// notes, cause), and the mapping from engine errors to Python exceptions.
#include <array>
#include <unordered_map>

#include "python/docstrings.h"
#include "python/py_support.h"
#include "runtime/error_report.h"

namespace quarvel::python {

namespace {

// One row per exception class: the attribute name on the module, the dotted name given to Python,
// and the docstring.
struct ExceptionSpec {
  const char* attribute;
  const char* qualified_name;
  const char* doc;
};

// In the order the module adds them; QuarvelError is the base of the others.
constexpr std::array<ExceptionSpec, 5> kExceptions = {{
    {"QuarvelError", "quarvel.QuarvelError", docstring("QuarvelError")},
    {"EvalError", "quarvel.EvalError", docstring("EvalError")},
    {"CompileError", "quarvel.CompileError", docstring("CompileError")},
    {"HandlerError", "quarvel.HandlerError", docstring("HandlerError")},
    {"EffectNotFoundError", "quarvel.EffectNotFoundError", docstring("EffectNotFoundError")},
}};

// Created once per process and never released (the module is never unloaded).
std::array<PyObject*, 5> classes{};
// The Frame namedtuple class, created once and reused on each module initialisation, like classes.
PyObject* frame_class = nullptr;

// The report attributes of every QuarvelError, with the class-level value None (so that they are
// present on errors raised by Python code too).
constexpr std::array<const char*, 9> kReportAttributes = {
    "kind", "message", "source", "line", "column", "end_line", "end_column", "source_line", "stack",
};

py::str text(std::string_view chars) {
  // Decoding with "replace" turns invalid UTF-8 in engine text into U+FFFD, so building an error
  // never fails on bad bytes.
  PyObject* object = PyUnicode_DecodeUTF8(chars.data(), static_cast<Py_ssize_t>(chars.size()), "replace");
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(object);
}

py::object optional_text(const std::optional<std::string>& value) {
  return value ? py::object(text(*value)) : py::object(py::none());
}

py::object optional_number(const std::optional<std::uint32_t>& value) {
  return value ? py::object(py::int_(*value)) : py::object(py::none());
}

std::optional<std::string> text_attribute(py::handle object) {
  // Any value other than None is stored as its str(), so a non-string attribute still gives text.
  if (object.is_none()) return std::nullopt;
  return py::str(object).cast<std::string>();
}

std::optional<std::uint32_t> number_attribute(py::handle object) {
  if (object.is_none()) return std::nullopt;
  // Values outside the uint32 range count as absent: line = -1 or 2**32 both give nullopt. A
  // non-integer value makes the cast raise.
  const long long value = object.cast<long long>();
  if (value < 0 || value > 0xFFFFFFFFLL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The report held by an exception's attributes (which Python code may have set or changed).
runtime::ErrorReport report_of(py::handle error) {
  runtime::ErrorReport report;
  // For an error raised by Python code, message keeps the class-level None, so str(error) is used
  // instead. For example, EvalError("boom").format() reports "boom". kind is never read back from
  // the attribute.
  py::object message = error.attr("message");
  report.message = message.is_none() ? py::str(error).cast<std::string>() : py::str(message).cast<std::string>();
  report.source = text_attribute(error.attr("source"));
  report.line = number_attribute(error.attr("line"));
  report.column = number_attribute(error.attr("column"));
  report.end_line = number_attribute(error.attr("end_line"));
  report.end_column = number_attribute(error.attr("end_column"));
  report.source_line = text_attribute(error.attr("source_line"));
  py::object stack = error.attr("stack");
  if (!stack.is_none()) {
    // Each stack entry is indexed as (name, source, line, column), the same layout as Frame; a
    // shorter entry raises IndexError.
    for (py::handle entry : stack) {
      py::sequence frame = py::reinterpret_borrow<py::sequence>(entry);
      report.stack.push_back(runtime::ReportFrame{text_attribute(frame[0]), text_attribute(frame[1]),
                                                  number_attribute(frame[2]), number_attribute(frame[3])});
    }
  }
  return report;
}

void add_report_machinery(py::module_& module) {
  py::handle base(classes[0]);
  // These class-level None defaults let report_of read every attribute without a lookup failure.
  for (const char* name : kReportAttributes) base.attr(name) = py::none();
  // is_method binds format as a method of QuarvelError, so every subclass inherits it.
  py::cpp_function format(
      [](py::handle self) { return text(runtime::format_report(report_of(self))); }, py::name("format"),
      py::is_method(base), py::doc(docstring("QuarvelError.format")));
  base.attr("format") = format;
  // The null check lets a second module initialisation reuse the existing class.
  if (frame_class == nullptr) {
    py::object namedtuple = py::module_::import("collections").attr("namedtuple");
    // Passing module="quarvel" sets Frame.__module__, so the class reports itself as
    // quarvel.Frame.
    py::object frame = namedtuple("Frame", py::make_tuple("name", "source", "line", "column"),
                                  py::arg("module") = "quarvel");
    frame.attr("__doc__") = docstring("Frame");
    frame_class = frame.release().ptr();
  }
  module.add_object("Frame", py::handle(frame_class));
}

}  // namespace

void add_exception_classes(py::module_& module) {
  for (std::size_t i = 0; i < kExceptions.size(); ++i) {
    if (classes[i] == nullptr) {
      // Index 0 derives from Exception and the rest derive from QuarvelError, so except
      // QuarvelError catches all four.
      PyObject* base = i == 0 ? PyExc_Exception : classes[0];
      classes[i] = PyErr_NewExceptionWithDoc(kExceptions[i].qualified_name, kExceptions[i].doc, base, nullptr);
      // Py_FatalError ends the process; module initialisation does not continue without the
      // classes.
      if (classes[i] == nullptr) Py_FatalError("Failed to initialize new exception type.");
    }
    module.add_object(kExceptions[i].attribute, py::handle(classes[i]));
  }
  add_report_machinery(module);
}

void raise_report(PyObject* type, const runtime::ErrorReport& report, PyObject* cause) {
  // The instance is built with the message as its argument, so str(error) is the message. The
  // assignments below then replace the class-level None defaults.
  py::object error = py::reinterpret_borrow<py::object>(type)(text(report.message));
  // An empty kind is stored as None.
  error.attr("kind") = report.kind.empty() ? py::object(py::none()) : py::object(text(report.kind));
  error.attr("message") = text(report.message);
  error.attr("source") = optional_text(report.source);
  error.attr("line") = optional_number(report.line);
  error.attr("column") = optional_number(report.column);
  error.attr("end_line") = optional_number(report.end_line);
  error.attr("end_column") = optional_number(report.end_column);
  error.attr("source_line") = optional_text(report.source_line);
  // A deep stack repeats a few names many times over: each text becomes one shared str.
  std::unordered_map<std::string, py::object> texts;
  // try_emplace inserts an empty entry only the first time, and fresh marks that a decode is
  // needed. For example, 1000 frames named "loop" share one str object.
  const auto shared_text = [&](const std::optional<std::string>& value) -> py::object {
    if (!value) return py::none();
    auto [entry, fresh] = texts.try_emplace(*value);
    if (fresh) entry->second = text(*value);
    return entry->second;
  };
  py::list stack;
  py::handle frame_type(frame_class);
  for (const runtime::ReportFrame& frame : report.stack)
    stack.append(frame_type(shared_text(frame.name), shared_text(frame.source), optional_number(frame.line),
                            optional_number(frame.column)));
  error.attr("stack") = stack;
  // Interpreters that show exception notes print the report's lines under the message.
  if (py::hasattr(error, "add_note"))
    for (const std::string& line : runtime::report_details(report)) error.attr("add_note")(text(line));
  if (cause != nullptr) {
    // PyException_SetCause steals a reference, so one is added first; it also sets
    // __suppress_context__.
    Py_INCREF(cause);
    PyException_SetCause(error.ptr(), cause);
  }
  // The instance becomes the current Python error and is carried out as error_already_set.
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

PyObject* exception_class(ExceptionClass which) { return classes[static_cast<std::size_t>(which)]; }

void raise(PyObject* type, std::string_view text) {
  // If decoding fails, the decode error stays set, and that error is what gets thrown.
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (message != nullptr) {
    PyErr_SetObject(type, message);
    Py_DECREF(message);
  }
  throw py::error_already_set();
}

void raise_error(const embed::Error& error) {
  using Kind = embed::Error::Kind;
  PyObject* type = nullptr;
  switch (error.kind()) {
    case Kind::Quarvel:
      // Runtime evaluation errors map to EvalError, and every other evaluation kind maps to
      // CompileError.
      type = error.eval_error()->kind() == runtime::EvalError::Kind::Runtime ? exception_class(ExceptionClass::Eval)
                                              : exception_class(ExceptionClass::Compile);
      break;
    case Kind::Edn:
      type = exception_class(ExceptionClass::Compile);
      break;
    case Kind::Handler:
      type = exception_class(ExceptionClass::Handler);
      break;
    case Kind::EffectNotFound:
      type = exception_class(ExceptionClass::EffectNotFound);
      break;
    case Kind::Stopped:
      // Not a QuarvelError: no language handler saw it, and it carries no report.
      raise(PyExc_ValueError, error.display());
  }
  // A PythonCause exists only when the error came from a Python callback through
  // take_current_exception; that exception becomes __cause__.
  const auto* cause = dynamic_cast<const PythonCause*>(error.cause().get());
  raise_report(type, error.report(), cause != nullptr ? cause->exception.ptr() : nullptr);
}

CurrentException take_current_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // PyErr_Fetch clears the error indicator. Normalizing makes value an exception instance, and the
  // traceback is attached so the kept cause still carries it.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
  CurrentException current;
  std::string& text = current.description;
  // The description starts with the type's __name__, such as "ValueError"; if the lookup fails, it
  // stays empty.
  if (PyObject* name = type != nullptr ? PyObject_GetAttrString(type, "__name__") : nullptr) {
    if (const char* chars = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr) text = chars;
    Py_DECREF(name);
  }
  // Clears any error left by the name lookup, so PyObject_Str runs with no exception pending.
  PyErr_Clear();
  PyObject* message = value != nullptr ? PyObject_Str(value) : nullptr;
  const char* chars = message != nullptr ? PyUnicode_AsUTF8(message) : nullptr;
  if (chars != nullptr) {
    text += ": ";
    text += chars;
  } else {
    text += ": <exception str() failed>";
  }
  Py_XDECREF(message);
  PyErr_Clear();
  // Only exception instances are kept as the cause. The borrow adds a reference before value's own
  // reference is dropped below.
  if (value != nullptr && PyExceptionInstance_Check(value)) {
    auto cause = std::make_shared<PythonCause>();
    cause->exception = py::reinterpret_borrow<py::object>(value);
    current.cause = std::move(cause);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return current;
}

// Runs the same capture but keeps only the text, dropping any cause.
std::string describe_current_exception() { return take_current_exception().description; }

}  // namespace quarvel::python
