// The Python class Keyword: an immutable name, equal to and hashed like other keywords only.
#include <string>

#include "persist/siphash.h"
#include "python/docstrings.h"
#include "python/py_support.h"

namespace quarvel::python {

namespace {

// SipHash-1-3 with zero keys over the name and a 0xFF terminator, cut to Python's hash width.
Py_hash_t keyword_hash(const Keyword& keyword) {
  // The 0xFF byte is appended after the name, so the hash covers the whole name plus one fixed end
  // marker.
  std::string bytes = keyword.name;
  bytes += '\xFF';
  const auto hash = static_cast<Py_hash_t>(persist::siphash13(bytes.data(), bytes.size()));
  // CPython treats a hash of -1 as an error signal, so a SipHash result of -1 is reported as -2;
  // only those two keywords' hashes can collide this way.
  return hash == -1 ? -2 : hash;
}

// Returning NotImplemented lets Python try the other operand's method; if neither handles it, ==
// falls back to identity and gives False, so Keyword("a") == "a" is False.
py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

}  // namespace

// Subclassing is refused before any method is defined, so the class is never usable as a base,
// even on PyPy.
void add_keyword_class(py::module_& module) {
  py::class_<Keyword> cls(module, "Keyword", docstring("Keyword"), py::is_final());
  refuse_subclasses(cls, "quarvel.Keyword");
  // The name is converted with utf8, so a str holding a lone surrogate raises here and no Keyword
  // is made.
  cls.def(py::init([](py::str name) { return Keyword{utf8(name)}; }), py::arg("name"), docstring("Keyword.__init__"))
      .def_property_readonly("name", [](const Keyword& self) { return self.name; }, docstring("Keyword.name"))
      .def("__str__", [](const Keyword& self) { return self.name; }, docstring("Keyword.__str__"))
      .def(
          "__repr__", [](const Keyword& self) { return "Keyword(\"" + self.name + "\")"; },
          docstring("Keyword.__repr__"))
      .def("__eq__",
           [](const Keyword& self, py::handle other) -> py::object {
             // Comparison against anything that is not a Keyword is left to Python rather than
             // converted, so keywords equal only keywords.
             if (!py::isinstance<Keyword>(other)) return not_implemented();
             return py::bool_(self.name == other.cast<const Keyword&>().name);
           },
           docstring("Keyword.__eq__"))
      .def("__ne__",
           [](const Keyword& self, py::handle other) -> py::object {
             if (!py::isinstance<Keyword>(other)) return not_implemented();
             // Defined explicitly so != mirrors == and also returns NotImplemented for
             // non-Keywords.
             return py::bool_(self.name != other.cast<const Keyword&>().name);
           },
           docstring("Keyword.__ne__"))
      .def("__hash__", [](const Keyword& self) { return keyword_hash(self); }, docstring("Keyword.__hash__"));
}

}  // namespace quarvel::python
