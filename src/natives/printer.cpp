// The printer. It walks nested data with an explicit work list, so arbitrarily deep values print
// without growing the C++ stack.
#include "natives/printer.h"

#include <vector>

#include "vm/vm.h"

namespace quarvel::natives {

using vm::HeapObject;
using vm::VMValue;
using vm::ValueTag;

// Only backslash and double quote are escaped; newlines and other bytes are copied as they are.
// For example, a"b becomes "a\"b".
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

namespace {

// A pending piece of output: a value still to print, or text to copy.
struct WorkItem {
  // When is_text is set, only text is read; otherwise only value is read. The views point at
  // string literals or at interned names, and these must outlive the run.
  bool is_text;
  VMValue value;
  std::string_view text;

  static WorkItem of(VMValue v) { return {false, v, {}}; }
  static WorkItem of(std::string_view t) { return {true, VMValue(), t}; }
};

class Printer {
 public:
  Printer(const vm::VM& vm, bool readable) : vm_(vm), readable_(readable) {}

  // The work list is last-in first-out, so every producer pushes its pieces in reverse order. The
  // C++ stack depth stays the same however deeply the values nest.
  std::string run(VMValue root) {
    work_.push_back(WorkItem::of(root));
    while (!work_.empty()) {
      WorkItem item = work_.back();
      work_.pop_back();
      if (item.is_text)
        out_ += item.text;
      else
        print_one(item.value);
    }
    // out_ is moved out, so a Printer serves a single run.
    return std::move(out_);
  }

 private:
  void print_one(VMValue v) {
    switch (v.tag()) {
      case ValueTag::Nil:
        // In the display form nil prints as nothing, so (str nil) gives an empty string.
        if (readable_) out_ += "nil";
        return;
      case ValueTag::Bool:
        out_ += v.bool_value() ? "true" : "false";
        return;
      case ValueTag::Int:
        out_ += std::to_string(v.int_value());
        return;
      case ValueTag::Float:
        append_float(out_, v.float_value());
        return;
      case ValueTag::Ratio:
        out_ += std::to_string(v.numer());
        out_ += '/';
        out_ += std::to_string(v.denom());
        return;
      case ValueTag::Symbol:
        out_ += vm_.interner.text(v.symbol_key());
        return;
      case ValueTag::Keyword:
        out_ += ':';
        out_ += vm_.interner.text(v.keyword_key());
        return;
      case ValueTag::NativeFn:
        out_ += "<native-fn>";
        return;
      case ValueTag::HeapRef:
        print_heap(v);
        return;
    }
  }

  void print_heap(VMValue v) {
    const HeapObject* obj = vm_.heap.get(v.heap_key());
    // A heap key with no object behind it prints as a placeholder, and the printer does not stop.
    if (!obj) {
      out_ += "<invalid>";
      return;
    }
    switch (obj->kind()) {
      case vm::HeapKind::String:
        if (readable_)
          append_quoted(out_, obj->as_string()->view());
        else
          out_ += obj->as_string()->view();
        return;
      case vm::HeapKind::Seq: {
        const vm::SeqData& seq = *obj->as_seq();
        // The display form prints a placeholder for collections, not their contents.
        if (!readable_) {
          out_ += "<seq>";
          return;
        }
        bool list = seq.kind == vm::SeqKind::List;
        // The elements are copied into a vector because push_items walks them by index, from the
        // back.
        std::vector<VMValue> items(seq.data.begin(), seq.data.end());
        push_items(list ? "(" : "[", items, list ? ")" : "]");
        return;
      }
      case vm::HeapKind::Set: {
        if (!readable_) {
          out_ += "<set>";
          return;
        }
        std::vector<VMValue> items;
        // Set elements print in the order for_each gives them.
        obj->as_set()->for_each([&](const VMValue& e) { items.push_back(e); });
        push_items("#{", items, "}");
        return;
      }
      case vm::HeapKind::Map: {
        if (!readable_) {
          out_ += "<map>";
          return;
        }
        std::vector<VMValue> items;
        // Keys and values alternate in one flat list, so a map prints as {:a 1 :b 2}.
        obj->as_map()->for_each([&](const VMValue& k, const VMValue& val) {
          items.push_back(k);
          items.push_back(val);
        });
        push_items("{", items, "}");
        return;
      }
      case vm::HeapKind::Closure:
        out_ += "<fn>";
        return;
      case vm::HeapKind::ClosureTemplate:
        out_ += "<closure-template>";
        return;
      case vm::HeapKind::Continuation:
        out_ += "<continuation>";
        return;
      case vm::HeapKind::Atom:
        out_ += "<atom>";
        return;
      case vm::HeapKind::Optic:
        out_ += "<optic>";
        return;
      case vm::HeapKind::KeyBox:
        if (readable_)
          work_.push_back(WorkItem::of(obj->as_key_box()->value));
        else
          out_ += "<keybox>";
        return;
      case vm::HeapKind::Regex:
        out_ += "<regex>";
        return;
      case vm::HeapKind::Effect:
        out_ += "<effect #";
        out_ += std::to_string(obj->as_effect()->id);
        out_ += '>';
        return;
      case vm::HeapKind::Variant:
        print_variant(*obj->as_variant());
        return;
    }
  }

  // Pushes open, the items separated by single spaces, and close, so they pop in order.
  void push_items(std::string_view open, const std::vector<VMValue>& items, std::string_view close) {
    out_ += open;
    work_.push_back(WorkItem::of(close));
    // For items [1, 2] this pushes close, then 2, then " ", then 1. They pop as 1, " ", 2, close,
    // giving "[1 2]".
    for (std::size_t i = items.size(); i-- > 0;) {
      work_.push_back(WorkItem::of(items[i]));
      if (i > 0) work_.push_back(WorkItem::of(std::string_view(" ")));
    }
  }

  void print_variant(const vm::VariantInstance& instance) {
    const vm::TypeDef* type = vm_.type_registry.get(instance.type_id());
    // A type that is not registered, or a variant index past the end of the type's variants,
    // prints as a placeholder.
    if (!type || instance.variant_index() >= type->variants.size()) {
      out_ += "<unknown-variant>";
      return;
    }
    const vm::VariantDef& variant = type->variants[instance.variant_index()];
    out_ += '#';
    out_ += vm_.interner.text(type->name);
    out_ += '/';
    out_ += vm_.interner.text(variant.name);
    // Fields without a name in the variant definition are not printed.
    std::size_t shown = std::min(instance.fields.size(), variant.field_names.size());
    // Only a variant with no fields prints bare, as #Type/Name. If there are fields but none have
    // names, it prints "{}".
    if (instance.fields.empty()) return;
    out_ += '{';
    work_.push_back(WorkItem::of(std::string_view("}")));
    for (std::size_t i = shown; i-- > 0;) {
      work_.push_back(WorkItem::of(instance.fields[i]));
      work_.push_back(WorkItem::of(std::string_view(": ")));
      // The field name is pushed last, so it pops first and gives name: value.
      work_.push_back(WorkItem::of(vm_.interner.text(variant.field_names[i])));
      if (i > 0) work_.push_back(WorkItem::of(std::string_view(", ")));
    }
  }

  const vm::VM& vm_;
  bool readable_;
  std::string out_;
  std::vector<WorkItem> work_;
};

}  // namespace

// The display form of one value.
std::string value_to_string(const vm::VM& vm, VMValue value) { return Printer(vm, false).run(value); }

// The readable form of one value.
std::string value_to_pr_string(const vm::VM& vm, VMValue value) { return Printer(vm, true).run(value); }

}  // namespace quarvel::natives
