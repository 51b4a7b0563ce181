// Runs of value and error pairs as unformatted records hold them (a value
// and its error, 4 bytes each, one pair after the other) split into two
// arrays or laid out from them. Internal to the record I/O layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recio {

// The instruction set a run takes: chosen at run time, or one given (for
// tests; Avx2 only where the processor has it). Baseline is SSE2 on x86-64.
enum class PairIsa : std::uint8_t { Best, Baseline, Avx2 };

// n pairs at src into a[0..n) and b[0..n): each times scale when `scaled`
// (the same single product as a pass over the values after the read), else
// copied bit for bit, NaN payloads included.
void split_pairs(const char* src, std::size_t n, float* a, float* b, bool scaled, float scale,
                 PairIsa isa = PairIsa::Best);

// n pairs a[i], b[i] laid out one after the other at dst (8 x n bytes).
void interleave(const float* a, const float* b, std::size_t n, char* dst,
                PairIsa isa = PairIsa::Best);

}  // namespace recio
