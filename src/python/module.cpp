// The Python module `quarvel`: classes, conversions and exceptions exposed to Python.
#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(quarvel, m) {
  m.doc() = "Quarvel: an embeddable Lisp with algebraic effects, optics and persistent data.";
}
