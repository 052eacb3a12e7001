// SourceTexts: the source texts a runtime has evaluated, kept so that an error report can quote the
// line a span points at. Spans name their source only by name, and one name (such as "<eval>") is
// reused for many texts; the prototypes compiled from a text, though, occupy one contiguous range
// of the VM's prototype indexes, and so name the text exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/value.h"

namespace quarvel::runtime {

class SourceTexts {
 public:
  struct Text {
    std::optional<vm::StringKey> name;
    std::string owned;              // a copy of the text, unless it has static storage
    std::string_view static_text;  // the text with static storage, else empty
    std::uint32_t first_proto = 0;
    std::uint32_t end_proto = 0;  // one past the last prototype compiled from the text
    bool has_functions = false;   // compiled prototypes other than top-level forms
    bool is_static = false;

    std::string_view text() const { return is_static ? static_text : std::string_view(owned); }
  };

  // A new text starts; its prototypes begin at `first_proto`. A text whose prototypes can never
  // run again (only top-level forms, already run) is forgotten once a newer text exists.
  void begin(std::optional<vm::StringKey> name, std::string_view text, std::uint32_t first_proto,
             bool is_static);
  // The text begun last ends with `end_proto`; `top_level_forms` of its prototypes were top-level
  // forms.
  void finish(std::uint32_t end_proto, std::uint32_t top_level_forms);

  // The text a prototype was compiled from, when it is kept.
  const Text* for_prototype(std::uint32_t proto_idx) const;
  // The text begun last, when it has this name (compile and reader errors point into it).
  const Text* latest(std::optional<vm::StringKey> name) const;

  std::size_t size() const { return texts_.size(); }

 private:
  std::vector<Text> texts_;  // ascending first_proto
};

}  // namespace quarvel::runtime
