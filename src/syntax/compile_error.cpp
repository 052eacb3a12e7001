// Display texts of compile errors.
#include "syntax/compile_error.h"

#include <string>

namespace quarvel::syntax {

namespace {

// One overload per alternative of CompileErrorKind::Data. std::visit needs every alternative
// covered, so adding an alternative without an overload here fails to compile.
struct CompileErrorKindText {
  using K = CompileErrorKind;
  std::string operator()(const K::UnsupportedExpression& e) const {
    return "unsupported expression: " + std::string(e.type_name);
  }
  std::string operator()(const K::EmptyList&) const { return "empty list"; }
  std::string operator()(const K::InvalidSyntax& e) const { return "invalid syntax: " + e.message; }
  // The limits in these texts are plain literals; nothing here ties them to the limits the
  // compiler actually enforces.
  std::string operator()(const K::TooManyLocals&) const { return "too many locals (max 256)"; }
  std::string operator()(const K::TooManyConstants&) const {
    return "too many constants (max 65536)";
  }
  std::string operator()(const K::UndefinedVariable& e) const {
    // For example, UndefinedVariable{"foo"} displays as "undefined variable: foo".
    return "undefined variable: " + e.name;
  }
  std::string operator()(const K::UndefinedMacro& e) const { return "undefined macro: " + e.name; }
  std::string operator()(const K::MacroExpansionError& e) const {
    return "macro expansion error: " + e.message;
  }
  std::string operator()(const K::InvalidMacroResult& e) const {
    return "invalid macro result: " + e.message;
  }
  std::string operator()(const K::DuplicateParameter& e) const {
    return "duplicate parameter: " + e.name;
  }
};

}  // namespace

// A fresh stateless visitor is built for each call and dispatched on whichever alternative data
// currently holds.
std::string CompileErrorKind::display() const { return std::visit(CompileErrorKindText{}, data); }

}  // namespace quarvel::syntax
