// Fuzzes tolvanik_affinity's MEX gateway through the stand-in host: any six arrays, and sound calls of any class and channels checked against the kernels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "affinity_arguments.h"
#include "affinity_options.h"
#include "any_array.h"
#include "colour_weights.h"
#include "fuzz_input.h"
#include "messages.h"
#include "neighbours.h"
#include "standin.h"
#include "weights.h"

namespace {

namespace message = tolvanik::affinityMessage;
namespace neighbourMessage = tolvanik::neighbourMessage;

// Whether a call may end with this text: one of the function's messages.
bool knownMessage(const std::string& text) {
    // These texts must match whole: a listed message with anything added to its end falls through
    // to the prefix test below, and is unknown unless it passes there.
    for (const char* m : {neighbourMessage::tooManyInputs, neighbourMessage::tooManyOutputs, message::usage,
                          message::imageClass, message::emptyImage, neighbourMessage::step, neighbourMessage::radius,
                          neighbourMessage::entryCount, neighbourMessage::farApart,
                          tolvanik::affinityOptionMessage::name}) {
        if (text == m) return true;
    }
    // These may name the value given after their text.
    for (const char* m : {message::imageSize, message::unitDist2, message::sigmaDist, message::sigmaInt,
                          message::sigmaDistTiny, message::sigmaIntTiny, message::outOfMemory,
                          tolvanik::affinityOptionMessage::threads}) {
        // Only the first strlen(m) characters are compared, so whatever follows the message is
        // accepted unchecked. A text shorter than the message compares unequal.
        if (text.compare(0, std::strlen(m), m) == 0) return true;
    }
    return false;
}

// A sound image: up to 12 x 12 pixels of one to four channels, of a class from the bytes.
mxArray* soundImage(FuzzInput& input, std::vector<double>& asDoubles, uint32_t& rows, uint32_t& cols,
                    uint32_t& channels) {
    // The modulus on the next line must stay equal to the length of this list. A class added here
    // also needs its own case in the switch below, unless its elements are single unsigned bytes,
    // as the default case writes them.
    const mxClassID classes[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxUINT8_CLASS, mxINT16_CLASS, mxLOGICAL_CLASS};
    const mxClassID c = classes[input.take<uint8_t>() % 5];
    rows = 1 + input.upTo(11);
    cols = 1 + input.upTo(11);
    channels = 1 + input.upTo(3);
    const size_t count = size_t{rows} * cols * channels;
    // The channels are folded into the column count while extent keeps the true shape: 4 x 5
    // pixels of 3 channels give rows 4, cols 15 and extent {4, 5, 3}.
    mxArray* a = standin::make(c, rows, size_t{cols} * channels, count * standin::elementBytes(c));
    a->dimensions = channels > 1 ? 3 : 2;
    a->extent = {static_cast<mwSize>(rows), static_cast<mwSize>(cols)};
    if (channels > 1) a->extent.push_back(static_cast<mwSize>(channels));
    unsigned char* bytes = reinterpret_cast<unsigned char*>(a->storage.data());
    asDoubles.resize(count);
    for (size_t k = 0; k < count; ++k) {
        // Each value is stored twice, in the array's own class for the gateway and as a double for
        // the kernels. The integers and singles used here convert to double without rounding, so
        // both sides start from the same numbers.
        switch (c) {
            case mxDOUBLE_CLASS: {
                const double v = input.take<double>();
                std::memcpy(bytes + 8 * k, &v, 8);
                asDoubles[k] = v;
                break;
            }
            case mxSINGLE_CLASS: {
                const float v = input.take<float>();
                std::memcpy(bytes + 4 * k, &v, 4);
                asDoubles[k] = v;
                break;
            }
            case mxINT16_CLASS: {
                const int16_t v = input.take<int16_t>();
                std::memcpy(bytes + 2 * k, &v, 2);
                asDoubles[k] = v;
                break;
            }
            case mxLOGICAL_CLASS: {
                // Masked to one bit, so that a logical element is only ever 0 or 1.
                const uint8_t v = input.take<uint8_t>() & 1;
                bytes[k] = v;
                asDoubles[k] = v;
                break;
            }
            default: {
                const uint8_t v = input.take<uint8_t>();
                bytes[k] = v;
                asDoubles[k] = v;
            }
        }
    }
    return a;
}

uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// A call that passed: its outputs, entry by entry, as the kernels give them on
// the lists of the image's size.
void checkOutputs(const standin::Result& r, const std::vector<double>& image, uint32_t rows, uint32_t cols,
                  uint32_t channels, uint32_t step, double radius, double unit, double sigmaDist, double sigmaInt) {
    const tolvanik::NeighbourGrid grid{rows, cols, step, radius};
    tolvanik::NeighbourShape shape{};
    // The gateway accepted this same grid, so a refusal from the kernels here is a disagreement
    // and aborts.
    if (!tolvanik::shapeOfNeighbours(grid, shape)) std::abort();
    std::vector<double> sub(shape.subCount);
    std::vector<uint32_t> index(shape.entries), start(shape.subCount + 1);
    std::vector<int32_t> nbrRow(shape.entries);
    if (!tolvanik::buildNeighbours(grid, shape, {sub.data(), index.data(), start.data(), nbrRow.data()})) std::abort();
    std::vector<mwIndex> jc(shape.subCount + 1), ir(shape.entries);
    std::vector<double> pr(shape.entries);
    const tolvanik::WeightOutput<mwIndex> out{jc.data(), ir.data(), pr.data(), shape.entries};
    // One channel is checked against buildWeights, two to four against buildColourWeights. An
    // image has at most 12 x 12 = 144 pixels, so the narrowing casts cannot overflow.
    if (channels == 1) {
        const tolvanik::WeightInputs in{image.data(), static_cast<int32_t>(rows), static_cast<int32_t>(rows * cols),
                                        sub.data(), static_cast<int32_t>(shape.subCount), start.data(), index.data(),
                                        shape.entries, nbrRow.data(), shape.entries, unit, sigmaDist, sigmaInt};
        // The warning hook aborts, so a sound single-channel image must go through the kernel
        // without a warning.
        tolvanik::buildWeights(in, out, {[](void*, const char*) { std::abort(); }, nullptr});
    } else {
        const tolvanik::ColourInputs in{image.data(), rows, rows * cols, channels, sub.data(), shape.subCount,
                                        start.data(), index.data(), nbrRow.data(), unit, sigmaDist, sigmaInt};
        tolvanik::buildColourWeights(in, out);
    }
    const mxArray* W = r.outputs[0];
    if (W == nullptr || !W->sparse || W->rows != shape.subCount || W->cols != shape.subCount) std::abort();
    // The column starts are compared before any entry, so the loops below can use jc for both
    // matrices.
    if (!std::equal(jc.begin(), jc.end(), W->jc.begin())) std::abort();
    // A NaN weight passes the range test below because both comparisons are false for it; its bits
    // must still match the kernel's.
    for (uint32_t k = 0; k < shape.entries; ++k) {
        if (W->ir[k] != ir[k] || bitsOf(W->storage[k]) != bitsOf(pr[k])) std::abort();
        // Weights lie in [0, 1], or are NaN where a value is.
        if (pr[k] < 0 || pr[k] > 1) std::abort();
    }
    // Rows rise within each column.
    for (uint32_t j = 0; j < shape.subCount; ++j) {
        // Starting at the second entry keeps k - 1 inside the column and skips columns of no or
        // one entry: with jc[j] = jc[j + 1] = 7, k starts at 8 and the loop never runs.
        for (mwIndex k = jc[j] + 1; k < jc[j + 1]; ++k) {
            if (!(ir[k - 1] < ir[k])) std::abort();
        }
    }
    if (r.outputs.size() > 1) {
        const mxArray* subgrid = r.outputs[1];
        if (subgrid->rows != shape.subCount || subgrid->cols != 2) std::abort();
        for (uint32_t j = 0; j < shape.subCount; ++j) {
            // sub holds one-based linear indices running down the columns. With 5 rows, index 8
            // gives p = 7, so row 7 % 5 + 1 = 3 and column 7 / 5 + 1 = 2. The output stores all
            // the rows first, then all the columns, hence the offset of subCount.
            const uint32_t p = static_cast<uint32_t>(sub[j]) - 1;
            if (subgrid->storage[j] != p % rows + 1 || subgrid->storage[shape.subCount + j] != p / rows + 1) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    standin::reset();
    // Bits 0 and 1 give the number of outputs and bit 2 picks arbitrary arrays. Bit 3 then varies
    // the argument count, while in a sound call bits 4, 5 and 6 take unit, sigmaDist and sigmaInt
    // from raw bytes. So 33 asks for one output of a sound call with a raw sigmaDist.
    const uint8_t mode = input.take<uint8_t>();
    const int nlhs = mode & 3;
    if (mode & 4) {
        // Any six arrays (or another count), each of any class and shape.
        const int nrhs = (mode & 8) ? static_cast<int>(input.upTo(8)) : 6;
        std::vector<mxArray*> args;
        for (int k = 0; k < nrhs; ++k) args.push_back(anyArray(input));
        const auto r = standin::call(args, nlhs);
        if (!r.misuse.empty()) std::abort();
        // A call that succeeds is accepted here without a look at its outputs; only the sound
        // calls below are compared with the kernels.
        if (r.failed && !knownMessage(r.message)) std::abort();
        return 0;
    }
    // A sound image with scalars from the bytes, mostly sound too.
    std::vector<double> image;
    uint32_t rows = 0, cols = 0, channels = 0;
    mxArray* picture = soundImage(input, image, rows, cols, channels);
    const uint32_t step = 1 + input.upTo(4);
    // Tenths from 0 to 6, so fractional radii such as 25 / 10 = 2.5 occur as well as whole ones.
    const double radius = static_cast<double>(input.upTo(60)) / 10;
    // A raw double can be negative, infinite or NaN; the other branches give unit 0 to 20,
    // sigmaDist 0.5 to 5.5 and sigmaInt 0.01 to 100.01.
    const double unit = (mode & 16) ? input.take<double>() : static_cast<double>(input.upTo(20));
    const double sigmaDist = (mode & 32) ? input.take<double>() : 0.5 + input.upTo(50) / 10.0;
    const double sigmaInt = (mode & 64) ? input.take<double>() : 0.01 + input.upTo(1000) / 10.0;
    // Three outputs are cut to two, because a refusal over the output count would abort below
    // whenever no scalar is raw.
    const auto r = standin::call({picture, standin::scalar(step), standin::scalar(radius), standin::scalar(unit),
                                  standin::scalar(sigmaDist), standin::scalar(sigmaInt)},
                                 nlhs == 3 ? 2 : nlhs);
    if (!r.misuse.empty()) std::abort();
    if (r.failed) {
        if (!knownMessage(r.message)) std::abort();
        // Only the scalars from the raw bytes may be refused.
        if (!(mode & (16 | 32 | 64))) std::abort();
        return 0;
    }
    checkOutputs(r, image, rows, cols, channels, step, radius, unit, sigmaDist, sigmaInt);
    return 0;
}
