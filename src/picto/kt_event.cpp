// KtEvent on the platform's auto-reset event.
#include "picto/kt_event.h"

#include "platform/sync.h"

struct KtEvent::Impl {
    platform::SyncEvent event{/*manualReset=*/false, /*initiallySet=*/false};
};

KtEvent::KtEvent() : impl_(std::make_unique<Impl>()) {}
KtEvent::~KtEvent() = default;

// 0xFFFFFFFF waits with no limit and any other value is a timeout in milliseconds; the event's
// wait result is returned as is, and the event is auto-reset.
unsigned KtEvent::Wait(unsigned ms) {
    const auto timeout = ms == 0xFFFFFFFFu ? platform::kInfinite : std::chrono::milliseconds(ms);
    return impl_->event.wait(timeout);
}

void KtEvent::Set() { impl_->event.set(); }
void KtEvent::Reset() { impl_->event.reset(); }
