// The table of algebraic data types declared by defdata: types, their variants and field names,
// and the shared instances of field-less variants.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "syntax/result.h"
#include "vm/heap_object.h"
#include "vm/value.h"

namespace quarvel::vm {

struct VariantDef {
  StringKey name = 0;
  std::vector<StringKey> field_names;  // declaration order
  std::optional<HeapKey> singleton_key;  // shared instance of a variant without fields

  // Position of a field, or none when the variant has no field of that name.
  std::optional<std::uint8_t> field_index(StringKey field) const {
    for (std::size_t i = 0; i < field_names.size(); ++i)
      if (field_names[i] == field) return static_cast<std::uint8_t>(i);
    return std::nullopt;
  }
  std::size_t field_count() const { return field_names.size(); }
};

struct TypeDef {
  StringKey name = 0;
  std::vector<VariantDef> variants;  // declaration order; index = low byte of the tag
};

// Why a registration was refused; it never hands out an id or tag that cannot be represented.
enum class RegistryError : std::uint8_t { TooManyTypes, TooManyVariants, TooManyFields };

// "too many data types (at most 65536)" and friends.
std::string_view registry_error_message(RegistryError error);

struct VariantRef {
  TypeId type_id;
  std::uint8_t variant_idx;
  const VariantDef* def;
};

class TypeRegistry {
 public:
  // The new id is type_count(); the name now refers to it, while older types of the same name
  // keep their definitions (instances made under an old id keep their meaning).
  Result<TypeId, RegistryError> register_type(StringKey name, std::vector<VariantDef> variants);

  // None for an id at or beyond type_count(). The pointer stays valid until the next registration.
  const TypeDef* get(std::size_t id) const { return id < types_.size() ? &types_[id] : nullptr; }
  // The variant a tag names, or none.
  const VariantDef* variant_for_tag(std::uint32_t tag) const;

  std::size_t type_count() const { return types_.size(); }
  std::optional<TypeId> name_to_id(StringKey name) const;

  // Every (type id, variant index, definition), types in id order, variants in declaration order.
  std::vector<VariantRef> iter_variants() const;
  template <class F>
  void for_each_variant(F&& f) const {
    for (std::size_t t = 0; t < types_.size(); ++t)
      for (std::size_t v = 0; v < types_[t].variants.size(); ++v)
        f(static_cast<TypeId>(t), static_cast<std::uint8_t>(v), types_[t].variants[v]);
  }

  // Singleton keys of every field-less variant of every type ever registered (GC roots).
  const std::vector<HeapKey>& singleton_keys() const { return singleton_keys_; }

 private:
  std::vector<TypeDef> types_;
  std::unordered_map<StringKey, TypeId> name_to_id_;
  std::vector<HeapKey> singleton_keys_;
};

}  // namespace quarvel::vm
