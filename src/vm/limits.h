// Every fixed bound of the system, in one place: operand widths, table sizes, depths, GC tuning.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel::vm {

// Operand widths of the instruction set.
inline constexpr std::size_t kMaxCallArgs = 255;        // Call/TailCall argument byte
inline constexpr std::size_t kMaxLocals = 256;          // local slots of one frame (slot byte)
inline constexpr std::size_t kMaxUpvalues = 255;        // upvalue count byte C
inline constexpr std::size_t kMaxConstants = 65536;     // 16-bit constant index
inline constexpr std::size_t kMaxByteConstant = 256;    // PerformOp's byte-wide constant indexes
inline constexpr std::size_t kMaxGlobalSlots = 65536;   // GetGlobalSlot's 16-bit slot
inline constexpr std::size_t kMaxNatives = 65536;       // 16-bit native index
inline constexpr std::size_t kMaxElementCount = 65535;  // MakeList/Vector/Map/Set operand
inline constexpr std::int32_t kMinJumpOffset = -32768;
inline constexpr std::int32_t kMaxJumpOffset = 32767;

// Algebraic data types: a tag is (type id << 8) | variant index.
inline constexpr std::size_t kMaxTypes = 65536;
inline constexpr std::size_t kMaxVariantsPerType = 256;
inline constexpr std::size_t kMaxFieldsPerVariant = 256;

// Garbage collection is paced by bytes: a collection point collects once the bytes allocated
// since the last collection reach the bytes that survived it times kGcAllocationRatio, but never
// fewer than kGcMinBytes. The heap then peaks near (1 + ratio) times its live data, and the work
// of collecting (marking the live data) stays in proportion to allocation. The floor is small: a
// program with little live data then reuses memory that is still in the processor's caches.
inline constexpr std::uint64_t kGcAllocationRatio = 1;
inline constexpr std::uint64_t kGcMinBytes = std::uint64_t{256} << 10;
// GC stress (a debugging mode) collects at every collection point while the live data is at most
// kGcStressEveryPointBytes, and above that whenever a 1/kGcStressRatio part of it was allocated.
inline constexpr std::uint64_t kGcStressEveryPointBytes = std::uint64_t{256} << 10;
inline constexpr std::uint64_t kGcStressRatio = 32;

// Initial capacities of the interpreter's arrays.
inline constexpr std::size_t kInitialStackCapacity = 1024;
inline constexpr std::size_t kInitialFrameCapacity = 64;
inline constexpr std::size_t kInitialHandlerCapacity = 16;

// Depth limits that protect the C++ stack and memory from runaway programs.
// Tuned for the 32-bit target's default 8 MiB main-thread stack.
// The interpreter's frames and operand stack live on the heap, so their limits bound memory
// (about 250,000 frames of a few slots take some 40 MB); 100,000 nested calls fit with room.
inline constexpr std::size_t kMaxFrames = 250000;            // call frames of the interpreter
inline constexpr std::size_t kMaxStackSlots = 4000000;       // operand stack values (24 bytes each)
// Each nested run (VM::apply from a native or host, a clause guard, VM::run) takes C++ stack.
inline constexpr std::size_t kMaxNativeReentryDepth = 200;   // nested VM::apply from natives/hosts
inline constexpr std::size_t kMaxReaderDepth = 4096;         // nesting of forms in source text
inline constexpr std::uint32_t kMaxAnonFnParams = 4096;      // %N parameters of a #(...) literal
inline constexpr std::size_t kMaxCompileDepth = 1000;        // nesting of forms being compiled
// Macro calls expanded inside one another's expansions (and rounds of one macroexpand): a macro
// that keeps expanding into another call stops here. Below kMaxCompileDepth, so this says why.
inline constexpr std::size_t kMaxMacroExpansionDepth = 512;
// Nesting of a macro's result converted back to code: deeper results could not be compiled.
inline constexpr std::size_t kMaxMacroResultDepth = kMaxCompileDepth;
inline constexpr std::size_t kMaxValueDepth = 10000;         // recursive walks over nested data
inline constexpr std::size_t kMaxHostValueDepth = 1000;      // nesting the host binding converts
// Optic steps evaluated inside one another (composed paths, _first, optics run from callbacks),
// and the steps of one flattened optic path; deep updates stop at kMaxValueDepth levels of data.
inline constexpr std::size_t kMaxOpticDepth = 1000;

// Sequences a native builds from a count alone (range, repeat); larger requests fail rather than
// exhaust memory (24 bytes per element).
inline constexpr std::size_t kMaxGeneratedElements = 10000000;

}  // namespace quarvel::vm
