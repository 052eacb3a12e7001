// The module function parse_edn.
#include "embed/edn.h"
#include "python/docstrings.h"
#include "python/py_support.h"

namespace quarvel::python {

void add_parse_edn(py::module_& module) {
  module.def(
      "parse_edn",
      [](py::str src) {
        // The parse result is checked before it is dereferenced. An EDN error raises through
        // raise_error, which maps it to CompileError.
        auto value = embed::parse_edn(utf8(src));
        if (!value) raise_error(value.error());
        return to_python(*value);
      },
      py::arg("src"), docstring("parse_edn"));
}

}  // namespace quarvel::python
