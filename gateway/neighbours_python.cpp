// The Python entry point of tolvanik.neighbours: the same checks and kernel as the Octave module, into arrays that NumPy adopts.
#include <cstdint>
#include <stdexcept>

#include "blocks_python.h"
#include "host_python.h"
#include "memory_left.h"
#include "messages.h"
#include "module_python.h"
#include "neighbours.h"
#include "neighbours_arguments.h"

namespace tolvanik {

pybind11::tuple neighboursPython(const pybind11::tuple& args) {
    pyHost::Scalars scalars{};
    ArrayView views[neighbourSlotCount] = {};
    for (int slot = 0; slot < neighbourSlotCount; ++slot) {
        views[slot] = pyHost::viewOf(args[slot], slot, neighbourReads, scalars, -1);
    }
    NeighbourGrid grid{};
    NeighbourShape shape{};
    if (const char* fault = checkNeighbourArguments(views, grid, shape)) {
        // A value that is no real number at all is a fault of type; a number
        // out of range one of value.
        const int first = fault == neighbourMessage::imageSize ? imageRowsSlot
                          : fault == neighbourMessage::step    ? stepSlot
                          : fault == neighbourMessage::radius  ? radiusSlot
                                                               : neighbourSlotCount;
        const int last = fault == neighbourMessage::imageSize ? imageColsSlot : first;
        bool typeFault = false;
        for (int slot = first; slot <= last && slot < neighbourSlotCount; ++slot) {
            const ArrayView& a = views[slot];
            typeFault |= a.arrayClass == ArrayClass::other || a.arrayClass == ArrayClass::charClass ||
                         a.arrayClass == ArrayClass::logicalClass || a.complex;
        }
        pyHost::fail(fault, typeFault);
    }
    if (const char* fault = checkNeighbourRoom(shape)) pyHost::failMemory(fault);

    const uint64_t subCount = shape.subCount, entries = shape.entries;
    pyHost::Buffer<double> subgrid;
    pyHost::Buffer<uint32_t> nbrIndex, nbrStart;
    pyHost::Buffer<int32_t> nbrRow;
    if (!subgrid.allocate(subCount) || !nbrIndex.allocate(entries) || !nbrStart.allocate(subCount + 1) ||
        !nbrRow.allocate(entries)) {
        pyHost::failMemory(neighbourMessage::outOfMemory);
    }
    const NeighbourOutput out{subgrid.data, nbrIndex.data, nbrStart.data, nbrRow.data};
    // On the caller's thread alone, as the Octave module's, a run of columns
    // at a time, with Ctrl-C answered between runs.
    pyHost::Interrupts interrupts;
    BlockEnd end;
    {
        pybind11::gil_scoped_release free;
        end = listInRuns(grid, shape, out, 1, interrupts.stop());
    }
    if (end == BlockEnd::stopped) throw pybind11::error_already_set();
    if (end == BlockEnd::malformed) throw std::runtime_error(neighbourMessage::miscounted);
    return pybind11::make_tuple(subgrid.adopt(subCount), shape.subRows, shape.subCols, nbrIndex.adopt(entries),
                                nbrStart.adopt(subCount + 1), nbrRow.adopt(entries));
}

}  // namespace tolvanik
