// Index-range loops on the calling thread or on oneTBB.
#include "range_loop.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "platform/log.h"

LOG_CATEGORY(Picto)

namespace picto {

void forEachRange(ConvertExecution execution, size_t count, size_t grain, RangeFn body) {
    if (count == 0) return;
    if (grain == 0) grain = 1;
    if (execution == ConvertExecution::Parallel && count > grain) {
        try {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, count, grain),
                              [&](const tbb::blocked_range<size_t> &r) { body(r.begin(), r.end()); });
            return;
        } catch (const std::exception &e) {
            LOG(Picto, Warning) << "parallel conversion failed (" << e.what()
                                << "), converting on this thread";
        } catch (...) {
            LOG(Picto, Warning) << "parallel conversion failed, converting on this thread";
        }
        // Each index's result depends on the index alone, so running the whole
        // range again over what the workers wrote gives the same frame.
    }
    body(0, count);
}

}  // namespace picto
