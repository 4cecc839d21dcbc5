// The texts of the Python module's refusals and warnings that the Octave and MEX modules have no need of (the first two are in messages.h).
#pragma once

namespace tolvanik {
namespace pythonMessage {

// Rows that came out out of range or out of order, which the checks had let
// pass: another thread wrote the lists while the kernel read them.
constexpr const char* listsChanged = "Neighbour lists changed while the call read them";

}  // namespace pythonMessage
}  // namespace tolvanik
