// The Python module `quarvel`: its classes, function and exceptions, added in a fixed order.
#include "python/docstrings.h"
#include "python/py_support.h"

PYBIND11_MODULE(quarvel, module) {
  namespace python = quarvel::python;
  // Docstrings are exactly the texts given here, without generated signature lines.
  pybind11::options options;
  options.disable_function_signatures();
  module.doc() = python::docstring("");
  python::add_engine_class(module);
  python::add_keyword_class(module);
  python::add_journal_class(module);
  python::add_parse_edn(module);
  python::add_exception_classes(module);
  // The module is quarvel.quarvel inside the package quarvel, which re-exports its names: its
  // classes and functions say they belong to quarvel.
  const pybind11::object own_name = module.attr("__name__");
  for (auto item : module.attr("__dict__").cast<pybind11::dict>()) {
    pybind11::object value = pybind11::reinterpret_borrow<pybind11::object>(item.second);
    if (pybind11::hasattr(value, "__module__") && own_name.equal(value.attr("__module__")))
      value.attr("__module__") = pybind11::str("quarvel");
  }
}
