// Registration and lookup of algebraic data types.
#include "vm/type_registry.h"

#include "vm/limits.h"

namespace quarvel::vm {

std::string_view registry_error_message(RegistryError error) {
  switch (error) {
    case RegistryError::TooManyTypes:
      return "too many data types (at most 65536)";
    case RegistryError::TooManyVariants:
      return "too many variants in one data type (at most 256)";
    case RegistryError::TooManyFields:
      return "too many fields in one variant (at most 256)";
  }
  return "invalid data type";
}

Result<TypeId, RegistryError> TypeRegistry::register_type(StringKey name, std::vector<VariantDef> variants) {
  // All limits are checked before anything changes, so a rejected registration leaves the registry
  // untouched.
  if (types_.size() >= kMaxTypes) return fail(RegistryError::TooManyTypes);
  if (variants.size() > kMaxVariantsPerType) return fail(RegistryError::TooManyVariants);
  for (const VariantDef& v : variants)
    if (v.field_names.size() > kMaxFieldsPerVariant) return fail(RegistryError::TooManyFields);

  // The id is the type's position, so the first registered type gets 0.
  const auto id = static_cast<TypeId>(types_.size());
  for (const VariantDef& v : variants)
    if (v.singleton_key) singleton_keys_.push_back(*v.singleton_key);
  types_.push_back(TypeDef{name, std::move(variants)});
  // Registering a name again points the name at the newer id; the older type stays in types_.
  name_to_id_[name] = id;
  return id;
}

// Returns null for an unknown type id or a variant index past that type's variants.
const VariantDef* TypeRegistry::variant_for_tag(std::uint32_t tag) const {
  const TypeDef* type = get(tag_type_id(tag));
  if (type == nullptr) return nullptr;
  const std::size_t idx = tag_variant_index(tag);
  return idx < type->variants.size() ? &type->variants[idx] : nullptr;
}

std::optional<TypeId> TypeRegistry::name_to_id(StringKey name) const {
  auto it = name_to_id_.find(name);
  if (it == name_to_id_.end()) return std::nullopt;
  return it->second;
}

std::vector<VariantRef> TypeRegistry::iter_variants() const {
  std::vector<VariantRef> out;
  // Collects one entry per variant, in the order for_each_variant visits them.
  for_each_variant([&](TypeId t, std::uint8_t v, const VariantDef& def) { out.push_back({t, v, &def}); });
  return out;
}

}  // namespace quarvel::vm
