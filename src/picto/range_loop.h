// A loop over an index range, run on the calling thread or spread over oneTBB's workers.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "picto/pixel_format_convert.h"

namespace picto {

/// A borrowed callable (begin, end): no allocation, valid while the callable lives.
class RangeFn {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RangeFn>>>
    RangeFn(F &&f)
        : object_(&f),
          call_([](void *o, size_t b, size_t e) { (*static_cast<std::decay_t<F> *>(o))(b, e); }) {}
    void operator()(size_t begin, size_t end) const { call_(object_, begin, end); }

private:
    void *object_;
    void (*call_)(void *, size_t, size_t);
};

/// Calls body over [0, count) in ranges of at least `grain` indices: once on
/// the calling thread for Plain, over oneTBB's workers for Parallel. The body
/// must not throw, and each index's work must depend on nothing but the index,
/// so that every split gives the same result.
void forEachRange(ConvertExecution execution, size_t count, size_t grain, RangeFn body);

}  // namespace picto
