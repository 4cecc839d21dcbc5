// The Python entry point of tolvanik.weights: the same checks and kernel as the Octave module, into arrays that NumPy adopts.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "blocks_python.h"
#include "host_python.h"
#include "memory_left.h"
#include "messages.h"
#include "messages_python.h"
#include "module_python.h"
#include "threaded_weights.h"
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

// The kernel's warning hook, which runs with the interpreter let go: it notes
// that a centre lay outside the image, for one warning at the end of the call.
void noteOutside(void* outside, const char*) { *static_cast<bool*>(outside) = true; }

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
    const uint32_t threads = pyHost::threadsOf(args[pythonSlotCount]);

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
    // The lists are the caller's, and another thread of the caller's may write
    // them while the kernel reads them: each block's rows are checked as they
    // come out, and the kernel itself reads and writes nothing outside them.
    pyHost::Interrupts interrupts;
    bool outside = false;
    BlockEnd end;
    {
        pybind11::gil_scoped_release free;
        // On several threads, each block's starts are its own copy: the
        // threads' shares of the result are cut by them, and a start that
        // changed under the kernel could make one thread write into
        // another's share.
        std::vector<uint32_t> starts;
        end = fillInBlocks(static_cast<uint32_t>(in.subCount), in.nbrStart, out, true, static_cast<uint32_t>(order),
                           threads, interrupts.stop(),
                           [&in, &outside, &starts, threads](uint32_t first, uint32_t count,
                                                             const WeightOutput<int>& block) {
                               WeightInputs part = in;
                               part.subgrid = in.subgrid + first;
                               part.nbrStart = in.nbrStart + first;
                               part.subCount = static_cast<int32_t>(count);
                               const WarningHook hook{noteOutside, &outside};
                               if (threads <= 1) return buildWeights(part, block, hook);
                               starts.assign(part.nbrStart, part.nbrStart + count + 1);
                               part.nbrStart = starts.data();
                               buildWeightsThreaded(part, block, hook, threadingOf(threads));
                           });
    }
    if (end == BlockEnd::stopped) throw pybind11::error_already_set();
    if (end == BlockEnd::malformed) throw std::runtime_error(pythonMessage::listsChanged);
    // The kernel's warning once per call, as a warning of the module's category.
    if (outside && PyErr_WarnEx(pyHost::warningCategory, outsideImageWarning, 2) < 0) {
        throw pybind11::error_already_set();
    }
    const uint64_t stored = static_cast<uint32_t>(colStart.data[order]);
    return pybind11::make_tuple(value.adopt(stored), rowIndex.adopt(stored), colStart.adopt(order + 1), order);
}

}  // namespace tolvanik
