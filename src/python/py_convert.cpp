// Conversions between Python objects and host values.
#include "python/py_support.h"

#include "syntax/regex_compile.h"

namespace quarvel::python {

namespace {

using embed::Value;

// Throws the Python error that is already set, so pybind11 carries it to the caller as a C++
// exception.
[[noreturn]] void throw_python_error() { throw py::error_already_set(); }

// Counts one level of nesting against the interpreter's recursion limit, so that deep or cyclic
// data ends in RecursionError instead of exhausting the C stack.
class NestingGuard {
 public:
  NestingGuard() {
    // Py_EnterRecursiveCall returns nonzero with RecursionError set once the depth passes the
    // limit. Throwing from the constructor means the destructor never runs, so every enter is
    // matched by exactly one leave.
    if (Py_EnterRecursiveCall(" while converting a nested value") != 0) throw_python_error();
  }
  ~NestingGuard() { Py_LeaveRecursiveCall(); }
  // A copy would run Py_LeaveRecursiveCall a second time for a single enter, so copying and
  // assignment are removed.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// Wraps C API calls that return a new reference, or nullptr with an exception set; nullptr becomes
// a thrown error.
PyObject* check(PyObject* result) {
  if (result == nullptr) throw_python_error();
  return result;
}

std::int64_t to_int64(PyObject* object) {
  // PyLong_AsLongLong returns -1 both for a real -1 and on failure, so PyErr_Occurred decides
  // which it was. For example, 2**63 raises OverflowError instead of wrapping to a negative
  // number.
  const long long value = PyLong_AsLongLong(object);
  if (value == -1 && PyErr_Occurred()) throw_python_error();
  return static_cast<std::int64_t>(value);
}

// The class Fraction of the module fractions, or nothing when it cannot be found.
py::object fraction_class() {
  PyObject* module = PyImport_ImportModule("fractions");
  // A failed import is cleared and not raised: without fractions, no value is treated as a
  // Fraction.
  if (module == nullptr) {
    PyErr_Clear();
    return py::object();
  }
  PyObject* fraction = PyObject_GetAttrString(module, "Fraction");
  Py_DECREF(module);
  // When the attribute is missing, fraction is null, and the stolen empty object tests false in
  // to_host_at.
  if (fraction == nullptr) PyErr_Clear();
  return py::reinterpret_steal<py::object>(fraction);
}

// Declared ahead because the container helpers and to_host_at call each other recursively.
Value to_host_at(py::handle object);

// Elements of a list or tuple, taken from a snapshot (element conversion may run Python code).
embed::ValueVector sequence_items(py::handle sequence) {
  // A list is copied into a tuple, so the loop sees a fixed size and fixed items even if
  // converting an item mutates the list. A tuple cannot change, so it is only borrowed. The caller
  // must pass a list or a tuple, because the PyTuple macros below do no type check.
  auto items = PyList_Check(sequence.ptr())
                   ? py::reinterpret_steal<py::object>(check(PyList_AsTuple(sequence.ptr())))
                   : py::reinterpret_borrow<py::object>(sequence);
  embed::ValueVector::Builder builder;
  const Py_ssize_t size = PyTuple_GET_SIZE(items.ptr());
  // PyTuple_GET_ITEM returns a borrowed reference, which the snapshot tuple keeps alive for the
  // whole loop.
  for (Py_ssize_t i = 0; i < size; ++i) builder.push_back(to_host_at(PyTuple_GET_ITEM(items.ptr(), i)));
  return builder.build();
}

Value set_value(py::handle set) {
  // PySequence_List copies the elements, so the loop never iterates the live set.
  auto items = py::reinterpret_steal<py::object>(check(PySequence_List(set.ptr())));
  embed::ValueSet result;
  const Py_ssize_t size = PyList_GET_SIZE(items.ptr());
  // insert returns the updated set, which is assigned back each time round the loop.
  for (Py_ssize_t i = 0; i < size; ++i) result = result.insert(to_host_at(PyList_GET_ITEM(items.ptr(), i)));
  return Value::set(std::move(result));
}

Value to_host_at(py::handle handle) {
  PyObject* object = handle.ptr();
  if (object == Py_None) return Value::nil();
  // bool is tested by exact type before PyLong_Check, because bool subclasses int; otherwise True
  // would become the integer 1.
  if (Py_IS_TYPE(object, &PyBool_Type)) return Value::boolean(object == Py_True);
  if (PyLong_Check(object)) return Value::integer(to_int64(object));
  if (PyFloat_Check(object)) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw_python_error();
    return Value::floating(value);
  }
  // Subclasses of str are accepted too. A str holding lone surrogates cannot be encoded to UTF-8,
  // and utf8 then raises.
  if (PyUnicode_Check(object)) return Value::string(utf8(handle));
  if (py::isinstance<Keyword>(handle)) return Value::keyword(handle.cast<const Keyword&>().name);
  if (PyList_Check(object) || PyTuple_Check(object)) {
    // The guard is scoped to this branch and released when the conversion returns or throws.
    NestingGuard nesting;
    return Value::vector(sequence_items(handle));
  }
  if (PyDict_Check(object)) {
    NestingGuard nesting;
    // A snapshot of the pairs: converting a key or value may run Python code that changes the dict.
    auto items = py::reinterpret_steal<py::object>(check(PyDict_Items(object)));
    embed::ValueMap map;
    const Py_ssize_t size = PyList_GET_SIZE(items.ptr());
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* pair = PyList_GET_ITEM(items.ptr(), i);
      Value key = to_host_at(PyTuple_GET_ITEM(pair, 0));
      Value value = to_host_at(PyTuple_GET_ITEM(pair, 1));
      map = map.insert(std::move(key), std::move(value));
    }
    return Value::map(std::move(map));
  }
  if (PyAnySet_Check(object)) {
    NestingGuard nesting;
    return set_value(handle);
  }
  // Reached only by objects that matched none of the types above. fractions is looked up again on
  // each such call.
  if (py::object fraction = fraction_class()) {
    const int is_fraction = PyObject_IsInstance(object, fraction.ptr());
    if (is_fraction < 0) throw_python_error();
    if (is_fraction == 1) {
      // Fraction(3, 4) gives numer 3 and denom 4. A numerator or denominator outside 64 bits
      // raises OverflowError through to_int64.
      auto numerator = py::reinterpret_steal<py::object>(check(PyObject_GetAttrString(object, "numerator")));
      const std::int64_t numer = to_int64(numerator.ptr());
      auto denominator = py::reinterpret_steal<py::object>(check(PyObject_GetAttrString(object, "denominator")));
      const std::int64_t denom = to_int64(denominator.ptr());
      return Value::ratio(numer, denom);
    }
  }
  // Every other object becomes its str(); for example, Decimal('1.5') becomes the string "1.5".
  auto text = py::reinterpret_steal<py::object>(check(PyObject_Str(object)));
  return Value::string(utf8(text));
}

py::object python_list(const embed::ValueVector& items) {
  // PyList_New leaves each slot empty until it is filled. PyList_SET_ITEM steals the reference
  // released from to_python.
  auto list = py::reinterpret_steal<py::object>(check(PyList_New(static_cast<Py_ssize_t>(items.size()))));
  Py_ssize_t i = 0;
  for (const Value& item : items) PyList_SET_ITEM(list.ptr(), i++, to_python(item).release().ptr());
  return list;
}

// Imports the module on every call and calls the function with one positional argument, or two
// when second is a non-null handle.
py::object call_module_function(const char* module_name, const char* function, py::handle first,
                                py::handle second = py::handle()) {
  auto module = py::reinterpret_steal<py::object>(check(PyImport_ImportModule(module_name)));
  auto callable = py::reinterpret_steal<py::object>(check(PyObject_GetAttrString(module.ptr(), function)));
  PyObject* result = second ? PyObject_CallFunctionObjArgs(callable.ptr(), first.ptr(), second.ptr(), nullptr)
                            : PyObject_CallFunctionObjArgs(callable.ptr(), first.ptr(), nullptr);
  return py::reinterpret_steal<py::object>(check(result));
}

py::object python_text(std::string_view text) {
  // Passing nullptr for errors makes the decode strict, so invalid UTF-8 raises
  // UnicodeDecodeError.
  return py::reinterpret_steal<py::object>(
      check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr)));
}

}  // namespace

