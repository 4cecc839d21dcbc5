// The Python entry point of tolvanik.weights: the same checks and kernel as the Octave module, into arrays that NumPy adopts.
#include <cstdint>

#include "host_python.h"
#include "memory_left.h"
#include "messages.h"
#include "module_python.h"
#include "weights.h"
#include "weights_arguments.h"

namespace tolvanik {

namespace {

// The slots of the Python call, which has no unused argument.
constexpr Slot pythonSlots[] = {imageSlot,    nbrIndexSlot, nbrStartSlot, unitDist2Slot, sigmaDistSlot,
                                sigmaIntSlot, subgridSlot,  subRowsSlot,  subColsSlot,   nbrRowSlot};

bool isTypeFault(const char* fault, const ArrayView (&views)[slotCount]) {
    if (fault == message::subgridDimensions) {
        // Numbers that hold nothing are a fault of value, not of type.
        for (Slot slot : {subRowsSlot, subColsSlot}) {
            const ArrayView& a = views[slot];
            const bool number = a.arrayClass != ArrayClass::logicalClass && a.arrayClass != ArrayClass::charClass &&
                                a.arrayClass != ArrayClass::other && !a.complex && !a.sparse;
            if (!number) return true;
        }
        return false;
    }
    return fault == message::indexClass || fault == message::indexLayout || fault == message::imageClass ||
           fault == message::subgridClass || fault == message::rowClass || fault == message::scalarClass;
}

}  // namespace

pybind11::tuple weightsPython(const pybind11::tuple& args) {
    pyHost::Scalars scalars{};
    ArrayView views[slotCount] = {};
    for (int k = 0; k < pythonSlotCount; ++k) {
        const Slot slot = pythonSlots[k];
        views[slot] = pyHost::viewOf(args[k], slot, weightReads, scalars, imageSlot);
    }
    WeightInputs in{};
    uint32_t entries = 0;
    if (const char* fault = checkArguments(views, in, entries)) pyHost::fail(fault, isTypeFault(fault, views));

    // Refused before anything is made, rather than left to the system to end
    // the process while the kernel writes it.
    const uint32_t capacity = in.nbrStart[in.subCount];
    if (const char* fault = memoryRefusal(weightOutputBytes(in.subCount, capacity, sizeof(int32_t), 1),
                                          message::outOfMemory)) {
        pyHost::failMemory(fault);
    }
    const uint64_t order = static_cast<uint32_t>(in.subCount);
    pyHost::Buffer<int32_t> colStart, rowIndex;
    pyHost::Buffer<double> value;
    if (!colStart.allocate(order + 1) || !rowIndex.allocate(capacity) || !value.allocate(capacity)) {
        pyHost::failMemory(message::outOfMemory);
    }
    // Indices of 32 bits always fit: the checks hold every array, and so the
    // result, below 2^31 elements.
    const WeightOutput<int> out{colStart.data, rowIndex.data, value.data, capacity};
    {
        pybind11::gil_scoped_release free;
        buildWeights(in, out, WarningHook{pyHost::print, nullptr});
    }
    const uint64_t stored = static_cast<uint32_t>(colStart.data[order]);
    return pybind11::make_tuple(value.adopt(stored), rowIndex.adopt(stored), colStart.adopt(order + 1), order);
}

}  // namespace tolvanik
