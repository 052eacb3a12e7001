// Display texts of the host binding's errors.
#include "embed/error.h"

namespace quarvel::embed {

const std::string& Error::text() const {
  static const std::string empty;
  switch (data_.index()) {
    case 1:
      return std::get<1>(data_);
    case 2:
      return std::get<2>(data_);
    case 3:
      return std::get<3>(data_);
    case 4:
      return std::get<4>(data_);
    default:
      return empty;
  }
}

std::string Error::display() const {
  switch (kind()) {
    case Kind::Quarvel:
      return eval_error()->display();
    case Kind::Edn:
      return "invalid EDN: " + text();
    case Kind::Handler:
      return "handler error: " + text();
    case Kind::EffectNotFound:
      return "effect not found: " + text();
    case Kind::Stopped:
      return text();
  }
  return text();
}

}  // namespace quarvel::embed
