// Fuzzes the MEX gateway through the stand-in host with arbitrary argument lists.
// The reference formulas, like the kernel, round every product on its own.
#include "no_contraction.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "any_array.h"
#include "fuzz_input.h"
#include "standin.h"
#include "messages.h"

namespace {

namespace message = tolvanik::message;

// The full set of texts a failed call may end with. A failure carrying any other text aborts the
// run, so a message that the gateway gains must be listed here too.
const char* const knownMessages[] = {
    message::inputCount,   message::outputCount,   message::subgridSize,    message::indexClass,
    message::indexRepresentation, message::outOfMemory, message::subgridDimensions, message::imageClass,
    message::subgridClass, message::rowClass,      message::scalarClass,    message::arraySize,
    message::emptyImage,   message::listLength,    message::listCapacity,   message::rowRange,
    message::indexLayout,  message::imageDimensions,
};

// A valid call of a small image, with neighbours anywhere in it.
std::vector<mxArray*> validCall(FuzzInput& input, std::vector<double>& image, int32_t& m) {
    m = 1 + static_cast<int32_t>(input.upTo(5));
    const int32_t n = 1 + static_cast<int32_t>(input.upTo(5));
    image.resize(m * n);
    for (double& v : image) v = input.take<uint8_t>() / 255.0;
    // Either side may be 0, which gives a subgrid of order 0. The column loop then never runs, so
    // the remainder by count below never divides by zero, and start keeps its single 0.
    const int32_t subRows = static_cast<int32_t>(input.upTo(3)), subCols = static_cast<int32_t>(input.upTo(3));
    const int32_t count = subRows * subCols;
    std::vector<double> subgrid(count);
    for (double& v : subgrid) v = 1 + input.take<uint8_t>() % (m * n);
    // Offsets into index and row count from 0 and number count + 1: two columns of 3 and 1 entries
    // give {0, 3, 4}. The values in index and subgrid count from 1, those in row from 0.
    std::vector<uint32_t> start{0}, index;
    std::vector<int32_t> row;
    for (int32_t j = 0; j < count; ++j) {
        const uint32_t entries = input.upTo(4);
        for (uint32_t k = 0; k < entries; ++k) {
            index.push_back(1 + input.take<uint8_t>() % (m * n));
            // Rows are drawn independently, so a column may list them in any order and more than
            // once.
            row.push_back(static_cast<int32_t>(input.take<uint8_t>() % count));
        }
        start.push_back(static_cast<uint32_t>(index.size()));
    }
    using namespace standin;
    // Braces evaluate their elements left to right, so the same bytes rebuild the same call. The
    // offsets 0.5 and 0.05 keep both sigmas above zero, and so their reciprocal squares finite.
    return {doubles(m, n, image),
            uint32s(1, index.size(), index),
            uint32s(start.size(), 1, start),
            scalar(input.take<uint8_t>() % 6),
            scalar(0.5 + input.take<uint8_t>() % 4),
            scalar(0.05 + input.take<uint8_t>() / 128.0),
            scalar(0),
            doubles(count, 1, subgrid),
            scalar(subRows),
            scalar(subCols),
            int32s(1, row.size(), row)};
}

// The worked example of the tests: a 2-by-2 image and its two diagonal pixels.
std::vector<mxArray*> workedExample() {
    using namespace standin;
    // Pixels 1 and 4 hold 10 and 50 and lie one row and one column apart, so d2 is 2 and delta is
    // 40. Each off-diagonal weight is about exp(-2 - 1600 / 100) = exp(-18), and each diagonal one
    // is 1 because d2 = 0 is within the unit distance 0.
    return {doubles(2, 2, {10, 20, 30, 50}), uint32s(1, 4, {1, 4, 1, 4}), uint32s(1, 3, {0, 2, 4}),
            scalar(0), scalar(1), scalar(10), doubles(0, 0, {}), doubles(2, 1, {1, 4}), scalar(2), scalar(1),
            int32s(1, 4, {0, 1, 0, 1})};
}

// T must be the element type the array was made with, since the bytes are copied without
// conversion.
template <typename T>
std::vector<T> dataOf(const mxArray* a) {
    std::vector<T> v(a->rows * a->cols);
    if (!v.empty()) std::memcpy(v.data(), a->storage.data(), v.size() * sizeof(T));
    return v;
}

// The sums of the weights of each (row, column), by the definition.
void checkValues(const std::vector<mxArray*>& args, const mxArray* w) {
    const auto image = dataOf<double>(args[0]);
    const auto index = dataOf<uint32_t>(args[1]);
    const auto start = dataOf<uint32_t>(args[2]);
    const auto subgrid = dataOf<double>(args[7]);
    const auto row = dataOf<int32_t>(args[10]);
    const int32_t m = static_cast<int32_t>(args[0]->rows);
    const double unit = args[3]->storage[0], sd = args[4]->storage[0], si = args[5]->storage[0];
    const size_t order = subgrid.size();
    std::vector<double> expected(order * order, 0.0), actual(order * order, 0.0);
    for (size_t j = 0; j < order; ++j) {
        const int32_t c = static_cast<int32_t>(subgrid[j]) - 1;
        for (uint32_t k = start[j]; k < start[j + 1]; ++k) {
            const int32_t p = static_cast<int32_t>(index[k]) - 1;
            // Pixels run down the columns, so the quotient by m is the column and the remainder
            // the row: with m = 2, p = 3 is column 1, row 1.
            const int32_t dq = p / m - c / m, dr = p % m - c % m, d2 = dq * dq + dr * dr;
            const double delta = image[p] - image[c];
            // The result is compared exactly, so the reciprocals are formed before multiplying.
            // Dividing by the squares instead could change the last bit.
            const double weight =
                d2 <= unit ? 1.0 : std::exp(static_cast<double>(-d2) * (1.0 / (sd * sd)) - (delta * delta) * (1.0 / (si * si)));
            expected[row[k] + j * order] += weight;
        }
    }
    // Spreads the sparse result over a dense array in which unstored places stay 0, so an entry
    // left out shows up as a difference.
    for (size_t j = 0; j < order; ++j) {
        for (mwIndex k = w->jc[j]; k < w->jc[j + 1]; ++k) actual[w->ir[k] + j * order] = w->storage[k];
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        // Repeats are added in the order listed, as here.
        if (!(expected[i] == actual[i])) std::abort();
    }
}

}  // namespace

