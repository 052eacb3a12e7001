// String interner: dense keys, stable views, lookups without interning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persist/interner.h"

namespace quarvel::persist {
namespace {

TEST(Interner, KeysAreDenseAndStable) {
  Interner interner;
  // The texts include an empty string, a string with an embedded NUL (its length 10 is given
  // explicitly so the literal is not cut at the NUL), "alph" and "alphaa" beside "alpha", and two
  // long strings; each must still get a key of its own.
  const std::string texts[] = {"alpha", "", "beta", std::string("nul\0inside", 10), "alph", "alphaa",
                               std::string(5000, 'x'), std::string(20000, 'y'), "gamma"};
  // Keys are handed out densely in first-seen order, so the i-th new text gets key i, starting at
  // 0.
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(interner.intern(texts[i]), i);
  EXPECT_EQ(interner.size(), std::size(texts));
  // Second pass: interning a known text returns its existing key without growing the interner, and
  // text and lookup agree with it in both directions.
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(interner.intern(texts[i]), i);
    EXPECT_EQ(interner.text(static_cast<std::uint32_t>(i)), texts[i]);
    EXPECT_EQ(interner.lookup(texts[i]), i);
  }
  EXPECT_EQ(interner.size(), std::size(texts));
  // An unknown text, even the 3-byte prefix of the NUL-containing entry, gives nullopt, and the
  // size checks around these calls show that lookup never adds an entry.
  EXPECT_EQ(interner.lookup("delta"), std::nullopt);
  EXPECT_EQ(interner.lookup(std::string("nul", 3)), std::nullopt);
  EXPECT_EQ(interner.size(), std::size(texts));
  EXPECT_EQ(Interner().lookup("alpha"), std::nullopt);
}

TEST(Interner, ViewsSurviveGrowth) {
  Interner interner;
  std::string source = "first";
  std::uint32_t first = interner.intern(source);
  source = "changed";  // the interner keeps its own copy
  // After the source string was overwritten the interner still yields "first", so it cannot be
  // holding a view into the caller's buffer.
  std::string_view view = interner.text(first);
  const char* where = view.data();
  std::vector<std::string> names;
  for (int i = 0; i < 50000; ++i) names.push_back("name" + std::to_string(i * 7919));
  // Key 0 already belongs to "first", so the name at position i gets key i + 1.
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(interner.intern(names[i]), i + 1);
  EXPECT_EQ(interner.text(first), "first");
  // The view's data pointer must not move after 50000 further inserts, so a stored text is never
  // relocated when the interner grows.
  EXPECT_EQ(interner.text(first).data(), where);
  // Every 97th name is spot-checked in both directions rather than all 50000.
  for (std::size_t i = 0; i < names.size(); i += 97) {
    EXPECT_EQ(interner.lookup(names[i]), i + 1);
    EXPECT_EQ(interner.text(static_cast<std::uint32_t>(i + 1)), names[i]);
  }
}

}  // namespace
}  // namespace quarvel::persist
