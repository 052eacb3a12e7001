// Activation records of the interpreter: call frames, installed effect handlers, and the forms
// both take inside a captured continuation (offsets relative to the capture's prompt).
#pragma once

#include <cstdint>
#include <optional>

#include "vm/value.h"

namespace quarvel::vm {

// Carried by the frame of a running handler clause: where its handled region starts and ends.
struct HandlerGuard {
  HeapKey continuation_key;
  std::uint32_t prompt_sp = 0;
  std::uint32_t prompt_frame = 0;
  std::uint32_t abort_ip = 0;
  std::uint32_t handler_index = 0;  // the dispatched handler's position in VM::handlers
};

struct CallFrame {
  std::uint32_t ip = 0;         // next instruction
  std::uint32_t fp = 0;         // stack index of local slot 0
  std::uint32_t proto_idx = 0;
  std::optional<HeapKey> closure;  // absent for top-level code and resumption frames
  std::uint8_t arg_count = 0;
  std::optional<HandlerGuard> handler_guard;
  std::optional<std::uint32_t> return_at_ip;     // the frame returns by itself when ip reaches it
  std::optional<std::uint32_t> cleanup_fp;       // where such a self-return cuts the stack back to
  std::optional<std::uint32_t> remask_handler_idx;  // handler to mask again when the frame is popped
};

// One installed handler; the last entry of VM::handlers is the innermost.
struct Handler {
  EffectId effect_id = 0;
  std::optional<HeapKey> handler_closure;  // called for every operation of the effect
  std::optional<HeapKey> dispatch_table;   // map operation symbol -> clause closure
  std::uint32_t handler_ip = 0;
  std::uint32_t handler_proto = 0;
  std::uint32_t prompt_sp = 0;     // a capture takes the stack above this length...
  std::uint32_t prompt_frame = 0;  // ...and the frames above this count
  std::uint32_t install_prompt_sp = 0;
  std::uint32_t install_prompt_frame = 0;
  std::uint32_t abort_ip = 0;  // where the installing frame continues after an abort
  bool masked = false;         // skipped by dispatch while one of its own clauses runs
};

// A frame inside a continuation; stack positions are relative to the capture's prompt_sp.
struct CapturedFrame {
  std::uint32_t ip = 0;
  std::uint32_t proto_idx = 0;
  std::uint32_t fp_offset = 0;
  std::optional<HeapKey> closure;
  std::uint8_t arg_count = 0;
  std::optional<std::uint32_t> return_at_ip;  // absolute instruction index
  std::optional<std::uint32_t> cleanup_fp_offset;
  // As they were at the capture; a resumption moves them along with the frames.
  std::optional<HandlerGuard> handler_guard;
  std::optional<std::uint32_t> remask_handler_idx;
};

// A handler inside a continuation; stack values relative to prompt_sp, frame counts to prompt_frame.
struct CapturedHandler {
  EffectId effect_id = 0;
  std::optional<StringKey> op_name;
  std::uint32_t handler_ip = 0;
  std::uint32_t handler_proto = 0;
  std::optional<HeapKey> handler_closure;
  std::optional<HeapKey> dispatch_table;
  bool masked = false;
  std::uint32_t abort_ip = 0;
  std::uint32_t prompt_sp_offset = 0;
  std::uint32_t prompt_frame_offset = 0;
  std::uint32_t install_prompt_sp_offset = 0;
  std::uint32_t install_prompt_frame_offset = 0;
};

}  // namespace quarvel::vm
