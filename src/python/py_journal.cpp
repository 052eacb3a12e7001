// Registration of the Python class AgentJournal (it has no methods of its own).
#include "python/py_journal.h"

namespace quarvel::python {

void add_journal_class(py::module_& module) {
  py::class_<PyAgentJournal>(module, "AgentJournal", "AgentJournal()\n--\n\n", py::is_final()).def(py::init<>());
}

}  // namespace quarvel::python
