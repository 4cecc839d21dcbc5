// The texts of the Python module's refusals and warning that the Octave and MEX modules have no need of (two more are in messages.h).
#pragma once

namespace tolvanik {
namespace pythonMessage {

// Rows that came out out of range or out of order, which the checks had let
// pass: another thread wrote the lists while the kernel read them.
constexpr const char* listsChanged = "Neighbour lists changed while the call read them";

// tolvanik.affinity's image: a 2-D array, or 3-D with the axis of its channels.
constexpr const char* imageDimensions = "Image shall have two dimensions, or three with channel_axis";
constexpr const char* channelAxis = "channel_axis shall be None or an axis of the image: 0, 1, 2, -1, -2 or -3";
// The warning of a channel axis longer than both others, with the axis and the three lengths.
constexpr const char* longChannelAxis =
    "channel_axis = %lld gives %lld channels, more than the image's %lld rows and %lld columns; were its rows or "
    "columns meant as the channels?";

}  // namespace pythonMessage
}  // namespace tolvanik