// The first byte steers the run: bit 0 asks for a valid call, bits 1 and 2 count the slots to
// spoil, bit 6 sets trimNzmax and bit 7 picks the worked example. Mode 0x45 is thus a random valid
// call with two spoiling draws and trimming on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin::reset();
    FuzzInput input(data, size);
    const uint8_t mode = input.take<uint8_t>();
    std::vector<double> image;
    int32_t m = 0;
    std::vector<mxArray*> args;
    int nlhs = 1;
    const bool valid = mode & 1;
    if (valid) {
        args = mode & 0x80 ? workedExample() : validCall(input, image, m);
    } else {
        // A valid call has 11 arguments, so 0 to 13 covers both too few and too many.
        args.resize(input.upTo(13));
        nlhs = static_cast<int>(input.upTo(3));
        for (mxArray*& a : args) a = anyArray(input);
    }
    // Spoil some slots of a valid call, or none.
    const uint32_t spoiled = valid ? (mode >> 1) % 4 : 0;
    for (uint32_t s = 0; s < spoiled && !args.empty(); ++s) args[input.take<uint8_t>() % args.size()] = anyArray(input);

    standin::trimNzmax = mode & 0x40;
    const standin::Result r = standin::call(args, nlhs);
    if (!r.misuse.empty()) std::abort();
    if (r.failed) {
        bool known = false;
        for (const char* k : knownMessages) known |= r.message == k;
        // Only a host that made less room than asked leaves a matrix behind,
        // which it discards with the call.
        if (!known || (r.output != nullptr && r.message != message::outOfMemory)) std::abort();
        return 0;
    }
    if (valid && spoiled == 0 && r.output == nullptr) std::abort();
    const mxArray* w = r.output;
    if (w == nullptr || !w->sparse || w->rows != w->cols || w->jc.size() != w->cols + 1) std::abort();
    // The last offset may be less than the length of ir, as spare room is allowed.
    if (w->jc[0] != 0 || static_cast<size_t>(w->jc.back()) > w->ir.size()) std::abort();
    for (size_t j = 0; j < w->cols; ++j) {
        if (w->jc[j + 1] < w->jc[j]) std::abort();
        for (mwIndex k = w->jc[j]; k < w->jc[j + 1]; ++k) {
            if (w->ir[k] < 0 || static_cast<size_t>(w->ir[k]) >= w->rows) std::abort();
            // Strict order also rules out repeated rows, which must have been merged. A column's
            // first entry is skipped because the one before it belongs to another column.
            if (k > w->jc[j] && !(w->ir[k - 1] < w->ir[k])) std::abort();
        }
    }
    // A spoiled call may still succeed, but only its structure is checked: checkValues assumes the
    // classes and index ranges of an untouched call.
    if (valid && spoiled == 0) checkValues(args, w);
    return 0;
}
