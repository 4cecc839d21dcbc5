// The argument checks of a tolvanik_neighbours call: the whole-number and range tests, then the limits of the outputs.
#include "neighbours_arguments.h"

#include <cmath>

#include "memory_left.h"
#include "messages.h"

namespace tolvanik {

namespace {

bool isNumber(const ArrayView& a) {
    return a.arrayClass != ArrayClass::logicalClass && a.arrayClass != ArrayClass::charClass &&
           a.arrayClass != ArrayClass::other && !a.complex;
}

bool isScalar(const ArrayView& a) { return a.rows == 1 && a.cols == 1; }

// A whole number as the m-file tests it, x == fix (x): infinities are whole, NaN is not.
bool isWhole(const ArrayView& a) { return readsNeighbourScalar(a) && a.first == std::trunc(a.first); }

// Every step beyond both dimensions gives the one-pixel subgrid, so larger
// ones, up to any double, are taken as this one.
constexpr double largestStep = 2147483648.0;

}  // namespace

const char* checkCallCounts(int outputs, int inputs, int inputSlots, int outputSlots, const char* usage) {
    if (inputs > inputSlots) return neighbourMessage::tooManyInputs;
    if (outputs > outputSlots) return neighbourMessage::tooManyOutputs;
    if (inputs < inputSlots) return usage;
    return nullptr;
}

const char* checkNeighbourCounts(int outputs, int inputs) {
    return checkCallCounts(outputs, inputs, neighbourSlotCount, neighbourOutputCount, neighbourMessage::usage);
}

bool readsNeighbourScalar(const ArrayView& a) { return isNumber(a) && isScalar(a); }

const ArgumentReads neighbourReads{[](int, const ArrayView&) { return false; },
                                   [](int, const ArrayView& a) { return readsNeighbourScalar(a); }};

const char* checkNeighbourArguments(const ArrayView (&args)[neighbourSlotCount], NeighbourGrid& grid,
                                    NeighbourShape& shape) {
    const ArrayView &m = args[imageRowsSlot], &n = args[imageColsSlot];
    const ArrayView &step = args[stepSlot], &radius = args[radiusSlot];
    if (!isWhole(m) || !isWhole(n) || !(m.first >= 1) || !(n.first >= 1)) return neighbourMessage::imageSize;
    // An infinite step would make every pixel index 0 times infinity.
    if (!isWhole(step) || !(step.first >= 1) || std::isinf(step.first)) return neighbourMessage::step;
    if (!readsNeighbourScalar(radius) || !(radius.first >= 0) || std::isinf(radius.first)) {
        return neighbourMessage::radius;
    }
    if (m.first * n.first > 2147483647.0) return neighbourMessage::pixelCount;

    grid.imageRows = static_cast<uint32_t>(m.first);
    grid.imageCols = static_cast<uint32_t>(n.first);
    grid.step = static_cast<uint32_t>(step.first < largestStep ? step.first : largestStep);
    grid.radius = radius.first;
    if (!shapeOfNeighbours(grid, shape)) return neighbourMessage::entryCount;
    // The weights take a squared pixel distance in 32 bits; a farther pair
    // would be given a wrapped one. step^2 is below 2^63 once the step is
    // capped, so the test divides rather than multiplies.
    const uint64_t step2 = uint64_t{grid.step} * grid.step;
    if (shape.farthest2 > 0x7fffffffu / step2) return neighbourMessage::farApart;
    return nullptr;
}

uint64_t neighbourOutputBytes(const NeighbourShape& shape) {
    // nbrIndex and nbrRow, then subgrid and nbrStart, then subRows and subCols.
    return 8 * uint64_t{shape.entries} + 12 * uint64_t{shape.subCount} + 4 + 16;
}

const char* checkNeighbourRoom(const NeighbourShape& shape) {
    return memoryRefusal(neighbourOutputBytes(shape), neighbourMessage::outOfMemory);
}

}  // namespace tolvanik
