// The memory of a tolvanik_affinity call: its byte count, checked against what the system has left before anything is made; and that figure for the query ("memory").
#pragma once

#include <cstddef>
#include <cstdint>

#include "affinity_arguments.h"

namespace tolvanik {

// The most memory that a call holds at once: the image as doubles where the
// host gives another class (convertedImage), the neighbour lists, the matrix
// with its index of indexBytes (copies times, where the host copies it on its
// way back) and the subgrid's S x 2 doubles.
uint64_t affinityBytes(const AffinityCall& call, bool convertedImage, uint32_t indexBytes, uint32_t copies);

// Bytes as a person reads them, to one decimal from 1000 on: "999 bytes",
// "23.1 GB".
void describeBytes(char* text, size_t size, uint64_t bytes);

// A message that gives the numbers: where bytes do not fit in the memory
// left, it is written into text and returned; where TOLVANIK_MEMORY_LIMIT is
// not a size, that message; otherwise nullptr.
const char* checkAffinityRoom(uint64_t bytes, AffinityText& room);

// The answer to tolvanik_affinity ("memory"): what counts as left now, the
// figure that a call's own check compares with (the system asked whatever
// the size), in bytes as a double, Inf where neither the system nor the cap
// says. Returns nullptr, or the message where TOLVANIK_MEMORY_LIMIT is not a
// size, or where more than one output is asked for.
const char* memoryLeftAnswer(int outputs, double& bytes);

}  // namespace tolvanik
