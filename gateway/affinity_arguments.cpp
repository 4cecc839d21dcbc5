// The argument checks of a tolvanik_affinity call, in the order of its inputs.
#include "affinity_arguments.h"

#include <cmath>
#include <cstdio>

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

}  // namespace tolvanik
