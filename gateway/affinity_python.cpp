// The Python entry point of tolvanik.affinity: the same checks, memory check and kernels as tolvanik_affinity, over a NumPy image of any real dtype, layout and channel axis, into arrays that NumPy adopts.
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "affinity_arguments.h"
#include "affinity_lists.h"
#include "affinity_memory.h"
#include "affinity_warnings.h"
#include "blocks_python.h"
#include "host_python.h"
#include "messages.h"
#include "messages_python.h"
#include "module_python.h"
#include "threaded_weights.h"

namespace tolvanik {

namespace py = pybind11;

namespace {

// The Python call's own arguments after the six of tolvanik_affinity.
constexpr int channelAxisSlot = affinitySlotCount;
constexpr int threadsSlot = affinitySlotCount + 1;

// A view of a class that tolvanik_affinity's checks would take for an image,
// and so one whose dimensions count.
bool isImageClass(const ArrayView& a) {
    return a.arrayClass != ArrayClass::charClass && a.arrayClass != ArrayClass::other && !a.complex && !a.sparse;
}

// No real number at all: a fault of type, where a number out of range, or an
// array of several, is one of value.
bool isNoNumber(const ArrayView& a) {
    return a.arrayClass == ArrayClass::other || a.arrayClass == ArrayClass::charClass ||
           a.arrayClass == ArrayClass::logicalClass || a.complex;
}

// The image as the kernels read it: its values as doubles, channel after
// channel, each a plane in row-major order over the image as the caller
// passed it (NumPy's own C order). It is the caller's array itself where that
// is already so; otherwise NumPy makes it (values as float64 takes them).
struct KernelImage {
    py::array moved;  // channels first: a view of the caller's array
    bool converted;
};

KernelImage planesOf(const py::array& image, const py::object& channelAxis) {
    const py::module_ numpy = py::module_::import("numpy");
    KernelImage k;
    // Views, never copies: a 1-D image as one column of one channel.
    k.moved = !channelAxis.is_none() ? py::array(numpy.attr("moveaxis")(image, channelAxis, 0))
              : image.ndim() == 1    ? py::array(numpy.attr("expand_dims")(image, py::make_tuple(0, 2)))
                                     : py::array(numpy.attr("expand_dims")(image, 0));
    const py::dtype dtype = k.moved.dtype();
    const bool doubles = dtype.kind() == 'f' && dtype.itemsize() == 8 && dtype.attr("isnative").cast<bool>();
    k.converted = !(doubles && (k.moved.flags() & py::array::c_style));
    return k;
}

// The weights of count columns from column first into block, as buildAffinity
// makes all of them, on up to threads threads: a single-channel image through
// tolvanik's own kernel, a colour one through its own way.
void fillAffinityBlock(const AffinityCall& call, const AffinityLists& lists, const double* image, uint32_t first,
                       uint32_t count, const WeightOutput<int>& block, uint32_t threads) {
    if (call.channels == 1) {
        const WeightInputs in = weightInputsOf(call, lists, image, first, count);
        // Every centre of these lists lies in the image: the hook is never called.
        buildWeightsThreaded(in, block, WarningHook{[](void*, const char*) {}, nullptr}, threadingOf(threads));
    } else {
        const ColourInputs in = colourInputsOf(call, lists, image, first, count);
        buildColourWeightsThreaded(in, block, threadingOf(threads));
    }
}

// NumPy's bool scalar, which Python's bool check does not see, and an array
// of bools (of no dimensions, which NumPy would refuse as an index in its own words).
bool isNumpyBool(const py::object& value) {
    if (py::isinstance<py::array>(value)) return py::reinterpret_borrow<py::array>(value).dtype().kind() == 'b';
    return py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

// The most channels of a picture's colours (grey and alpha, RGB, RGBA).
constexpr py::ssize_t colourAxisMost = 4;

// A warning of the module's category, which -W error turns into an exception.
void warn(const char* text) {
    if (PyErr_WarnEx(pyHost::warningCategory, text, 2) < 0) throw py::error_already_set();
}

}  // namespace

py::tuple affinityPython(const py::tuple& args) {
    pyHost::Scalars scalars{};
    ArrayView views[affinitySlotCount] = {};
    for (int slot = 0; slot < affinitySlotCount; ++slot) {
        views[slot] = pyHost::viewOf(args[slot], slot, affinityReads, scalars, -1);
    }
    // The image's extent as the kernels number it: its columns as their rows,
    // its rows as their columns, so that pixels, and so the nodes, come in
    // row-major order over the image as it was passed.
    const py::object imageArg = args[affinityImageSlot], channelAxis = args[channelAxisSlot];
    ImageExtent extent{};
    py::array image;
    py::ssize_t longAxis = 0;
    bool longChannels = false;
    if (isImageClass(views[affinityImageSlot])) {
        // A Python number or a NumPy scalar is an image of no dimensions.
        const bool isArray = py::isinstance<py::array>(imageArg);
        if (!isArray && !scalars.arrays[affinityImageSlot]) throw py::value_error(pythonMessage::imageDimensions);
        image = py::reinterpret_borrow<py::array>(isArray ? imageArg : scalars.arrays[affinityImageSlot]);
        const py::ssize_t dims = image.ndim();
        const bool colour = !channelAxis.is_none();
        // A logical is no axis, as it is no step or thread count: Python's
        // bool and NumPy's, which has an index of its own.
        if (colour && (PyBool_Check(channelAxis.ptr()) || isNumpyBool(channelAxis) ||
                       !(PyLong_Check(channelAxis.ptr()) || PyIndex_Check(channelAxis.ptr())))) {
            throw py::type_error(pythonMessage::channelAxis);
        }
        if (colour ? dims != 3 : dims != 1 && dims != 2) throw py::value_error(pythonMessage::imageDimensions);
        // An axis beyond the machine's integers clipped to one, and so refused as out of range.
        py::ssize_t axis = colour ? PyNumber_AsSsize_t(channelAxis.ptr(), nullptr) : 0;
        if (axis == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (colour && (axis < -3 || axis > 2)) throw py::value_error(pythonMessage::channelAxis);
        const py::ssize_t asGiven = axis;
        axis = axis < 0 ? axis + 3 : axis;
        // A 1-D image is one column, as a vector is in Octave.
        py::ssize_t shape[3] = {image.shape(0), dims > 1 ? image.shape(1) : 1, 1};
        if (colour) {
            py::ssize_t k = 0;
            for (py::ssize_t d = 0; d < 3; ++d) {
                if (d != axis) shape[k++] = image.shape(d);
            }
            shape[2] = image.shape(axis);
        }
        extent = ImageExtent{static_cast<uint64_t>(shape[1]), static_cast<uint64_t>(shape[0]),
                             static_cast<uint64_t>(shape[2])};
        // More channels than rows and than columns, with another axis as short
        // as a picture's colours and the named one longer: most likely the
        // picture's own rows (an H x W x 3 array with channel_axis=0), taken
        // as asked. A cube of many bands, or a picture of a pixel or two, is
        // no such mistake.
        const py::ssize_t shortest = shape[0] < shape[1] ? shape[0] : shape[1];
        if (colour && shape[2] > shape[0] && shape[2] > shape[1] && shortest <= colourAxisMost &&
            shape[2] > colourAxisMost) {
            longAxis = asGiven;
            longChannels = true;
        }
    }
    AffinityCall call{};
    AffinityText named;
    if (const char* fault = checkAffinityArguments(views, extent, call, named)) {
        const int slot = fault == affinityMessage::imageClass ? affinityImageSlot
                         : fault == neighbourMessage::step    ? affinityStepSlot
                         : fault == neighbourMessage::radius  ? affinityRadiusSlot
                         : fault == affinityMessage::unitDist2 ? affinityUnitSlot
                         : fault == affinityMessage::sigmaDist ? affinitySigmaDistSlot
                         : fault == affinityMessage::sigmaInt  ? affinitySigmaIntSlot
                                                               : -1;
        pyHost::fail(fault, slot >= 0 && isNoNumber(views[slot]));
    }
    const uint32_t threads = pyHost::threadsOf(args[threadsSlot]);
    if (longChannels) {
        AffinityText text;
        std::snprintf(text.text, sizeof text.text, pythonMessage::longChannelAxis,
                      static_cast<long long>(longAxis), static_cast<long long>(extent.channels),
                      static_cast<long long>(extent.cols), static_cast<long long>(extent.rows));
        warn(text.text);
    }

    // Everything that the call holds at once, refused before any of it is made.
    const KernelImage planes = planesOf(image, channelAxis);
    AffinityText room;
    if (const char* fault = checkAffinityRoom(affinityBytes(call, planes.converted, sizeof(int32_t), 1), room)) {
        pyHost::failMemory(fault);
    }
    const py::array doubles =
        planes.converted ? py::array(py::module_::import("numpy").attr("ascontiguousarray")(planes.moved, "float64"))
                         : planes.moved;
    const double* const pixels = static_cast<const double*>(doubles.data());
    // A Ctrl-C during the conversion, which holds the lock, is answered before the lists are made.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();

    const uint32_t subCount = call.shape.subCount, entries = call.shape.entries;
    pyHost::Buffer<int32_t> colStart, rowIndex;
    pyHost::Buffer<double> value;
    if (!colStart.allocate(uint64_t{subCount} + 1) || !rowIndex.allocate(entries) || !value.allocate(entries)) {
        pyHost::failMemory(affinityMessage::outOfMemory);
    }
    // The lists in buffers of this host's, with large pages under them as
    // under the result: written once by tolvanik_neighbours' kernel, dropped
    // at the end of the call.
    pyHost::Buffer<double> subgrid;
    pyHost::Buffer<uint32_t> nbrIndex, nbrStart;
    pyHost::Buffer<int32_t> nbrRow;
    if (!subgrid.allocate(subCount) || !nbrIndex.allocate(entries) || !nbrStart.allocate(uint64_t{subCount} + 1) ||
        !nbrRow.allocate(entries)) {
        pyHost::failMemory(affinityMessage::outOfMemory);
    }
    AffinityLists lists;
    lists.subgrid = subgrid.data;
    lists.nbrIndex = nbrIndex.data;
    lists.nbrStart = nbrStart.data;
    lists.nbrRow = nbrRow.data;
    const WeightOutput<int> out{colStart.data, rowIndex.data, value.data, entries};
    pyHost::Interrupts interrupts;
    BlockEnd end = BlockEnd::done;
    {
        py::gil_scoped_release free;
        // The lists and then the weights, each a run of columns at a time,
        // with Ctrl-C answered between runs.
        end = listInRuns(call.grid, call.shape, NeighbourOutput{lists.subgrid, lists.nbrIndex, lists.nbrStart,
                                                                lists.nbrRow},
                         threads, interrupts.stop());
        if (end == BlockEnd::done) {
            // The lists are the call's own: nothing changes them, and their rows need no check.
            end = fillInBlocks(subCount, lists.nbrStart, out, false, subCount, threads, interrupts.stop(),
                               [&](uint32_t first, uint32_t count, const WeightOutput<int>& block) {
                                   fillAffinityBlock(call, lists, pixels, first, count, block, threads);
                               });
        }
    }
    if (end == BlockEnd::malformed) throw std::runtime_error(neighbourMessage::miscounted);
    if (end == BlockEnd::stopped) throw py::error_already_set();

    // The values that are not finite first: the scale is that of the others.
    AffinityText nonFinite;
    if (const char* text = nonFiniteWarning(call, pixels, out, nonFinite)) warn(text);
    AffinityText warning;
    if (const char* text = scaleWarning(call, pixels, value.data, entries, warning)) warn(text);
    // The subgrid's rows and columns in the image as passed, and its spacing
    // (a step beyond both dimensions taken as 2^31).
    const py::tuple subShape = py::make_tuple(call.shape.subCols, call.shape.subRows);
    return py::make_tuple(value.adopt(entries), rowIndex.adopt(entries), colStart.adopt(uint64_t{subCount} + 1),
                          subCount, subShape, call.grid.step);
}

}  // namespace tolvanik
