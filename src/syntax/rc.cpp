// Deferred deletion of reference-counted syntax nodes: a node's children released during its
// destructor are queued and deleted afterwards, one at a time, so the C++ stack stays flat.
#include "syntax/rc.h"

#include <vector>

namespace quarvel::syntax {

namespace {

struct DropQueue {
  bool draining = false;
  std::vector<RcObject*> pending;
};

thread_local DropQueue drop_queue;

}  // namespace

void drop_rc_object(RcObject* object) noexcept {
  DropQueue& queue = drop_queue;
  if (queue.draining) {
    queue.pending.push_back(object);
    return;
  }
  queue.draining = true;
  delete object;
  while (!queue.pending.empty()) {
    RcObject* next = queue.pending.back();
    queue.pending.pop_back();
    delete next;
  }
  queue.draining = false;
}

}  // namespace quarvel::syntax
