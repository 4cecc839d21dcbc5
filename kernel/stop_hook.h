// A host's way of stopping a long kernel call between blocks of columns, without the kernel knowing the host.
#pragma once

namespace tolvanik {

// Asked between blocks of columns, on the caller's thread only, whether the
// call should stop now; a null stopNow never stops. The host answers from its
// own interrupt check and raises what it found once the kernel has returned.
struct StopHook {
    bool (*stopNow)(void* context) = nullptr;
    void* context = nullptr;

    bool asked() const { return stopNow != nullptr && stopNow(context); }
};

}  // namespace tolvanik
