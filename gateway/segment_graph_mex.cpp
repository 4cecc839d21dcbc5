// The MEX entry point of tolvanik_segment_graph: checks the graph and its options, then the labels by one call of the segmentation library into the host's own array.
#include <cstdint>
#include <cstdlib>

#include "affinity_options.h"
#include "host_mex.h"
#include "messages.h"
#include "segment_arguments.h"
#include "segment_graph_call.h"

using namespace tolvanik;

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (const char* fault = checkSegmentCounts(nlhs, nrhs)) return mexHost::fail(fault);

    ArrayView args[segmentSlotCount] = {};
    for (int slot = 0; slot < segmentSlotCount; ++slot) args[slot] = mexHost::viewOf(prhs[slot], slot, segmentReads);
    SegmentGraphCall call{};
    if (const char* fault = checkSegmentArguments(args, call)) return mexHost::fail(fault);
    OptionName names[segmentOptionCount] = {};
    ArrayView values[segmentOptionCount] = {};
    for (int k = 0; 2 * k + 1 < nrhs - segmentSlotCount && k < segmentOptionCount; ++k) {
        const int at = segmentSlotCount + 2 * k;
        names[k].isText = mexHost::shortTextOf(prhs[at], names[k].text);
        values[k] = mexHost::viewOf(prhs[at + 1], k, segmentOptionReads);
    }
    AffinityText optionText;
    if (const char* fault = checkSegmentOptions(nrhs, names, values, call, optionText)) return mexHost::fail(fault);
    call.threads = affinityThreads(call.threads);

    // The name's characters, each at least a byte in the host's text. Nothing
    // in this frame has a destructor: the host's error routine may unwind
    // through it with an unwinder other than the module's own (a module for
    // MATLAB has its own C++ runtime), and a cleanup here would end the
    // process. What the call holds is given back by hand before it ends.
    const mxArray* nameArg = prhs[segmentNameSlot];
    const size_t nameBytes = static_cast<size_t>(mxGetM(nameArg)) * static_cast<size_t>(mxGetN(nameArg)) * 4 + 1;
    char* imageName = static_cast<char*>(std::calloc(nameBytes, 1));
    if (imageName == nullptr) return mexHost::fail(affinityMessage::outOfMemory);
    if (nameBytes > 1) mxGetString(nameArg, imageName, static_cast<mwSize>(nameBytes));
    const SegmentCall messageCall{imageName, call.segments, call.sigmaInt, call.step};
    SegmentText message;

    mxArray* labels = mexHost::zerosArray(call.subRows, call.subCols, "double", mxDOUBLE_CLASS);
    mxArray* seconds = mexHost::zerosArray(1, segmentSecondsCount, "double", mxDOUBLE_CLASS);
    // The message is written before the name it holds is freed.
    auto failHolding = [&](SegmentResult result, const SegmentOutput& out) {
        if (labels != nullptr) mxDestroyArray(labels);
        if (seconds != nullptr) mxDestroyArray(seconds);
        segmentMessageInto(result, messageCall, out, message);
        std::free(imageName);
        mexHost::failWithId(segmentErrorId(result), message.text);
    };
    if (labels == nullptr || seconds == nullptr) return failHolding(SegmentResult::outOfMemory, SegmentOutput{});
    const mxArray* graph = prhs[segmentGraphSlot];
    ProgressHook progress{};
    if (call.progress) progress = ProgressHook{mexHost::printLine, const_cast<char*>(segmentProgressPrefix)};
    SegmentOutput out{};
    // The host's Ctrl-C comes once the call returns: the MEX interface asks a module for no stop.
    const SegmentResult result = segmentIntoDoubles<mwIndex>(mxGetJc(graph), mxGetIr(graph), mxGetPr(graph), call,
                                                             StopHook{}, progress, mxGetPr(labels), out);
    if (result != SegmentResult::done) return failHolding(result, out);
    segmentSecondsRow(out.seconds, mxGetPr(seconds));
    mxArray* made = nlhs > 1 ? mxCreateDoubleScalar(static_cast<double>(out.segmentsMade)) : nullptr;
    if (nlhs > 1 && made == nullptr) return failHolding(SegmentResult::outOfMemory, out);
    std::free(imageName);
    plhs[0] = labels;
    if (nlhs > 1) plhs[1] = made;
    if (nlhs > 2) plhs[2] = seconds;
    else mxDestroyArray(seconds);
}
