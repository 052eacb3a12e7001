// Rc<T>: a shared, immutable, single-threaded reference-counted pointer for syntax payloads.
// The last release of a node defers its deletion to a per-thread queue while another node is
// being deleted, so dropping an arbitrarily deep tree never recurses more than one level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quarvel::syntax {

struct RcObject {
  RcObject() = default;
  RcObject(const RcObject&) = delete;
  RcObject& operator=(const RcObject&) = delete;
  virtual ~RcObject() = default;

  std::size_t refs = 1;
};

// Deletes `object` now, or queues it when a deletion is already running on this thread.
void drop_rc_object(RcObject* object) noexcept;

template <class T>
struct RcBox final : RcObject {
  template <class... Args>
  explicit RcBox(Args&&... args) : value(std::forward<Args>(args)...) {}
  T value;
};

// T may be incomplete wherever an Rc<T> is only copied, moved or destroyed.
template <class T>
class Rc {
 public:
  Rc() = default;

  template <class... Args>
  static Rc make(Args&&... args) {
    Rc rc;
    rc.object_ = new RcBox<T>(std::forward<Args>(args)...);
    return rc;
  }

  Rc(const Rc& other) noexcept : object_(other.object_) {
    if (object_ != nullptr) ++object_->refs;
  }
  Rc(Rc&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Rc& operator=(const Rc& other) noexcept {
    Rc copy(other);
    std::swap(object_, copy.object_);
    return *this;
  }
  Rc& operator=(Rc&& other) noexcept {
    Rc moved(std::move(other));
    std::swap(object_, moved.object_);
    return *this;
  }
  ~Rc() {
    if (object_ != nullptr && --object_->refs == 0) drop_rc_object(object_);
  }

  const T* get() const {
    return object_ == nullptr ? nullptr : &static_cast<RcBox<T>*>(object_)->value;
  }
  const T& operator*() const { return static_cast<RcBox<T>*>(object_)->value; }
  const T* operator->() const { return get(); }
  explicit operator bool() const { return object_ != nullptr; }

  // Identity of the shared object, for identity equality and hashing.
  std::uintptr_t identity() const { return reinterpret_cast<std::uintptr_t>(object_); }
  bool same_object(const Rc& other) const { return object_ == other.object_; }
  std::size_t use_count() const { return object_ == nullptr ? 0 : object_->refs; }

 private:
  RcObject* object_ = nullptr;
};

}  // namespace quarvel::syntax
