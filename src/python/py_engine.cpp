// The Python class Engine and the Python side of the handler and host-function protocols.
#include <memory>
#include <utility>

#include "embed/engine.h"
#include "python/docstrings.h"
#include "python/py_journal.h"
#include "python/py_support.h"

namespace quarvel::python {

namespace {

// Holds an embed::Engine together with a thread binding and a borrow flag. Each Python method
// first calls exclusive_entry and then keeps a BorrowFlag guard alive for the rest of the call.
class PyEngine {
 public:
  explicit PyEngine(embed::Engine engine) : engine_(std::move(engine)) {}

  // Every method but effect_id takes the engine exclusively.
  embed::Engine& exclusive_entry() {
    // The thread check runs before the engine is handed to any caller.
    thread_.check_thread();
    return engine_;
  }

  // These are public so the free functions and lambdas in this file can take the borrow guards
  // themselves.
  ThreadBound thread_{"quarvel.Engine"};
  BorrowFlag borrow_;

 private:
  embed::Engine engine_;
};

template <class T>
T unwrap(Result<T, embed::Error> result) {
  if (!result) raise_error(result.error());
  return std::move(result).value();
}

std::unique_ptr<PyEngine> engine_with_defaults() {
  // Installing the default handlers can fail; that failure surfaces as a Python exception from
  // Engine() or with_defaults().
  return std::make_unique<PyEngine>(unwrap(embed::Engine::with_default_handlers()));
}

py::list python_arguments(const std::vector<embed::Value>& args) {
  py::list list(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) list[i] = to_python(args[i]);
  return list;
}

// Any failure on the Python side becomes a handler error with the exception's type and text.
template <class F>
auto guard_callback(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (py::error_already_set& error) {
    error.restore();
    CurrentException current = take_current_exception();
    return fail(embed::Error::handler(std::move(current.description)).with_cause(std::move(current.cause)));
  } catch (const std::exception& error) {
    return fail(embed::Error::handler(error.what()));
  }
}

embed::HostHandler python_handler(py::object handler) {
  // The handler is called as handler(op_name, list_of_args) and must return something indexable by
  // 0 and 1. For example, ("resume", 42) resumes with 42 and ("abort", None) aborts with nil. Too
  // short a result raises IndexError, and a non-str action raises TypeError. Both are caught by
  // guard_callback and become handler errors.
  return [handler = std::move(handler)](std::string_view op_name,
                                        std::vector<embed::Value> args) -> Result<embed::HandlerResult, embed::Error> {
    return guard_callback([&]() -> Result<embed::HandlerResult, embed::Error> {
      py::list arguments = python_arguments(args);
      py::object result = handler(py::str(op_name.data(), op_name.size()), arguments);
      py::object action = result[py::int_(0)];
      if (!PyUnicode_Check(action.ptr()))
        raise(PyExc_TypeError, std::string("handler action must be a str, not ") + Py_TYPE(action.ptr())->tp_name);
      // The value is converted before the action name is compared, so the conversion runs even
      // when the action turns out to be unknown.
      embed::Value value = to_host(result[py::int_(1)]);
      const std::string name = utf8(action);
      if (name == "resume") return embed::HandlerResult::resume(std::move(value));
      if (name == "abort") return embed::HandlerResult::abort(std::move(value));
      return fail(embed::Error::handler("expected 'resume' or 'abort', got '" + name + "'"));
    });
  };
}

embed::HostFunction python_function(py::object function) {
  // Host functions get their arguments as separate positional arguments, while handlers get one
  // list. The return value goes through to_host, so an object of no known kind becomes its str().
  return [function = std::move(function)](std::vector<embed::Value> args) -> Result<embed::Value, embed::Error> {
    return guard_callback([&]() -> Result<embed::Value, embed::Error> {
      py::tuple arguments(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) arguments[i] = to_python(args[i]);
      PyObject* result = PyObject_Call(function.ptr(), arguments.ptr(), nullptr);
      if (result == nullptr) throw py::error_already_set();
      return to_host(py::reinterpret_steal<py::object>(result));
    });
  };
}

py::object eval_with_source(PyEngine& self, py::str src, py::str source_name) {
  // The thread check comes first. The exclusive borrow then lasts until return, covering the whole
  // evaluation and any Python callbacks it runs.
  embed::Engine& engine = self.exclusive_entry();
  BorrowFlag::Exclusive borrow(self.borrow_);
  // source_name labels the code in error reports; eval passes "<eval>".
  return to_python(unwrap(engine.eval_with_source(utf8(src), utf8(source_name))));
}

py::str eval_repr(PyEngine& self, py::str src, py::str source_name) {
  embed::Engine& engine = self.exclusive_entry();
  BorrowFlag::Exclusive borrow(self.borrow_);
  return py::str(unwrap(engine.eval_printed(utf8(src), utf8(source_name))));
}

py::list eval_agent(PyEngine& self, py::str src, PyAgentJournal& journal) {
  embed::Engine& engine = self.exclusive_entry();
  BorrowFlag::Exclusive borrow(self.borrow_);
  // The journal gets the same thread check and exclusive borrow as the engine, and both are held
  // for the whole evaluation.
  runtime::AgentJournal& history = journal.exclusive_entry();
  BorrowFlag::Exclusive journal_borrow(journal.borrow_);
  const std::vector<embed::AgentResult> results = unwrap(engine.eval_agent(utf8(src), history));
  py::list out;
  // Each result becomes a dict with the keys "value" and "lineage_message", where lineage_message
  // is None when the result has none.
  for (const embed::AgentResult& result : results) {
    py::dict entry;
    entry["value"] = to_python(result.value);
    entry["lineage_message"] = result.lineage_message ? py::object(py::str(*result.lineage_message)) : py::none();
    out.append(entry);
  }
  return out;
}

py::str eval_text(PyEngine& self, py::str src, PyAgentJournal& journal) {
  embed::Engine& engine = self.exclusive_entry();
  BorrowFlag::Exclusive borrow(self.borrow_);
  runtime::AgentJournal& history = journal.exclusive_entry();
  BorrowFlag::Exclusive journal_borrow(journal.borrow_);
  return py::str(unwrap(engine.eval_agent_text(utf8(src), history)));
}

}  // namespace

void add_engine_class(py::module_& module) {
  // is_final together with refuse_subclasses keeps Python code from deriving from Engine.
  py::class_<PyEngine> cls(module, "Engine", docstring("Engine"), py::is_final());
  refuse_subclasses(cls, "quarvel.Engine");
  cls.def(py::init(&engine_with_defaults), docstring("Engine.__init__"))
      .def_static(
          "bare", [] { return std::make_unique<PyEngine>(embed::Engine::bare()); }, docstring("Engine.bare"))
      .def_static("with_defaults", &engine_with_defaults, docstring("Engine.with_defaults"))
      .def(
          "eval", [](PyEngine& self, py::str src) { return eval_with_source(self, src, py::str("<eval>")); },
          py::arg("src"), docstring("Engine.eval"))
      .def("eval_with_source", &eval_with_source, py::arg("src"), py::arg("source_name"),
           docstring("Engine.eval_with_source"))
      .def(
          "define",
          [](PyEngine& self, py::str name, py::object val) {
            embed::Engine& engine = self.exclusive_entry();
            BorrowFlag::Exclusive borrow(self.borrow_);
            // The name is converted before val, and to_host(val) may run Python code such as
            // str().
            const std::string text = utf8(name);
            engine.define(text, to_host(val));
          },
          py::arg("name"), py::arg("val"), docstring("Engine.define"))
      .def(
          "define_fn",
          [](PyEngine& self, py::str name, py::object func) {
            embed::Engine& engine = self.exclusive_entry();
            BorrowFlag::Exclusive borrow(self.borrow_);
            engine.define_fn(utf8(name), python_function(std::move(func)));
          },
          py::arg("name"), py::arg("func"), docstring("Engine.define_fn"))
      .def(
          "register_handler",
          [](PyEngine& self, py::str effect, py::object handler) {
            embed::Engine& engine = self.exclusive_entry();
            BorrowFlag::Exclusive borrow(self.borrow_);
            // Registration returns a Result, and its error is raised as the mapped Python
            // exception.
            unwrap(engine.register_handler(utf8(effect), python_handler(std::move(handler))));
          },
          py::arg("effect"), py::arg("handler"), docstring("Engine.register_handler"))
      .def(
          "effect_id",
          [](PyEngine& self, py::str name) -> py::object {
            embed::Engine& engine = self.exclusive_entry();
            BorrowFlag::Shared borrow(self.borrow_);
            // The id is unsigned and converted with PyLong_FromUnsignedLongLong; None means the
            // engine has no id for that name.
            const auto id = engine.effect_id(utf8(name));
            if (!id) return py::none();
            return py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(*id));
          },
          py::arg("name"), docstring("Engine.effect_id"))
      .def("eval_repr", &eval_repr, py::arg("src"), py::arg("source_name") = py::str("<eval>"),
           docstring("Engine.eval_repr"))
      .def("eval_agent", &eval_agent, py::arg("src"), py::arg("journal"), docstring("Engine.eval_agent"))
      .def("eval_text", &eval_text, py::arg("src"), py::arg("journal"), docstring("Engine.eval_text"));
}

}  // namespace quarvel::python
