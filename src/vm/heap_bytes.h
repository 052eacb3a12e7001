// How many bytes heap objects hold, for pacing the collector and for the heap's statistics: each
// occupied slot, string text, the nodes of persistent vectors, maps and sets, and the arrays of
// closures, continuations, optics, effects and variants, at their allocation sizes (the memory
// allocator's own overhead is not counted). Nodes that several collections share are counted once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/heap_object.h"

namespace quarvel::vm {

// Addresses met during one walk over the heap (open addressing; its memory is reused).
class AddressSet {
 public:
  // True when the address was not in the set yet.
  bool insert(const void* address);
  void clear();

 private:
  void grow();
  std::vector<std::uintptr_t> slots_;  // 0: empty
  std::size_t size_ = 0;
};

// Bytes a new object brings into the heap besides its slot: its own arrays and text, and the
// nodes of its persistent collection that nothing else holds (a new version of a collection
// shares the rest with the old one).
std::uint64_t new_object_bytes(const HeapObject& obj);

// One step of marking: pushes every key the object refers to onto `keys` and adds to `bytes`
// what it holds besides its slot, scanning a node shared with other holders only the first time
// `seen` meets it. The keys of a shared leaf include elements only other versions can see (they
// are held by the leaf all the same).
void scan_object(const HeapObject& obj, std::vector<HeapKey>& keys, AddressSet& seen, std::uint64_t& bytes);

}  // namespace quarvel::vm
