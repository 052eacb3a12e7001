// The default console and random handlers: they work on runtime values directly and write to and
// read from the process's standard streams without any buffering of the host language.
#include "embed/default_handlers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "natives/printer.h"
#include "vm/vm.h"

namespace quarvel::embed {

namespace {

using vm::HandlerAction;
using vm::VMError;
using vm::VMValue;

void write_stdout(std::string_view text) {
  // Anything the natives left in the C library's buffer goes out first, to keep the order.
  std::fflush(stdout);
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// One line of standard input without its line end; empty at end of input or on failure. Reads a
// byte at a time so that nothing past the line is taken from the stream.
std::string read_stdin_line() {
  std::string line;
  for (;;) {
    char c;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (got == 0 || c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!is_valid_utf8(line)) return {};
  return line;
}

// The readable form, without the quotes around a string.
std::string print_text(const vm::VM& machine, VMValue value) {
  std::string text = natives::value_to_pr_string(machine, value);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}

}  // namespace

vm::NativeHandlerFn make_console_handler() {
  return [](vm::VM& machine, vm::StringKey op_name, std::vector<VMValue> args) -> Result<HandlerAction, VMError> {
    const std::string_view op = machine.text_of(op_name);
    if (op == "print") {
      if (!args.empty()) write_stdout(print_text(machine, args[0]));
    } else if (op == "println") {
      write_stdout(args.empty() ? std::string("\n") : print_text(machine, args[0]) + "\n");
    } else if (op == "read-line") {
      const std::string line = read_stdin_line();
      return HandlerAction::resume(machine.alloc_string(line));
    }
    return HandlerAction::resume(VMValue::nil());
  };
}

vm::NativeHandlerFn make_random_handler(std::shared_ptr<StopSignal> stop) {
  return [stop = std::move(stop)](vm::VM& machine, vm::StringKey op_name,
                                  std::vector<VMValue> args) -> Result<HandlerAction, VMError> {
    const std::string_view op = machine.text_of(op_name);
    if (op == "rand") {
      constexpr double kUnit = 1.0 / 9007199254740992.0;  // 2^-53
      return HandlerAction::resume(VMValue::floating(static_cast<double>(generator()() >> 11) * kUnit));
    }
    if (op == "rand-int") {
      if (args.empty() || !args[0].is_int()) return fail(VMError::type_error("rand-int expects an integer argument"));
      const std::int64_t bound = args[0].int_value();
      if (bound <= 0) {
        // Not a language error: a kind no language handler may catch carries it out of the run.
        stop->message = kEmptyRangeMessage;
        return fail(VMError::stack_overflow(kEmptyRangeMessage));
      }
      std::uniform_int_distribution<std::int64_t> pick(0, bound - 1);
      return HandlerAction::resume(VMValue::integer(pick(generator())));
    }
    return HandlerAction::resume(VMValue::nil());
  };
}

}  // namespace quarvel::embed
