// Single-precision sine and cosine, correctly rounded.
//
// The C runtimes of Linux and Windows disagree in the last bit of sinf/cosf,
// and Orvane's output must be the same bytes on both, so the program uses
// this implementation of its own everywhere.
#pragma once

#include <array>

namespace orvane {

struct SinCos {
  float sin;
  float cos;
};

// The sine and cosine of `x` (radians), each rounded to nearest-even from the
// exact mathematical value, for every finite float, the largest included.
// sin keeps the sign of a zero. NaN and infinities give a quiet NaN (bit
// pattern 0x7FC00000) for both. Uses only integer and IEEE double arithmetic,
// so every platform computes the same bits.
SinCos sincos_f32(float x);

// sincos_f32 of three arguments, the same bits, computed side by side with
// SSE2 on x86 processors (and one after the other elsewhere).
std::array<SinCos, 3> sincos3_f32(float a, float b, float c);

}  // namespace orvane
