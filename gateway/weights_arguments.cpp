// The argument checks of a tolvanik call, on plain views of the host's arrays, the same for every host.
#include "weights_arguments.h"

#include <initializer_list>

#include "int32_arithmetic.h"
#include "messages.h"

namespace tolvanik {

namespace {

// rows times columns as a 32-bit host would count them.
int32_t count32(const ArrayView& a) { return wrapMul(wrapCount(a.rows), wrapCount(a.cols)); }

// Whether the true element count fits a 32-bit signed index.
bool fitsInt32(const ArrayView& a) {
    // Dividing the limit rather than multiplying rows by cols keeps the test itself from
    // overflowing, and the zero check guards the division. For 65536 by 32768 the quotient is
    // 65535, so the array's 2^31 elements are refused.
    return a.cols == 0 || a.rows <= static_cast<uint64_t>(int32Max) / a.cols;
}

bool isNumeric(const ArrayView& a) {
    return a.arrayClass != ArrayClass::logicalClass && a.arrayClass != ArrayClass::charClass &&
           a.arrayClass != ArrayClass::other;
}
// What the host's scalar read converts: numbers, logicals and characters.
bool isScalarReadable(const ArrayView& a) { return a.arrayClass != ArrayClass::other; }
bool isEmpty(const ArrayView& a) { return a.rows == 0 || a.cols == 0; }
bool isRealFull(const ArrayView& a) { return !a.complex && !a.sparse; }
bool isRealFullDouble(const ArrayView& a) { return a.arrayClass == ArrayClass::doubleClass && isRealFull(a); }
bool isDimension(const ArrayView& a) { return isNumeric(a) && isRealFull(a) && !isEmpty(a); }

// Runs after the array sizes are known to be true 32-bit counts, so nbrStart holds subCount + 1
// starts. The first pass proves each non-empty column's range readable from the starts alone; only
// then may the second pass read nbrRow.
const char* checkNeighbourLists(const uint32_t* nbrStart, int32_t subCount, uint32_t nbrIndexCount,
                                const int32_t* nbrRow, uint32_t nbrRowCount, uint32_t& listed) {
    const uint32_t readable = nbrIndexCount < nbrRowCount ? nbrIndexCount : nbrRowCount;
    const uint32_t capacity = nbrStart[subCount];
    if (capacity > readable) return message::listLength;

    uint64_t entries = 0;
    for (int32_t j = 0; j < subCount; ++j) {
        const uint32_t first = nbrStart[j], end = nbrStart[j + 1];
        // A start that is not below the next one means an empty column. Without this skip, the
        // unsigned subtraction below would wrap for decreasing starts.
        if (first >= end) continue;
        // The last start does not bound the earlier ones: starts 0, 9, 4 end at 4, yet the first
        // column reaches 9.
        if (end > readable) return message::listLength;
        entries += end - first;
    }
    // Starts that step back make columns overlap and list more than the last start says. Starts 0,
    // 3, 1, 4 give 3 + 0 + 3 = 6 entries against a capacity of 4. Past this test the sum fits 32
    // bits.
    if (entries > capacity) return message::listCapacity;
    listed = static_cast<uint32_t>(entries);

    // No early exit inside a column, so the compiler can vectorise the scan.
    const uint32_t order = static_cast<uint32_t>(subCount);
    for (int32_t j = 0; j < subCount; ++j) {
        bool outside = false;
        for (uint32_t k = nbrStart[j]; k < nbrStart[j + 1]; ++k) {
            // As an unsigned number a negative row becomes huge, -1 being 4294967295, so one
            // comparison refuses both ends of the range.
            outside |= static_cast<uint32_t>(nbrRow[k]) >= order;
        }
        if (outside) return message::rowRange;
    }
    return nullptr;
}

}  // namespace

bool readsData(int slot, const ArrayView& a) {
    if (!hasData(a)) return false;
    switch (a.arrayClass) {
        case ArrayClass::doubleClass:
            return slot == imageSlot || slot == subgridSlot || slot == subRowsSlot || slot == subColsSlot;
        case ArrayClass::uint32Class: return slot == nbrIndexSlot || slot == nbrStartSlot || slot == nbrRowSlot;
        case ArrayClass::int32Class: return slot == nbrRowSlot;
        default: return false;
    }
}

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file.
const ArgumentReads weightReads{readsData, readsFirst};

bool readsFirst(int slot, const ArrayView& a) {
    const bool scalarSlot = slot == unitDist2Slot || slot == sigmaDistSlot || slot == sigmaIntSlot ||
                            slot == subRowsSlot || slot == subColsSlot;
    return scalarSlot && isScalarReadable(a) && !isEmpty(a);
}

const char* checkCounts(int outputs, int inputs) {
    // Surplus inputs pass, as does a call with no outputs.
    if (inputs < slotCount) return message::inputCount;
    if (outputs > 1) return message::outputCount;
    return nullptr;
}

// Nothing is written to in before the checks on classes and sizes have passed, but a fault in the
// neighbour lists is found after it is filled. Use in and entries only when nullptr comes back.
const char* checkArguments(const ArrayView (&args)[slotCount], WeightInputs& in, uint32_t& entries) {
    const ArrayView& image = args[imageSlot];
    const ArrayView& nbrIndex = args[nbrIndexSlot];
    const ArrayView& nbrStart = args[nbrStartSlot];
    const ArrayView& subgrid = args[subgridSlot];
    const ArrayView& nbrRow = args[nbrRowSlot];

    const int32_t imageRows = wrapCount(image.rows);
    if (!isDimension(args[subRowsSlot]) || !isDimension(args[subColsSlot])) return message::subgridDimensions;
    // The product may wrap, as may the counts it is compared with; the size loop further down
    // settles that.
    const int32_t subCount = wrapMul(toInt32(args[subRowsSlot].first), toInt32(args[subColsSlot].first));

    // Only the counts must agree, not the shapes: dimensions 2 and 3 accept a subgrid of 6 by 1.
    if (subCount != count32(subgrid)) return message::subgridSize;
    if (nbrIndex.arrayClass != ArrayClass::uint32Class || nbrStart.arrayClass != ArrayClass::uint32Class) {
        return message::indexClass;
    }
    if (count32(nbrStart) != wrapAdd(subCount, 1)) return message::indexRepresentation;

    // Hosts with complex integers would give their data interleaved.
    if (!isRealFull(nbrIndex) || !isRealFull(nbrStart)) return message::indexLayout;
    if (!isRealFullDouble(image)) return message::imageClass;
    // A colour picture would otherwise be read as its planes side by side.
    if (image.dimensions != 2) return message::imageDimensions;
    if (!isRealFullDouble(subgrid)) return message::subgridClass;
    if (!(nbrRow.arrayClass == ArrayClass::int32Class || nbrRow.arrayClass == ArrayClass::uint32Class) ||
        !isRealFull(nbrRow)) {
        return message::rowClass;
    }
    for (Slot slot : {unitDist2Slot, sigmaDistSlot, sigmaIntSlot}) {
        if (!readsFirst(slot, args[slot])) return message::scalarClass;
    }
    // This makes the wrapped counts compared above true ones. Dimensions of 65536 by 65536 wrap to
    // 0 and match a subgrid of that size, which is refused here.
    for (Slot slot : {imageSlot, subgridSlot, nbrIndexSlot, nbrStartSlot, nbrRowSlot}) {
        if (!fitsInt32(args[slot])) return message::arraySize;
    }
    if (imageRows == 0 && subCount > 0) return message::emptyImage;

    in.image = static_cast<const double*>(image.data);
    in.imageRows = imageRows;
    in.pixelCount = wrapMul(imageRows, wrapCount(image.cols));
    in.subgrid = static_cast<const double*>(subgrid.data);
    in.subCount = subCount;
    in.nbrStart = static_cast<const uint32_t*>(nbrStart.data);
    in.nbrIndex = static_cast<const uint32_t*>(nbrIndex.data);
    in.nbrIndexCount = static_cast<uint32_t>(count32(nbrIndex));
    // Rows of class uint32 are read through the signed type too; the range scan casts them back,
    // so values from 2^31 up are still refused.
    in.nbrRow = static_cast<const int32_t*>(nbrRow.data);
    in.nbrRowCount = static_cast<uint32_t>(count32(nbrRow));
    in.unitDist2 = args[unitDist2Slot].first;
    in.sigmaDist = args[sigmaDistSlot].first;
    in.sigmaInt = args[sigmaIntSlot].first;
    return checkNeighbourLists(in.nbrStart, subCount, in.nbrIndexCount, in.nbrRow, in.nbrRowCount, entries);
}

uint64_t weightOutputBytes(int32_t subCount, uint32_t capacity, uint32_t indexBytes, uint32_t copies) {
    // Widened before adding 1, so the sum cannot overflow. With subCount 3, capacity 10,
    // indexBytes 8 and copies 2, the result is 2 * (16 * 10 + 8 * 4) = 384 bytes.
    const uint64_t columns = subCount > 0 ? uint64_t{static_cast<uint32_t>(subCount)} + 1 : 1;
    return copies * ((8 + uint64_t{indexBytes}) * capacity + indexBytes * columns);
}

}  // namespace tolvanik
