// Internals shared by the optic files: optics flattened into paths of steps, copies of the data
// shapes optics look into, the walks over nested data, and the guard that bounds recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "natives/native_support.h"
#include "natives/optics.h"

namespace quarvel::natives::optics {

using vm::CompareOp;
using vm::OpticKind;
using vm::VariantInstance;
using Kind = OpticKind::Kind;

using ValueResult = Result<VMValue, VMError>;
// Updates that look for one focus answer none when there is none (the data stays as it was).
using MaybeValue = std::optional<VMValue>;
using MaybeResult = Result<MaybeValue, VMError>;

struct Step;
using Path = std::vector<Step>;

// One optic of a path with its payload read out of the heap. Paths are flat: a composition is
// spliced into the steps around it, so no step is a Compose.
struct Step {
  Kind kind = Kind::Some;
  // Set when the optic object was unusable (a dead key box, a non-optic in a composition); the
  // error is reported only when the step is reached.
  const char* error = nullptr;
  VMValue key;  // Key, FalsyKey, Compare: the key; Filtered, When: the predicate; Custom: the getter
  VMValue aux;  // Compare: the value compared with; Custom: the setter
  std::int64_t index = 0;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  CompareOp op = CompareOp::Eq;
  bool never_matches = false;  // Filtered on a key box that holds neither a keyword nor a native
  HeapKey inner;               // First: the inner optic object
  // First: the inner optic flattened on first use.
  mutable std::shared_ptr<const Path> inner_path;
};

// ---- Paths (optics_path.cpp). ----

// The steps of an optic argument (keyword, symbol, string, integer, vector, optic object).
// Paths longer than kMaxOpticDepth steps fail (updates recurse once per step).
Result<Path, VMError> path_of_value(VM& vm, VMValue optic);
// The steps of an optic object; one failing step with `error_text` when it is not a live optic.
Result<Path, VMError> path_of_object(const VM& vm, HeapKey optic, const char* error_text);
// The flattened inner optic of a First step (cached in the step).
Result<const Path*, VMError> inner_path(const VM& vm, const Step& step);

// ---- The recursion guard: optic evaluation nested inside itself (composed paths, _first,
// callbacks that run optics) counts against kMaxOpticDepth for the whole thread. ----
class DepthGuard {
 public:
  DepthGuard() { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool exceeded() const { return depth_ > vm::kMaxOpticDepth; }

 private:
  static inline thread_local std::size_t depth_ = 0;
};

VMError optic_too_deep();
VMError data_too_deep();

// ---- Data access. Each answers a copy of the payload, so nothing points into the heap across
// an allocation or a callback. ----
std::optional<SeqData> seq_of(const VM& vm, VMValue v);
std::optional<ValueMap> map_of(const VM& vm, VMValue v);
std::optional<ValueSet> set_of(const VM& vm, VMValue v);
std::optional<VariantInstance> variant_of(const VM& vm, VMValue v);

// The value under `key` in a map, or the field named by a keyword in a variant; nil otherwise.
VMValue lookup_key(const VM& vm, VMValue data, VMValue key);
// A variant's field named by a keyword: its value and position, or none.
std::optional<std::pair<VMValue, std::uint8_t>> variant_field(const VM& vm, const VariantInstance& v, VMValue key);

// An index normalised against a length: negative counts from the end; none when out of range.
std::optional<std::size_t> normalize_index(std::int64_t index, std::size_t length);
// The half-open range of a slice within a length (start may equal end: empty).
std::pair<std::size_t, std::size_t> slice_range(const Step& step, std::size_t length);

bool is_type_error(const VMError& error);
VMError type_error(const char* text);

// Whether a filtering step (Filtered, When, FalsyKey, Compare) keeps the data.
Result<bool, VMError> matches(VM& vm, const Step& step, VMValue data);

// ---- Places known to give no focus (optics_memo.cpp). ----

// Repeated descendant steps (deep deep …, or /**/**/… in a query) reach the same node through
// many chains of foci. Where the rest of the path calls no function (no When, no Custom lens, no
// predicate function), the rest answers the same for the same data, so a search remembers the
// places where it found nothing and does not walk them again: its work stays proportional to the
// foci it finds rather than to the number of chains. Places are (step index, data); heap data is
// told apart by its generational key.
class NoFocusMemo {
 public:
  enum class Known : std::uint8_t { Unknown, NoFocus, TypeError };
  NoFocusMemo(const VM& vm, const Path& path);
  Known lookup(std::size_t from, VMValue data) const;
  // Ignored where the rest of the path from `from` may call a function.
  void note(std::size_t from, VMValue data, Known what);

