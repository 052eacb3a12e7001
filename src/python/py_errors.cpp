// The module's exception classes and the mapping from engine errors to Python exceptions.
#include <array>

#include "python/docstrings.h"
#include "python/py_support.h"

namespace quarvel::python {

namespace {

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

}  // namespace

void add_exception_classes(py::module_& module) {
  for (std::size_t i = 0; i < kExceptions.size(); ++i) {
    if (classes[i] == nullptr) {
      PyObject* base = i == 0 ? PyExc_Exception : classes[0];
      classes[i] = PyErr_NewExceptionWithDoc(kExceptions[i].qualified_name, kExceptions[i].doc, base, nullptr);
      if (classes[i] == nullptr) Py_FatalError("Failed to initialize new exception type.");
    }
    module.add_object(kExceptions[i].attribute, py::handle(classes[i]));
  }
}

PyObject* exception_class(ExceptionClass which) { return classes[static_cast<std::size_t>(which)]; }

void raise(PyObject* type, std::string_view text) {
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
      type = PyExc_ValueError;
      break;
  }
  raise(type, error.display());
}

std::string describe_current_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text;
  if (PyObject* name = type != nullptr ? PyObject_GetAttrString(type, "__name__") : nullptr) {
    if (const char* chars = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr) text = chars;
    Py_DECREF(name);
  }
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
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

}  // namespace quarvel::python
