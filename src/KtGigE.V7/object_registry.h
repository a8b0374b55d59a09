// The SDK's live objects, so that the flat functions can refuse handles that are stale or of another class.
#pragma once

namespace KTSDK::detail {

enum class ObjectKind { System, Interface, Camera };

/// Called by the constructors and destructors of the SDK's classes. Thread-safe.
void registerObject(const void *object, ObjectKind kind);
void unregisterObject(const void *object);
/// Whether `object` is a live SDK object of that kind.
bool isLive(const void *object, ObjectKind kind);

}  // namespace KTSDK::detail
