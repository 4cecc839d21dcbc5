// The warnings of a tolvanik_affinity call: an image far from the scale of sigmaInt, and a sigmaDist far below the subgrid's spacing.
#pragma once

#include <cstdint>

#include "affinity_arguments.h"

namespace tolvanik {

// The warning for an image whose values span a range far from the scale of
// sigmaInt, written into text and returned, or nullptr: zeros is how many of
// the entries weights came out 0.
const char* scaleWarning(const AffinityCall& call, const double* image, const double* value, uint32_t entries,
                         AffinityText& warning);

// The warning for a SIGMADIST so small beside the subgrid's spacing that every
// weight beyond the unit distance, whatever the image, is below 2^-53 of the
// unit weight (a swap of SIGMADIST and SIGMAINT, say), written into text and
// returned, or nullptr: from the call's lattice and scalars alone.
const char* sigmaDistWarning(const AffinityCall& call, AffinityText& warning);

}  // namespace tolvanik
