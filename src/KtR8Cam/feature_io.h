// Features of an open camera as text, the way the unit drivers write and read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ktgige/kt_camera.h"

namespace ktr8cam {

/// Writes a feature's value as text, waiting for commands to complete; `verify` as the SDK takes it
/// (access checks, range clamping, a verified write). A null camera gives RESULT_ERROR.
KTSDK::RESULT writeFeature(KTSDK::KtCamera *camera, const char *name, const char *value, bool verify = true);
/// Reads a feature's current value into a zeroed buffer of `capacity` bytes; nullopt when refused.
std::optional<std::string> readFeature(KTSDK::KtCamera *camera, const char *name, size_t capacity);

}  // namespace ktr8cam
