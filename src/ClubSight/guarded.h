// Keeps OpenCV's and the allocator's exceptions inside the library: a stage that throws reports failure.
#pragma once

#include <exception>
#include <new>

#include <opencv2/core.hpp>

#include "platform/log.h"

LOG_CATEGORY(ClubSight)

namespace clubsight {

/// Runs `body` (returning int) and returns its result, or `failure` when it throws; the exception is
/// logged with `what`, the operation's name.
template <class Body> int guarded(const char *what, int failure, Body &&body) noexcept {
    try {
        return body();
    } catch (const cv::Exception &e) {
        LOG(ClubSight, Error) << what << ": " << e.what();
    } catch (const std::bad_alloc &) {
        LOG(ClubSight, Error) << what << ": out of memory";
    } catch (const std::exception &e) {
        LOG(ClubSight, Error) << what << ": " << e.what();
    } catch (...) {
        LOG(ClubSight, Error) << what << ": unknown exception";
    }
    return failure;
}

}  // namespace clubsight
