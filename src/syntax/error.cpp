// Display texts of reader-side errors.
#include "syntax/error.h"

#include <string>

namespace quarvel::syntax {

namespace {

// One overload per ErrorKind alternative. Reader, Arity, Type and IndexOutOfBounds build a
// prefixed sentence, while Eval and Exception show their message unchanged.
struct ErrorKindText {
  std::string operator()(const ErrorKind::Reader& e) const { return "Reader error: " + e.message; }
  std::string operator()(const ErrorKind::Eval& e) const { return e.message; }
  std::string operator()(const ErrorKind::Exception& e) const { return e.message; }
  // expected is preformatted text: expected "2" with got 3 gives "Arity error: expected 2, got 3".
  std::string operator()(const ErrorKind::Arity& e) const {
    return "Arity error: expected " + e.expected + ", got " + std::to_string(e.got);
  }
  std::string operator()(const ErrorKind::Type& e) const {
    return "Type error: expected " + e.expected + ", got " + e.got;
  }
  std::string operator()(const ErrorKind::IndexOutOfBounds& e) const {
    return "Index " + std::to_string(e.index) + " out of bounds for length " + std::to_string(e.len);
  }
  std::string operator()(const ErrorKind::Recur&) const { return "Internal recur signal"; }
  std::string operator()(const ErrorKind::ContinuationUsedTwice&) const {
    return "Continuation resumed more than once (one-shot violation)";
  }
};

}  // namespace

std::string ErrorKind::display() const { return std::visit(ErrorKindText{}, data); }

// The kind is Reader and every other field is empty; Reader::error_span fills in the span
// afterwards.
Error Error::reader(std::string message) {
  return Error{ErrorKind::Reader{std::move(message)}, std::nullopt, {}, {}, std::nullopt};
}

}  // namespace quarvel::syntax
