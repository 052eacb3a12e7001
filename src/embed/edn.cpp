// EDN-style data text: read every form, keep the last.
#include "embed/edn.h"

#include "syntax/reader.h"

namespace quarvel::embed {

Result<Value, Error> parse_edn(std::string_view text) {
  syntax::Reader reader(text);
  auto forms = reader.read_all();
  if (!forms) return fail(Error::edn(forms.error(), text));
  if (forms->empty()) return Value::nil();
  return Value::from_ast(forms->back());
}

}  // namespace quarvel::embed
