// Registration of the Python class AgentJournal (it has no methods of its own).
#include "python/docstrings.h"
#include "python/py_journal.h"

namespace quarvel::python {

void add_journal_class(py::module_& module) {
  py::class_<PyAgentJournal> cls(module, "AgentJournal", docstring("AgentJournal"), py::is_final());
  cls.def(py::init<>(), docstring("AgentJournal.__init__"));
  refuse_subclasses(cls, "quarvel.AgentJournal");
}

}  // namespace quarvel::python
