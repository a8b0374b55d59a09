// The library's event-log source and its records.
#include "operator_record.h"

#include "log_category.h"
#include "platform/event_log.h"

void recordForOperator(const std::string &text) {
    // The source is registered once, on first use, and kept for the whole process; the report's
    // result is ignored.
    static platform::EventSourceHandle source = platform::registerEventSource("ServiceBench");
    LOG(ServiceBench, Warning) << text;
    (void)platform::reportEvent(source, platform::EventType::Warning, 0, 1, {text});
}
