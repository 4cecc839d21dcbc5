// Keeps the compiler from fusing a product and a sum into one multiply-add, whatever the build's flags.
//
// The weights must have the bits of the formula, each product rounded on its
// own. GCC fuses by default wherever the processor has a fused multiply-add
// (in the four-lane code on x86-64, everywhere on aarch64), in every dialect,
// and hosts' build commands do not say -ffp-contract=off; clang fuses within
// an expression unless told otherwise. Include this first, before any code.
// Only an explicit -ffp-contract=fast under clang, or -ffast-math, overrides it.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
