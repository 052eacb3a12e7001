// The Python class AgentJournal: one caller-owned agent history, bound to its creating thread.
#pragma once

#include "python/py_support.h"
#include "runtime/agent_journal.h"

namespace quarvel::python {

class PyAgentJournal {
 public:
  // The journal, once the caller's thread is checked; take borrow_ exclusively for the call.
  runtime::AgentJournal& exclusive_entry() {
    thread_.check_thread();
    return journal_;
  }

  ThreadBound thread_{"quarvel.AgentJournal"};
  BorrowFlag borrow_;

 private:
  runtime::AgentJournal journal_;
};

}  // namespace quarvel::python
