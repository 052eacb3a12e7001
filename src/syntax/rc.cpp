// Deferred deletion of reference-counted syntax nodes: a node's children released during its
// destructor are queued and deleted afterwards, one at a time, so the C++ stack stays flat.
#include "syntax/rc.h"

#include <vector>

namespace quarvel::syntax {

namespace {

// The queue of the deletion running on this thread, if any. A plain pointer keeps the
// thread-local trivially destructible, so values dropped during static destruction still work.
thread_local std::vector<RcObject*>* active_queue = nullptr;

}  // namespace

void drop_rc_object(RcObject* object) noexcept {
  if (active_queue != nullptr) {
    active_queue->push_back(object);
    return;
  }
  std::vector<RcObject*> queue;
  active_queue = &queue;
  delete object;
  while (!queue.empty()) {
    RcObject* next = queue.back();
    queue.pop_back();
    delete next;
  }
  active_queue = nullptr;
}

}  // namespace quarvel::syntax
