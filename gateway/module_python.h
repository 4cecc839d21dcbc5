// The entry points of the Python module, one per function, each in a file of its own.
#pragma once

#include <pybind11/pybind11.h>

namespace tolvanik {

// The arguments of tolvanik.weights, in the order of the Octave call without its unused slot.
constexpr int pythonSlotCount = 10;

// The arrays of the weight matrix (data, indices, indptr) and its order, from the ten arguments and threads.
pybind11::tuple weightsPython(const pybind11::tuple& args);

// The six lists of tolvanik_neighbours, from M, N, step and radius.
pybind11::tuple neighboursPython(const pybind11::tuple& args);

// The arrays of tolvanik.affinity's matrix, its order, the subgrid's shape and its spacing,
// from image, step, radius, unitDist2, sigmaDist, sigmaInt, channel_axis and threads.
pybind11::tuple affinityPython(const pybind11::tuple& args);

// The labels of a graph (numbered down the subgrid's columns, from 1) and the segments made, from its
// compressed columns (data, indices, indptr), the subgrid's rows and columns, segments, the sigmaInt and
// step that the messages name, the threads (None: affinity's default) and a callable for the progress lines
// (None: none). Only where the module is built with its segmentation.
pybind11::tuple segmentPython(const pybind11::tuple& args);

}  // namespace tolvanik
