#include "coder/Coding.h"

#include <algorithm>

namespace {

// One loop for both directions: raise target a step at a time, let the coder
// catch up, report.
template <class Coder>
int32_t RunSteps(Coder& coder, uint32_t total, TTProgressCallback& callback, bool beginProgress) {
    if (beginProgress) callback.BeginProgress(total);
    // A step of 0 would never move the target; one byte is the least.
    uint64_t step = std::max<uint32_t>(callback.ProgressStep(total), 1);
    coder.target = static_cast<uint32_t>(std::min<uint64_t>(step, total));
    if (total == 0) return 0;
    uint32_t done;
    do {
        coder.Code();
        done = coder.processed;
        callback.Progress(done);
        coder.target = static_cast<uint32_t>(std::min<uint64_t>(done + step, total));
    } while (done < total);
    return 0;
}

}  // namespace

int32_t RunCoder(TTEncoder& coder, uint32_t total, TTProgressCallback& callback, bool beginProgress) {
    return RunSteps(coder, total, callback, beginProgress);
}

int32_t RunCoder(TTDecoder& coder, uint32_t total, TTProgressCallback& callback, bool beginProgress) {
    const int32_t result = RunSteps(coder, total, callback, beginProgress);
    coder.Finish();
    return result;
}
