// The registry of algebraic data types: ids, replacement by name, singletons and limits.
#include <gtest/gtest.h>

#include "vm/type_registry.h"

namespace quarvel::vm {
namespace {

// Builds a VariantDef; the tests give a singleton key only to variants without fields.
VariantDef variant(StringKey name, std::vector<StringKey> fields, std::optional<HeapKey> singleton = std::nullopt) {
  VariantDef v;
  v.name = name;
  v.field_names = std::move(fields);
  v.singleton_key = singleton;
  return v;
}

// Distinct StringKey values; the tests rely only on their being different.
constexpr StringKey kShape = 1, kCircle = 2, kSquare = 3, kEmpty = 4, kRadius = 5, kSide = 6, kOption = 7,
                    kNone = 8, kSome = 9, kValue = 10;

// Registering a name again gives it a new id; the old id keeps the old definition and stays
// reachable through get.
TEST(TypeRegistry, ReplacingANameKeepsTheOldDefinition) {
  TypeRegistry reg;
  auto first = reg.register_type(kShape, {variant(kCircle, {kRadius}), variant(kEmpty, {}, HeapKey{1, 1})});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 0);
  auto other = reg.register_type(kOption, {variant(kNone, {}, HeapKey{2, 1}), variant(kSome, {kValue})});
  ASSERT_TRUE(other.ok());
  auto second = reg.register_type(kShape, {variant(kSquare, {kSide}), variant(kEmpty, {}, HeapKey{3, 1})});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 2);

  EXPECT_EQ(reg.name_to_id(kShape), 2);
  EXPECT_EQ(reg.name_to_id(kOption), 1);
  EXPECT_FALSE(reg.name_to_id(kCircle).has_value());
  ASSERT_NE(reg.get(0), nullptr);
  EXPECT_EQ(reg.get(0)->variants[0].name, kCircle);
  EXPECT_EQ(reg.get(2)->variants[0].name, kSquare);
  EXPECT_EQ(reg.type_count(), 3u);
  // get returns null for any id at or past type_count.
  EXPECT_EQ(reg.get(reg.type_count()), nullptr);

  // Singletons of every type, replaced ones included, in registration order.
  std::vector<HeapKey> expected{HeapKey{1, 1}, HeapKey{2, 1}, HeapKey{3, 1}};
  EXPECT_EQ(reg.singleton_keys(), expected);

  // Tag (type 1, variant 1) is the second variant of Option; variant 2 is out of range and type 9
  // is unknown, so both give null.
  EXPECT_EQ(reg.variant_for_tag(make_variant_tag(1, 1))->name, kSome);
  EXPECT_EQ(reg.variant_for_tag(make_variant_tag(1, 2)), nullptr);
  EXPECT_EQ(reg.variant_for_tag(make_variant_tag(9, 0)), nullptr);
  EXPECT_EQ(reg.get(0)->variants[0].field_index(kRadius), 0);
  EXPECT_FALSE(reg.get(0)->variants[0].field_index(kSide).has_value());
}

TEST(TypeRegistry, IterVariantsInIdAndDeclarationOrder) {
  TypeRegistry reg;
  ASSERT_TRUE(reg.register_type(kShape, {variant(kCircle, {kRadius}), variant(kSquare, {kSide})}).ok());
  ASSERT_TRUE(reg.register_type(kOption, {variant(kNone, {}), variant(kSome, {kValue})}).ok());
  auto all = reg.iter_variants();
  ASSERT_EQ(all.size(), 4u);
  StringKey names[] = {kCircle, kSquare, kNone, kSome};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].type_id, i / 2);
    EXPECT_EQ(all[i].variant_idx, i % 2);
    EXPECT_EQ(all[i].def->name, names[i]);
  }
}

// A tag is the type id shifted left 8 bits, or-ed with the variant index: 0x1234 and 0x56 give
// 0x123456, so a type id has 16 bits and a variant index 8.
TEST(TypeRegistry, TagLayout) {
  EXPECT_EQ(make_variant_tag(0x1234, 0x56), 0x123456u);
  EXPECT_EQ(tag_type_id(0x123456u), 0x1234);
  EXPECT_EQ(tag_variant_index(0x123456u), 0x56);
  EXPECT_EQ(tag_type_id(make_variant_tag(65535, 255)), 65535);
}

// The limits match the tag widths, 256 variants and 65536 types, and 257 fields are also rejected;
// exceeding a limit returns an error instead of a tag that would collide.
TEST(TypeRegistry, LimitsAreErrorsNotWrongTags) {
  TypeRegistry reg;
  std::vector<VariantDef> many(257, variant(kNone, {}));
  auto too_many_variants = reg.register_type(kShape, many);
  ASSERT_FALSE(too_many_variants.ok());
  EXPECT_EQ(too_many_variants.error(), RegistryError::TooManyVariants);
  EXPECT_EQ(registry_error_message(too_many_variants.error()), "too many variants in one data type (at most 256)");
  many.pop_back();
  EXPECT_TRUE(reg.register_type(kShape, many).ok());  // exactly 256 is fine

  std::vector<StringKey> fields(257, kValue);
  auto too_many_fields = reg.register_type(kShape, {variant(kSome, fields)});
  ASSERT_FALSE(too_many_fields.ok());
  EXPECT_EQ(too_many_fields.error(), RegistryError::TooManyFields);
  // Only the 256-variant registration succeeded; the two failed calls added no type.
  EXPECT_EQ(reg.type_count(), 1u);  // failures register nothing

  while (reg.type_count() < 65536) ASSERT_TRUE(reg.register_type(kOption, {}).ok());
  // Each re-registration of kOption takes the next id, so after 65536 types the name points at
  // 65535.
  EXPECT_EQ(reg.name_to_id(kOption), 65535);
  auto too_many_types = reg.register_type(kOption, {});
  ASSERT_FALSE(too_many_types.ok());
  EXPECT_EQ(too_many_types.error(), RegistryError::TooManyTypes);
  EXPECT_EQ(registry_error_message(too_many_types.error()), "too many data types (at most 65536)");
  // A failed registration leaves the name on its previous id.
  EXPECT_EQ(reg.name_to_id(kOption), 65535);
}

}  // namespace
}  // namespace quarvel::vm
