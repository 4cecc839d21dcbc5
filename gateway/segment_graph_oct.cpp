// The Octave-native entry point of tolvanik_segment_graph: the labels of tolvanik_affinity's graph by one call of the segmentation library, with Octave's interrupt as its stop.
#include <cstdint>
#include <string>

#include "affinity_options.h"
#include "host_oct.h"
#include "messages.h"
#include "segment_arguments.h"
#include "segment_graph_call.h"
#include "tolvanik_segment_graph_help.h"

using namespace tolvanik;

// The help text is that of tolvanik_segment_graph.m, which serves the MEX module's help.
DEFUN_DLD(tolvanik_segment_graph, args, nargout, TOLVANIK_SEGMENT_GRAPH_HELP)
{
    const char* const name = "tolvanik_segment_graph";
    const int inputs = args.length();
    if (const char* fault = checkSegmentCounts(nargout, inputs)) {
        if (fault == segmentArgumentMessage::usage) print_usage();
        octHost::failCall(name, fault);
    }

    octHost::Holders<segmentSlotCount> holders;
    ArrayView views[segmentSlotCount] = {};
    for (int slot = 0; slot < segmentSlotCount; ++slot) {
        views[slot] = octHost::viewOf(args(slot), slot, segmentReads, holders);
    }
    SegmentGraphCall call{};
    if (const char* fault = checkSegmentArguments(views, call)) octHost::fail(name, fault);
    OptionName names[segmentOptionCount] = {};
    ArrayView values[segmentOptionCount] = {};
    octHost::Holders<segmentOptionCount> optionHolders;
    for (int k = 0; 2 * k + 1 < inputs - segmentSlotCount && k < segmentOptionCount; ++k) {
        const int at = segmentSlotCount + 2 * k;
        names[k].isText = octHost::shortTextOf(args(at), names[k].text);
        values[k] = octHost::viewOf(args(at + 1), k, segmentOptionReads, optionHolders);
    }
    AffinityText optionText;
    if (const char* fault = checkSegmentOptions(inputs, names, values, call, optionText)) octHost::fail(name, fault);
    call.threads = affinityThreads(call.threads);

    const std::string imageName = octHost::textOf(args(segmentNameSlot));
    const SegmentCall messageCall{imageName.c_str(), call.segments, call.sigmaInt, call.step};
    // Octave's own sparse matrix, shared, not copied.
    const SparseMatrix graph = args(segmentGraphSlot).sparse_matrix_value();
    NDArray labels(dim_vector(static_cast<octave_idx_type>(call.subRows), static_cast<octave_idx_type>(call.subCols)));
    octHost::Interrupts interrupts;
    ProgressHook progress{};
    if (call.progress) progress = ProgressHook{octHost::printLine, const_cast<char*>(segmentProgressPrefix)};
    SegmentOutput out{};
    const SegmentResult result = segmentIntoDoubles<octave_idx_type>(graph.cidx(), graph.ridx(), graph.data(), call,
                                                                     interrupts.hook(), progress,
                                                                     labels.fortran_vec(), out);
    if (result == SegmentResult::stopped || interrupts.caught) {
        interrupts.raiseCaught();
        // A stop that Octave did not ask for cannot come; were it to, it ends the call all the same.
        throw octave::interrupt_exception();
    }
    if (result != SegmentResult::done) {
        octHost::failWithId(name, segmentErrorId(result), segmentMessageText(result, messageCall, out).c_str());
    }
    octave_value_list outputs(segmentOutputCount);
    outputs(0) = labels;
    outputs(1) = static_cast<double>(out.segmentsMade);
    RowVector seconds(segmentSecondsCount);
    segmentSecondsRow(out.seconds, seconds.fortran_vec());
    outputs(2) = seconds;
    return outputs;
}
