// Shared pieces of the Python module: exception classes, error raising, value conversions,
// the Keyword class and the thread binding and borrow rules of Engine and AgentJournal.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "embed/error.h"
#include "embed/value.h"
#include "runtime/error_report.h"

namespace quarvel::python {

namespace py = pybind11;

// ---- Exceptions (py_errors.cpp). ----

enum class ExceptionClass : std::uint8_t { Quarvel, Eval, Compile, Handler, EffectNotFound };

// Creates the five classes and adds them to the module, in the module's order, then the report
// machinery every QuarvelError shares (its attributes and format()) and the class Frame.
void add_exception_classes(py::module_& module);
PyObject* exception_class(ExceptionClass which);
// Raises `type` (a QuarvelError class) with the report's message as its single argument and the
// report as its attributes (and notes, where the interpreter shows them); `cause` (borrowed, may be
// null) becomes its __cause__. Every QuarvelError the module raises goes through here.
[[noreturn]] void raise_report(PyObject* type, const runtime::ErrorReport& report, PyObject* cause);

// Sets the Python error `type` with `text` as its single argument and throws, so that pybind11
// hands the error to the caller.
[[noreturn]] void raise(PyObject* type, std::string_view text);
// Raises the Python exception an engine error maps to.
[[noreturn]] void raise_error(const embed::Error& error);
// The exception a Python callback raised: the cause of the QuarvelError that reports the failure.
struct PythonCause : vm::HostCause {
  py::object exception;
};
// The Python error currently set, which is cleared: its text "TypeName: message" and the exception
// (with its traceback) as a cause.
struct CurrentException {
  std::string description;
  std::shared_ptr<const PythonCause> cause;
};
CurrentException take_current_exception();
// "TypeName: message" of the Python error currently set, which is cleared.
std::string describe_current_exception();

// ---- Conversions (py_convert.cpp). Both throw py::error_already_set on a Python error. ----

embed::Value to_host(py::handle object);
py::object to_python(const embed::Value& value);

// The UTF-8 text of a str (raises on text that does not encode, such as lone surrogates).
std::string utf8(py::handle text);

// ---- Keyword (py_keyword.cpp). ----

struct Keyword {
  std::string name;
};

void add_keyword_class(py::module_& module);

// ---- Thread binding and borrowing (Engine and AgentJournal). ----

// The owning object may be used only on the thread that created it.
class ThreadBound {
 public:
  explicit ThreadBound(const char* class_name) : owner_(std::this_thread::get_id()), class_name_(class_name) {}

  void check_thread() const {
    if (std::this_thread::get_id() != owner_)
      raise(PyExc_RuntimeError, std::string(class_name_) + " is unsendable, but sent to another thread");
  }

 private:
  std::thread::id owner_;
  const char* class_name_;
};

// Exclusive (-1) or shared (count > 0) use of an object for the length of one call; a conflicting
// use, such as re-entering an engine from one of its own callbacks, is refused.
class BorrowFlag {
 public:
  class Exclusive {
   public:
    explicit Exclusive(BorrowFlag& flag) : flag_(flag) {
      if (flag_.state_ != 0) raise(PyExc_RuntimeError, "Already borrowed");
      flag_.state_ = -1;
    }
    ~Exclusive() { flag_.state_ = 0; }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;

   private:
    BorrowFlag& flag_;
  };

  class Shared {
   public:
    explicit Shared(BorrowFlag& flag) : flag_(flag) {
      if (flag_.state_ < 0) raise(PyExc_RuntimeError, "Already mutably borrowed");
      ++flag_.state_;
    }
    ~Shared() { --flag_.state_; }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

   private:
    BorrowFlag& flag_;
  };

 private:
  int state_ = 0;
};

// ---- Classes and functions (py_engine.cpp, py_journal.cpp, py_edn.cpp). ----

// The classes are final. PyPy ignores that flag on extension classes, so subclass creation is
// refused again when the new class initialises.
template <class Class>
Class& refuse_subclasses(Class& cls, const char* qualified_name) {
  std::string message = std::string("type '") + qualified_name + "' is not an acceptable base type";
  cls.def_static("__init_subclass__", [message](const py::kwargs&) { raise(PyExc_TypeError, message); });
  return cls;
}

void add_engine_class(py::module_& module);
void add_journal_class(py::module_& module);
void add_parse_edn(py::module_& module);

}  // namespace quarvel::python