std::string utf8(py::handle text) {
  Py_ssize_t size = 0;
  // The returned buffer belongs to the str object, so it is copied out. The size excludes the
  // terminator and keeps any embedded NUL bytes.
  const char* chars = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (chars == nullptr) throw_python_error();
  return std::string(chars, static_cast<std::size_t>(size));
}

Value to_host(py::handle object) { return to_host_at(object); }

py::object to_python(const Value& value) {
  using embed::ValueKind;
  switch (value.kind()) {
    case ValueKind::Nil:
      return py::none();
    case ValueKind::Bool:
      return py::bool_(value.bool_value());
    case ValueKind::Int:
      // Any int64 fits in a Python int, so no range check is needed here.
      return py::reinterpret_steal<py::object>(check(PyLong_FromLongLong(value.int_value())));
    case ValueKind::Float:
      return py::reinterpret_steal<py::object>(check(PyFloat_FromDouble(value.float_value())));
    case ValueKind::Ratio: {
      auto numer = py::reinterpret_steal<py::object>(check(PyLong_FromLongLong(value.ratio_value().numer)));
      auto denom = py::reinterpret_steal<py::object>(check(PyLong_FromLongLong(value.ratio_value().denom)));
      // A ratio 3/4 becomes Fraction(3, 4). Fraction itself raises ZeroDivisionError when denom is
      // 0.
      return call_module_function("fractions", "Fraction", numer, denom);
    }
    case ValueKind::Opaque:
      // The host conversion stopped at its depth bound: the value is deeper than a host can take.
      if (value.text() == embed::kTooDeepText) {
        PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while converting a Quarvel value");
        throw_python_error();
      }
      // Any other opaque value becomes its text.
      return python_text(value.text());
    case ValueKind::String:
    case ValueKind::Symbol:
      return python_text(value.text());
    case ValueKind::Keyword:
      return py::cast(Keyword{std::string(value.text())});
    case ValueKind::List:
    // Both List and Vector become a Python list, and to_host turns a list back into a Vector, so a
    // round trip does not keep the kind.
    case ValueKind::Vector: {
      NestingGuard nesting;
      return python_list(value.items());
    }
    case ValueKind::Map: {
      NestingGuard nesting;
      auto dict = py::reinterpret_steal<py::object>(check(PyDict_New()));
      // Entries whose keys convert to equal Python keys overwrite one another, so the dict can end
      // up smaller than the map. A key that converts to a list or dict is unhashable, and
      // PyDict_SetItem then raises TypeError.
      for (const auto& [key, entry] : value.entries()) {
        py::object k = to_python(key);
        py::object v = to_python(entry);
        if (PyDict_SetItem(dict.ptr(), k.ptr(), v.ptr()) < 0) throw_python_error();
      }
      return dict;
    }
    case ValueKind::Set: {
      NestingGuard nesting;
      // The elements are collected into a list and then frozen, so the result is hashable and can
      // itself be a dict key or a set element. An element that converts to a list still raises
      // TypeError in PyFrozenSet_New.
      auto items = py::reinterpret_steal<py::object>(check(PyList_New(0)));
      for (const Value& element : value.elements())
        if (PyList_Append(items.ptr(), to_python(element).ptr()) < 0) throw_python_error();
      return py::reinterpret_steal<py::object>(check(PyFrozenSet_New(items.ptr())));
    }
    case ValueKind::Regex:
      // The pattern is first rewritten by portable_regex_text, and re.compile may still raise
      // re.error on the result.
      return call_module_function("re", "compile", python_text(syntax::portable_regex_text(value.pattern())));
  }
  // Reached only for a kind that none of the cases above lists.
  return py::none();
}

}  // namespace quarvel::python
