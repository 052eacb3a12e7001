// The Python module `quarvel`: its classes, function and exceptions, added in a fixed order.
#include "python/py_support.h"

PYBIND11_MODULE(quarvel, module) {
  namespace python = quarvel::python;
  // Docstrings are exactly the texts given here, without generated signature lines.
  pybind11::options options;
  options.disable_function_signatures();
  module.doc() = "";
  python::add_engine_class(module);
  python::add_keyword_class(module);
  python::add_journal_class(module);
  python::add_parse_edn(module);
  python::add_exception_classes(module);
}
