// Reader: turns Quarvel source text into syntax values, each wrapped in a Meta with its span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/anon_fn.h"
#include "syntax/error.h"
#include "syntax/result.h"
#include "syntax/span.h"
#include "syntax/value.h"
#include "vm/limits.h"

namespace quarvel::syntax {

class Reader {
 public:
  // The reader borrows `source`, which must outlive it.
  explicit Reader(std::string_view source, std::optional<SourceId> source_id = std::nullopt);
  explicit Reader(const char* source, std::optional<SourceId> source_id = std::nullopt)
      : Reader(std::string_view(source), source_id) {}
  Reader(std::string&& source, std::optional<SourceId> source_id = std::nullopt) = delete;

  // Every form of the text, or the first error (forms read before it are discarded).
  Result<std::vector<Value>, Error> read_all();
  // The next form, always a Meta at the top.
  Result<Value, Error> read_form();

  std::optional<char32_t> peek() const;
  std::optional<char32_t> advance();
  void skip_whitespace_and_comments();
  std::string_view read_token();
  Result<Unit, Error> expect_char(char32_t expected);
  // A reader error spanning the current offset only.
  Error error_here(std::string message) const;
  // A reader error spanning from `start` to the current offset, with the line and column of
  // `start`.
  Error error_span(std::size_t start, std::string message) const;

  std::size_t pos() const { return pos_; }
  std::uint32_t line() const { return line_; }
  std::uint32_t col() const { return col_; }

 private:
  // Internal steps report failure by returning false after storing the error in error_, which
  // keeps the recursive frames small; steps that build values are kept out of line for the same
  // reason.
  enum class WrapHead { Quote, SyntaxQuote, Unquote, UnquoteSplicing, Deref, Xpath };
  enum class CollectionKind { List, Vector, Map, Set, AnonFn };
  struct FormStart {
    std::size_t offset;
    std::uint32_t line;
    std::uint32_t col;
  };
  bool read_form_into(Value& out);
  bool read_form_body(std::size_t start, Value& out);
  bool read_wrapped(WrapHead head, Value& out);
  bool read_collection(CollectionKind kind, std::size_t start, Value& out);
  bool read_dispatch(std::size_t start, Value& out);
  [[gnu::noinline]] void wrap_in_meta(Value& form, const FormStart& start) const;
  [[gnu::noinline]] static void wrap_in_list(WrapHead head, Value& form);
  [[gnu::noinline]] bool finish_collection(CollectionKind kind, std::size_t start,
                                           std::vector<Value>& items, Value& out);
  [[gnu::noinline]] bool read_string(std::size_t start, Value& out);
  [[gnu::noinline]] bool read_regex(std::size_t start, Value& out);
  [[gnu::noinline]] bool read_keyword(std::size_t start, Value& out);
  [[gnu::noinline]] bool read_atom(std::size_t start, Value& out);
  [[gnu::noinline]] bool fail_at(std::size_t start, std::string_view message);
  bool at_end() const { return pos_ >= source_.size(); }

  std::string_view source_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 0;
  std::uint32_t col_ = 0;
  std::optional<SourceId> source_id_;
  std::size_t depth_ = 0;
  // Anonymous-fn literals being read around the current position, and the parameters the
  // innermost one has used so far.
  std::size_t anon_depth_ = 0;
  AnonFnArgs anon_args_;
  std::optional<Error> error_;
};

struct NamespaceSplit {
  std::optional<std::string_view> namespace_;
  std::string_view name;
};

// Splits a/b at the first slash into namespace a and name b; a lone slash, a/ and /a are names.
NamespaceSplit split_namespace(std::string_view text);

}  // namespace quarvel::syntax
