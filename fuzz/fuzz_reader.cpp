// Fuzz target: the reader on arbitrary bytes. Every outcome is a list of forms or one reader
// error; the forms are printed for debugging and compared with themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "syntax/debug_string.h"
#include "syntax/reader.h"

using quarvel::syntax::Reader;
using quarvel::syntax::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Reader reader(text);
  auto forms = reader.read_all();
  if (!forms.ok()) {
    // A reader error spans text that was read.
    const auto& span = forms.error().span;
    if (!span || span->start > span->end || span->end > size) std::abort();
    (void)forms.error().display();
    return 0;
  }
  for (const Value& form : forms.value()) {
    const Value copy = form;
    if (!(copy == form) || copy.hash() != form.hash()) std::abort();
    (void)quarvel::syntax::to_debug_string(form, {true});
  }
  return 0;
}
