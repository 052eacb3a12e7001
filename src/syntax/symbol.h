// Symbol and Keyword: a name with an optional namespace (a/b has namespace a and name b).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "syntax/shared_string.h"

namespace quarvel::syntax {

class QualifiedName {
 public:
  explicit QualifiedName(SharedString name) : name_(std::move(name)) {}
  QualifiedName(std::string_view ns, SharedString name)
      : name_(std::move(name)), ns_(SharedString::with_buffer(ns)) {}

  std::string_view name() const { return name_.view(); }
  const SharedString& shared_name() const { return name_; }
  bool has_namespace() const { return ns_.has_buffer(); }
  std::optional<std::string_view> namespace_() const {
    if (!has_namespace()) return std::nullopt;
    return ns_.view();
  }
  // "ns/name", or "name" when there is no namespace.
  std::string full_name() const {
    if (!has_namespace()) return name_.str();
    std::string text = ns_.str();
    text += '/';
    text += name_.view();
    return text;
  }

 protected:
  bool same_as(const QualifiedName& other) const {
    return has_namespace() == other.has_namespace() && name_ == other.name_ && ns_ == other.ns_;
  }

 private:
  SharedString name_;
  SharedString ns_;  // has a buffer exactly when the namespace is present
};

struct Symbol : QualifiedName {
  using QualifiedName::QualifiedName;
  friend bool operator==(const Symbol& a, const Symbol& b) { return a.same_as(b); }
};

struct Keyword : QualifiedName {
  using QualifiedName::QualifiedName;
  friend bool operator==(const Keyword& a, const Keyword& b) { return a.same_as(b); }
};

}  // namespace quarvel::syntax
