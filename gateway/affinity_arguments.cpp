// The argument checks of a tolvanik_affinity call, its memory, and its warnings for an image far from the scale of sigmaInt and for a sigmaDist far below the subgrid's spacing.
#include "affinity_arguments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "memory_left.h"
#include "messages.h"
#include "neighbours_arguments.h"

namespace tolvanik {

namespace {

bool isRealScalar(const ArrayView& a) { return readsNeighbourScalar(a); }

bool isImageClass(const ArrayView& a) {
    return a.arrayClass != ArrayClass::charClass && a.arrayClass != ArrayClass::other && !a.complex && !a.sparse;
}

// A view of a whole number, as tolvanik_neighbours' checks read M and N.
ArrayView dimensionView(uint64_t value) {
    ArrayView v{};
    v.arrayClass = ArrayClass::doubleClass;
    v.rows = v.cols = 1;
    v.dimensions = 2;
    v.first = static_cast<double>(value);
    return v;
}

}  // namespace

void describeBytes(char* text, size_t size, uint64_t bytes) {
    static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    double amount = static_cast<double>(bytes);
    int unit = 0;
    while (amount >= 1000.0 && unit < 6) {
        amount /= 1000.0;
        ++unit;
    }
    if (unit == 0) std::snprintf(text, size, "%llu bytes", static_cast<unsigned long long>(bytes));
    else std::snprintf(text, size, "%.1f %s", amount, units[unit]);
}

namespace {

template <typename T>
void copyAsDoubles(const void* data, uint64_t count, double* out) {
    const T* in = static_cast<const T*>(data);
    for (uint64_t k = 0; k < count; ++k) out[k] = static_cast<double>(in[k]);
}

// Beyond these ratios of the values' range to sigmaInt, the intensity term
// either leaves almost every weight beyond the unit distance 0 (a difference
// of a tenth of the range already gives exp (-100) or less) or changes none
// by more than about 1e-4.
constexpr double farAboveScale = 100.0;
constexpr double farBelowScale = 0.01;

}  // namespace

const char* checkAffinityCounts(int outputs, int inputs) {
    return checkCallCounts(outputs, inputs, affinitySlotCount, affinityOutputCount, affinityMessage::usage);
}

const ArgumentReads affinityReads{[](int, const ArrayView&) { return false; },
                                  [](int slot, const ArrayView& a) {
                                      return slot != affinityImageSlot && readsNeighbourScalar(a);
                                  }};

const char* checkAffinityArguments(const ArrayView (&args)[affinitySlotCount], const ImageExtent& extent,
                                   AffinityCall& call, AffinityText& text) {
    // The message with the value where there is one to give.
    auto withValue = [&text](const char* message, const ArrayView& a) -> const char* {
        if (!isRealScalar(a)) return message;
        // As Octave prints them: NaN, Inf, -Inf, and numbers to six digits.
        const double x = a.first;
        if (std::isnan(x)) std::snprintf(text.text, sizeof text.text, "%s, not NaN", message);
        else if (std::isinf(x)) std::snprintf(text.text, sizeof text.text, "%s, not %sInf", message, x < 0 ? "-" : "");
        else std::snprintf(text.text, sizeof text.text, "%s, not %g", message, x);
        return text.text;
    };
    const ArrayView& image = args[affinityImageSlot];
    if (!isImageClass(image)) return affinityMessage::imageClass;
    if (extent.rows == 0 || extent.cols == 0 || extent.channels == 0) return affinityMessage::emptyImage;
    // Each factor below 2^31 first, so that the product cannot wrap.
    const uint64_t limit = 0x7fffffffu;
    if (extent.rows > limit || extent.cols > limit || extent.channels > limit ||
        extent.rows * extent.cols > limit || extent.rows * extent.cols * extent.channels > limit) {
        // Each factor is below 2^32 on every host that can hold the array, so the product is at most 2^96:
        // as a double.
        const double elements = static_cast<double>(extent.rows) * static_cast<double>(extent.cols) *
                                static_cast<double>(extent.channels);
        std::snprintf(text.text, sizeof text.text, "%s, not %.0f", affinityMessage::imageSize, elements);
        return text.text;
    }

    // STEP and RADIUS as tolvanik_neighbours checks them, with the image's own M and N.
    const ArrayView neighbourArgs[neighbourSlotCount] = {dimensionView(extent.rows), dimensionView(extent.cols),
                                                         args[affinityStepSlot], args[affinityRadiusSlot]};
    if (const char* fault = checkNeighbourArguments(neighbourArgs, call.grid, call.shape)) return fault;

    const ArrayView &unit = args[affinityUnitSlot], &sigmaDist = args[affinitySigmaDistSlot],
                    &sigmaInt = args[affinitySigmaIntSlot];
    // The only number refused here is NaN, which the text names.
    if (!isRealScalar(unit) || std::isnan(unit.first)) return affinityMessage::unitDist2;
    // The reciprocal of the square, as the kernels make it: below about
    // 7.5e-155 the square is below 1 / DBL_MAX, and the weights would be
    // 0 * Inf, NaN.
    auto reciprocalOfSquareIsFinite = [](double s) { return std::isfinite(1.0 / (s * s)); };
    if (!isRealScalar(sigmaDist) || !(sigmaDist.first > 0) || std::isinf(sigmaDist.first)) {
        return withValue(affinityMessage::sigmaDist, sigmaDist);
    }
    if (!reciprocalOfSquareIsFinite(sigmaDist.first)) return withValue(affinityMessage::sigmaDistTiny, sigmaDist);
    if (!isRealScalar(sigmaInt) || !(sigmaInt.first > 0) || std::isinf(sigmaInt.first)) {
        return withValue(affinityMessage::sigmaInt, sigmaInt);
    }
    if (!reciprocalOfSquareIsFinite(sigmaInt.first)) return withValue(affinityMessage::sigmaIntTiny, sigmaInt);
    call.channels = static_cast<uint32_t>(extent.channels);
    call.imageElements = extent.rows * extent.cols * extent.channels;
    call.unitDist2 = unit.first;
    call.sigmaDist = sigmaDist.first;
    call.sigmaInt = sigmaInt.first;
    return nullptr;
}

uint64_t affinityBytes(const AffinityCall& call, bool convertedImage, uint32_t indexBytes, uint32_t copies) {
    const uint64_t subCount = call.shape.subCount, entries = call.shape.entries;
    const uint64_t image = convertedImage ? 8 * call.imageElements : 0;
    const uint64_t lists = 8 * entries + 12 * subCount + 4;
    const uint64_t matrix = copies * ((8 + uint64_t{indexBytes}) * entries + indexBytes * (subCount + 1));
    return image + lists + matrix + 16 * subCount;
}

const char* checkAffinityRoom(uint64_t bytes, AffinityText& room) {
    // One reading, so that the numbers are those the check compared.
    const MemoryRoom verdict = memoryRoom(bytes);
    if (verdict.fits) return nullptr;
    if (verdict.fault != nullptr) return verdict.fault;
    char needs[32], left[32];
    describeBytes(needs, sizeof needs, bytes);
    describeBytes(left, sizeof left, verdict.left);
    std::snprintf(room.text, sizeof room.text, "%s: needs %s, %s left", affinityMessage::outOfMemory, needs, left);
    return room.text;
}

void imageAsDoubles(const void* data, ElementClass elementClass, uint64_t count, double* out) {
    switch (elementClass) {
        case ElementClass::float64: copyAsDoubles<double>(data, count, out); break;
        case ElementClass::float32: copyAsDoubles<float>(data, count, out); break;
        case ElementClass::int8: copyAsDoubles<int8_t>(data, count, out); break;
        case ElementClass::uint8: copyAsDoubles<uint8_t>(data, count, out); break;
        case ElementClass::int16: copyAsDoubles<int16_t>(data, count, out); break;
        case ElementClass::uint16: copyAsDoubles<uint16_t>(data, count, out); break;
        case ElementClass::int32: copyAsDoubles<int32_t>(data, count, out); break;
        case ElementClass::uint32: copyAsDoubles<uint32_t>(data, count, out); break;
        case ElementClass::int64: copyAsDoubles<int64_t>(data, count, out); break;
        case ElementClass::uint64: copyAsDoubles<uint64_t>(data, count, out); break;
        // A host's logical is one byte, 0 or 1.
        case ElementClass::logical: copyAsDoubles<uint8_t>(data, count, out); break;
        case ElementClass::none: break;
    }
}

const char* scaleWarning(const AffinityCall& call, const double* image, const double* value, uint32_t entries,
                         AffinityText& warning) {
    // The range of the finite values; an image of one value has none to compare.
    double low = INFINITY, high = -INFINITY;
    for (uint64_t k = 0; k < call.imageElements; ++k) {
        const double x = image[k];
        if (!std::isfinite(x)) continue;
        low = x < low ? x : low;
        high = x > high ? x : high;
    }
    const double range = high - low;
    if (!(range > 0) || std::isinf(range)) return nullptr;
    const double ratio = range / call.sigmaInt;
    if (!(ratio > farAboveScale || ratio < farBelowScale)) return nullptr;
    uint32_t zeros = 0;
    for (uint32_t k = 0; k < entries; ++k) zeros += value[k] == 0.0;
    std::snprintf(warning.text, sizeof warning.text,
                  "the image's values span %g (%g to %g), %g times SIGMAINT = %g; %lu of %lu weights are 0", range,
                  low, high, ratio, call.sigmaInt, static_cast<unsigned long>(zeros),
                  static_cast<unsigned long>(entries));
    return warning.text;
}

namespace {

// The smallest squared pixel distance, beyond unitDist2, of the pairs of two
// pixels that the call's lists hold (lattice offsets di, dj within the subgrid and within the
// disc), or infinity where every pair is within the unit distance. For each
// di the smallest such dj, so the work grows with the disc's rows alone.
double nearestBeyondUnit(const AffinityCall& call) {
    const uint64_t radius2 = call.shape.radius2Floor;
    const uint64_t reach = wholeSquareRoot(radius2);
    const uint64_t rowReach = std::min<uint64_t>(call.shape.subRows - 1u, reach);
    const uint64_t colReach = std::min<uint64_t>(call.shape.subCols - 1u, reach);
    const double step2 = static_cast<double>(call.grid.step) * static_cast<double>(call.grid.step);
    double nearest = INFINITY;
    for (uint64_t di = 0; di <= rowReach; ++di) {
        // Pixel distances are those of the lattice times the step; both below 2^53 here.
        auto d2 = [&](uint64_t dj) { return step2 * static_cast<double>(di * di + dj * dj); };
        const double room = call.unitDist2 / step2 - static_cast<double>(di * di);
        uint64_t dj = 0;
        if (room >= static_cast<double>(colReach) * static_cast<double>(colReach) + 1.0) continue;
        if (room >= 0) dj = static_cast<uint64_t>(std::sqrt(room));
        // The square root's rounding, either way.
        while (dj > 0 && d2(dj - 1) > call.unitDist2) --dj;
        while (d2(dj) <= call.unitDist2) ++dj;
        // A pixel's own pair weighs 1 whatever SIGMADIST (a UNITDIST2 below 0 leaves it
        // beyond the unit distance), so it says nothing of SIGMADIST: the nearest other.
        if (di == 0 && dj == 0) dj = 1;
        if (dj > colReach || di * di + dj * dj > radius2) continue;
        nearest = std::min(nearest, d2(dj));
    }
    return nearest;
}

}  // namespace

const char* sigmaDistWarning(const AffinityCall& call, AffinityText& warning) {
    const double nearest = nearestBeyondUnit(call);
    if (std::isinf(nearest)) return nullptr;
    // The largest weight beyond the unit distance, as the kernel forms it for equal values.
    const double largest = std::exp((-nearest) * (1 / (call.sigmaDist * call.sigmaDist)));
    // Below half the spacing of doubles at 1, a weight is lost beside the pixel's own 1 in its degree.
    if (!(largest < std::numeric_limits<double>::epsilon() / 2)) return nullptr;
    std::snprintf(warning.text, sizeof warning.text,
                  "SIGMADIST = %g leaves every weight beyond the unit distance below 1.1e-16 (at most %g, at %g "
                  "pixels); were SIGMADIST and SIGMAINT swapped?",
                  call.sigmaDist, largest, std::sqrt(nearest));
    return warning.text;
}

const char* AffinityLists::make(const AffinityCall& call) {
    const uint32_t subCount = call.shape.subCount, entries = call.shape.entries;
    subgrid = allocateArray<double>(subCount);
    nbrIndex = allocateArray<uint32_t>(entries);
    nbrStart = allocateArray<uint32_t>(uint64_t{subCount} + 1);
    nbrRow = allocateArray<int32_t>(entries);
    if (!subgrid || !nbrIndex || !nbrStart || !nbrRow) return affinityMessage::outOfMemory;
    const NeighbourOutput out{subgrid, nbrIndex, nbrStart, nbrRow};
    return buildNeighbours(call.grid, call.shape, out) ? nullptr : neighbourMessage::miscounted;
}

void AffinityLists::drop() {
    std::free(subgrid);
    std::free(nbrIndex);
    std::free(nbrStart);
    std::free(nbrRow);
    *this = AffinityLists();
}

}  // namespace tolvanik
