// The table of evaluated source texts, found by prototype index or as the latest text.
#include "runtime/source_texts.h"

#include <algorithm>

namespace quarvel::runtime {

void SourceTexts::begin(std::optional<vm::StringKey> name, std::string_view text, std::uint32_t first_proto,
                        bool is_static) {
  if (!texts_.empty() && !texts_.back().has_functions) texts_.pop_back();
  Text& entry = texts_.emplace_back();
  entry.name = name;
  entry.is_static = is_static;
  if (is_static) {
    entry.static_text = text;
  } else {
    entry.owned.assign(text);
  }
  entry.first_proto = first_proto;
  entry.end_proto = first_proto;
}

void SourceTexts::finish(std::uint32_t end_proto, std::uint32_t top_level_forms) {
  if (texts_.empty()) return;
  Text& entry = texts_.back();
  entry.end_proto = std::max(end_proto, entry.first_proto);
  entry.has_functions = entry.end_proto - entry.first_proto > top_level_forms;
}

const SourceTexts::Text* SourceTexts::for_prototype(std::uint32_t proto_idx) const {
  // The first text whose range ends after the prototype; ranges are disjoint and ascending.
  auto it = std::upper_bound(texts_.begin(), texts_.end(), proto_idx,
                             [](std::uint32_t index, const Text& text) { return index < text.end_proto; });
  if (it == texts_.end() || proto_idx < it->first_proto) return nullptr;
  return &*it;
}

const SourceTexts::Text* SourceTexts::latest(std::optional<vm::StringKey> name) const {
  if (texts_.empty() || texts_.back().name != name) return nullptr;
  return &texts_.back();
}

}  // namespace quarvel::runtime
