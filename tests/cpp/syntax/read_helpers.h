// Test helpers: read text and render the outcome as one comparable string.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "syntax/debug_string.h"
#include "syntax/reader.h"

namespace quarvel::syntax::testing {

// "form | form | ..." on success, "error: <message> @start..end" on failure.
inline std::string read_outcome(std::string_view text, bool show_spans = false) {
  Reader reader(text);
  auto forms = reader.read_all();
  if (!forms.ok()) {
    const Error& error = forms.error();
    const auto* reader_error = error.kind.get_if<ErrorKind::Reader>();
    std::string out = "error: ";
    out += reader_error != nullptr ? reader_error->message : error.display();
    if (error.span) {
      out += " @" + std::to_string(error.span->start) + ".." + std::to_string(error.span->end);
    }
    return out;
  }
  std::string out;
  for (const Value& form : forms.value()) {
    if (!out.empty()) out += " | ";
    out += to_debug_string(form, DebugStringOptions{show_spans});
  }
  return out;
}

// The single form of `text`; fails the test when reading fails or yields another count.
inline Value read_one(std::string_view text) {
  Reader reader(text);
  auto forms = reader.read_all();
  if (!forms.ok() || forms.value().size() != 1) {
    ADD_FAILURE() << "expected exactly one form from: " << text;
    return Value();
  }
  return forms.value()[0];
}

}  // namespace quarvel::syntax::testing
