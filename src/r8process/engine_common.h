// Helpers shared by the engine's source files.
#pragma once

#include <exception>

#include <opencv2/core.hpp>

#include "platform/log.h"

LOG_CATEGORY(KtR8Process)

namespace r8process {

/// Runs body, turning any exception into `failure` after logging it: nothing leaves the library.
template <typename T, typename Body> T guarded(const char *operation, T failure, Body &&body) {
    try {
        return body();
    } catch (const cv::Exception &e) {
        LOG(KtR8Process, Warning) << operation << ": " << e.what();
    } catch (const std::exception &e) {
        LOG(KtR8Process, Warning) << operation << ": " << e.what();
    } catch (...) {
        LOG(KtR8Process, Warning) << operation << ": unknown failure";
    }
    return failure;
}

template <typename Body> void guardedVoid(const char *operation, Body &&body) {
    guarded(operation, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace r8process
