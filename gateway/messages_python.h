// The texts of the Python module's refusals that the Octave and MEX modules have no need of (two more are in messages.h).
#pragma once

namespace tolvanik {
namespace pythonMessage {

// Rows that came out out of range or out of order, which the checks had let
// pass: another thread wrote the lists while the kernel read them.
constexpr const char* listsChanged = "Neighbour lists changed while the call read them";

// tolvanik.affinity's image: a 2-D array, or 3-D with the axis of its channels.
constexpr const char* imageDimensions = "Image shall have two dimensions, or three with channel_axis";
constexpr const char* channelAxis = "channel_axis shall be None or an axis of the image: 0, 1, 2, -1, -2 or -3";

}  // namespace pythonMessage
}  // namespace tolvanik