 private:
  struct Place {
    std::size_t from;
    VMValue data;
    bool operator==(const Place& other) const { return from == other.from && data == other.data; }
  };
  struct PlaceHash {
    std::size_t operator()(const Place& p) const {
      return static_cast<std::size_t>(vm::VMValueHash{}(p.data) ^ vm::mix64(p.from));
    }
  };
  const VM& vm_;
  const Path& path_;
  // Per step index and one past the end, worked out on the first note.
  std::vector<bool> calls_no_function_from_;
  std::unordered_map<Place, Known, PlaceHash> known_;
};

// ---- Reading (optics_read.cpp). ----
ValueResult view_step(VM& vm, const Step& step, VMValue data);
ValueResult view_path(VM& vm, const Path& path, VMValue data);
Result<Unit, VMError> view_all_path(VM& vm, const Path& path, std::size_t from, VMValue data,
                                    std::vector<VMValue>& out);
ValueResult view_first_path(VM& vm, const Path& path, std::size_t from, VMValue data);

// ---- Updating (optics_update.cpp, optics_first.cpp). ----

// What goes in place of a focus: f of it (over) or a fixed value (sett).
struct Update {
  bool is_set = false;
  VMValue value;  // the function of over, the value of sett

  static Update over(VMValue f) { return {false, f}; }
  static Update set(VMValue v) { return {true, v}; }
  ValueResult operator()(VM& vm, VMValue focus) const;
};

// The rules of one optic on its own.
ValueResult update_single(VM& vm, const Step& step, const Update& update, VMValue data);
// The rules of a composition of path[from..]: over_path for over, sett_path for sett.
ValueResult over_path(VM& vm, const Path& path, std::size_t from, const Update& update, VMValue data);
ValueResult sett_path(VM& vm, const Path& path, std::size_t from, VMValue value, VMValue data);
// Only the first focus of path[from..] replaced; none when it has no focus.
MaybeResult first_update_path(VM& vm, const Path& path, std::size_t from, const Update& update, VMValue data);
// A First optic on its own: the data with its inner optic's first focus replaced.
ValueResult first_update(VM& vm, const Step& step, const Update& update, VMValue data);

// ---- Walks over nested data (optics_deep.cpp). ----

// The children of a collection, copied out: sequence elements, map values (with their keys),
// set elements, variant fields.
struct Container {
  enum class Shape : std::uint8_t { Seq, Map, Set, Variant };
  Shape shape = Shape::Seq;
  VMValue self;
  SeqKind seq_kind = SeqKind::Vector;
  ValueVector items;
  ValueVector keys;             // map keys, parallel to items
  std::optional<ValueMap> map;  // the map itself
  std::uint32_t tag = 0;        // variant tag
};
// The container view of a value with at least one child; sets only when asked for.
std::optional<Container> open_container(const VM& vm, VMValue value, bool enter_sets);
// The container rebuilt with its children replaced by `items` (same length); a variant is
// interned. Answers the container itself when no child changed.
VMValue rebuild_container(VM& vm, const Container& c, const ValueVector& items);

// Pre-order walk over a value and everything nested in it, without recursion. rebuild() puts a
// new value in place of the node last returned and rebuilds the containers above it.
class DeepWalk {
 public:
  DeepWalk(VM& vm, VMValue root, bool enter_sets) : vm_(vm), root_(root), enter_sets_(enter_sets) {}
  std::optional<VMValue> next();
  VMValue rebuild(VMValue replacement);

 private:
  struct Level {
    Container container;
    std::size_t pos = 0;
  };
  VM& vm_;
  VMValue root_;
  bool enter_sets_;
  bool started_ = false;
  VMValue current_;
  std::vector<Level> levels_;
};

// What a deep update does at each node: f of it, or the rest of a path (over or sett) where a
// type error leaves the node as it was.
struct DeepAction {
  Update update;
  const Path* path = nullptr;  // null: apply the update itself
  std::size_t rest = 0;
};
// Top-down: the node is replaced first, then the children of the result (sequences, maps,
// variants) get the same, and the result is rebuilt. Bounded by kMaxValueDepth levels.
ValueResult deep_update(VM& vm, VMValue data, const DeepAction& action);

}  // namespace quarvel::natives::optics
