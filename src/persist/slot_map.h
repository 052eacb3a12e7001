// Generational slot map: entries addressed by index plus version; a freed slot comes back with a new
// version so stale keys read as absent. Chunked storage keeps entries in place as the map grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quarvel::persist {

struct SlotKey {
  std::uint32_t index = 0;
  std::uint32_t version = 0;
  friend bool operator==(const SlotKey&, const SlotKey&) = default;
};

inline std::uint64_t slot_key_hash(SlotKey key) {
  std::uint64_t h = (std::uint64_t{key.version} << 32 | key.index) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

struct SlotKeyHash {
  std::uint64_t operator()(SlotKey key) const { return slot_key_hash(key); }
};

template <class T>
class SlotMap {
  static constexpr unsigned kChunkBits = 8;
  static constexpr std::uint32_t kChunkSize = std::uint32_t{1} << kChunkBits;

  // An odd version marks an occupied slot; every insert and erase advances it by one.
  struct Slot {
    std::uint32_t version = 0;
    alignas(T) unsigned char bytes[sizeof(T)];
    bool occupied() const { return (version & 1) != 0; }
    T* value() { return std::launder(reinterpret_cast<T*>(bytes)); }
    const T* value() const { return std::launder(reinterpret_cast<const T*>(bytes)); }
  };

 public:
  // Memory one slot takes, occupied or free.
  static constexpr std::size_t kSlotBytes = sizeof(Slot);

  SlotMap() = default;
  SlotMap(const SlotMap&) = delete;
  SlotMap& operator=(const SlotMap&) = delete;
  SlotMap(SlotMap&& other) noexcept
      : chunks_(std::move(other.chunks_)), free_(std::move(other.free_)), used_(std::exchange(other.used_, 0)),
        size_(std::exchange(other.size_, 0)) {}
  SlotMap& operator=(SlotMap&& other) noexcept {
    if (this != &other) {
      clear();
      chunks_ = std::move(other.chunks_);
      free_ = std::move(other.free_);
      used_ = std::exchange(other.used_, 0);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~SlotMap() { clear(); }

  // Index 0 is never handed out; the most recently freed slot is reused first.
  SlotKey insert(T value) {
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (used_ == 0) used_ = 1;
      index = used_;
      if ((index >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<Slot[]>(kChunkSize));
      ++used_;
    }
    Slot& slot = slot_at(index);
    new (slot.bytes) T(std::move(value));
    ++slot.version;
    ++size_;
    return SlotKey{index, slot.version};
  }

  T* get(SlotKey key) {
    Slot* slot = live_slot(key);
    return slot == nullptr ? nullptr : slot->value();
  }
  const T* get(SlotKey key) const {
    const Slot* slot = const_cast<SlotMap*>(this)->live_slot(key);
    return slot == nullptr ? nullptr : slot->value();
  }
  bool contains(SlotKey key) const { return get(key) != nullptr; }

  bool erase(SlotKey key) {
    Slot* slot = live_slot(key);
    if (slot == nullptr) return false;
    slot->value()->~T();
    ++slot->version;
    free_.push_back(key.index);
    --size_;
    return true;
  }

  // Destroys every entry; versions survive, so keys handed out before stay dead.
  void clear() {
    for (std::uint32_t i = 1; i < used_; ++i) {
      Slot& slot = slot_at(i);
      if (!slot.occupied()) continue;
      slot.value()->~T();
      ++slot.version;
      free_.push_back(i);
    }
    size_ = 0;
  }

  std::size_t size() const { return size_; }
  // Highest index handed out + 1 (0 before the first insert); sweeps run over [0, slot_count()).
  std::uint32_t slot_count() const { return used_; }

  T* at_index(std::uint32_t index) {
    if (index == 0 || index >= used_) return nullptr;
    Slot& slot = slot_at(index);
    return slot.occupied() ? slot.value() : nullptr;
  }
  const T* at_index(std::uint32_t index) const { return const_cast<SlotMap*>(this)->at_index(index); }
  // Precondition: the slot is occupied.
  SlotKey key_at(std::uint32_t index) const { return SlotKey{index, slot_at(index).version}; }

  template <class F>
  void for_each(F f) {
    for (std::uint32_t i = 1; i < used_; ++i) {
      Slot& slot = slot_at(i);
      if (slot.occupied()) f(SlotKey{i, slot.version}, *slot.value());
    }
  }
  template <class F>
  void for_each(F f) const {
    for (std::uint32_t i = 1; i < used_; ++i) {
      const Slot& slot = slot_at(i);
      if (slot.occupied()) f(SlotKey{i, slot.version}, *slot.value());
    }
  }

 private:
  Slot& slot_at(std::uint32_t index) { return chunks_[index >> kChunkBits][index & (kChunkSize - 1)]; }
  const Slot& slot_at(std::uint32_t index) const {
    return chunks_[index >> kChunkBits][index & (kChunkSize - 1)];
  }
  Slot* live_slot(SlotKey key) {
    if (key.index == 0 || key.index >= used_) return nullptr;
    Slot& slot = slot_at(key.index);
    return slot.occupied() && slot.version == key.version ? &slot : nullptr;
  }

  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::vector<std::uint32_t> free_;  // freed indexes, most recent last
  std::uint32_t used_ = 0;
  std::size_t size_ = 0;
};

}  // namespace quarvel::persist

template <>
struct std::hash<quarvel::persist::SlotKey> {
  std::size_t operator()(quarvel::persist::SlotKey key) const {
    return static_cast<std::size_t>(quarvel::persist::slot_key_hash(key));
  }
};
