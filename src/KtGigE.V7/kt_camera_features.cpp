// KtCamera: features by name with their values as text, node caches, polling times and StreamHold.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "feature_text.h"
#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "sdk_runtime.h"

namespace KTSDK {

namespace {

using nodemap::AccessMode;

// Reads and writes device features by name through the camera's node map, passing every value as
// text. GetCustomCommand turns integer, float, enumeration, boolean and string nodes into decimal
// or symbolic text and copies it to the caller through deliver's two-call size protocol; register
// nodes are read as raw bytes. SetCustomCommand parses the text back, clamps numbers into the
// node's range when verify is on, and for command nodes can poll until the device reports
// completion. The polling step comes from GetPollingTime, which reads the node's own polling time
// or that of the node named by its pValue property. InvalidateNodes drops cached node values, and
// GetStreamHold reads one boolean feature.
constexpr uint64_t kUnsupportedSize = 0xFFFFFF;
// Upper bound on how long SetCustomCommand polls a command node for completion before it gives up
// with RESULT_ERROR.
constexpr auto kCommandWaitBound = std::chrono::milliseconds(10000);

// True unless the node is not implemented (NI) or not available (NA); any other access mode counts
// as available.
bool available(nodemap::INode *node) {
    AccessMode m = node->accessMode();
    return m != AccessMode::NI && m != AccessMode::NA;
}

// Writes a node-map error's text to the event log at level 1 under the caller's function and line.
// It maps each such failure to RESULT_ERROR_EXCEPTION, so callers return one code for any
// node-library error.
RESULT nodeFailure(const char *function, int line, const shared::Error &e) {
    ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, line, "%s",
                     e.text.c_str());
    return RESULT_ERROR_EXCEPTION;
}

/// Copies a text result: the size needed (length + 1) always goes back.
RESULT deliver(const std::string &text, char *out, uint64_t *size, bool allowEmpty) {
    // needed counts the terminating NUL, so "abc" needs 4. A null out is the size query: the size
    // is set and success is returned without touching any buffer.
    const uint64_t needed = text.size() + 1;
    if (!out) {
        *size = needed;
        return RESULT_SUCCESS;
    }
    // A buffer of exactly needed bytes fits. An empty text is refused unless allowEmpty is set, so
    // "" fails even in a 1-byte buffer. The size is overwritten either way, so a failed call still
    // tells the caller what to allocate.
    const bool fits = needed <= *size && (allowEmpty || !text.empty());
    *size = needed;
    if (!fits) return RESULT_ERROR_INVALID_PARAMETER;
    // Copying needed bytes from c_str() includes the NUL terminator.
    std::memcpy(out, text.c_str(), needed);
    return RESULT_SUCCESS;
}

// Keeps only the enumeration entries whose own node is available, in the order entries() gives
// them. Both the NUM and the INDEX queries of GetCustomCommand use this filtered list, so the
// count and the indices agree.
std::vector<nodemap::IEnumEntry *> availableEntries(nodemap::IEnumeration *e) {
    std::vector<nodemap::IEnumEntry *> out;
    for (nodemap::IEnumEntry *entry : e->entries())
        if (available(&entry->node())) out.push_back(entry);
    return out;
}

}  // namespace

// Reads the feature named cpCommand as text, according to query: VALUE, MIN, MAX or INC for
// numbers, and NUM or INDEX+n for enumerations. With cpArg null, *cbpArgSize receives the size
// needed. Otherwise *cbpArgSize holds the buffer capacity on entry and the size needed on return.
// Node types are tested in a fixed order, and the first interface that matches decides the branch.
RESULT KtCamera::GetCustomCommand(const char *cpCommand, char *cpArg, uint64_t *cbpArgSize, int query) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetCustomCommand";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) {
            SDK_LOG(1, kFn, "pNodeMap is invalid");
            return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        }
        if (!cpCommand || !cbpArgSize) {
            SDK_LOG(1, kFn, "cpCommand(%p) or cbpArgSize(%p) is invalid",
                    static_cast<const void *>(cpCommand), static_cast<void *>(cbpArgSize));
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        if (!*cpCommand) {
            SDK_LOG(1, kFn, "cpCommand is empty");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        // Every read goes to the device.
        map->invalidateNodes();
        nodemap::INode *node = map->node(cpCommand);
        if (!node) {
            SDK_LOG(1, kFn, "_GetNode( cpCommand ) is invalid");
            return RESULT_ERROR_XML_NOT_EXIST_NODE;
        }
        const AccessMode mode = node->accessMode();
        // Only RO and RW nodes can be read; every other access mode is refused before the type
        // dispatch.
        if (mode != AccessMode::RO && mode != AccessMode::RW) {
            SDK_LOG(1, kFn, "pNode->GetAccessMode()(%d) is invalid", int(mode));
            return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        }

        if (nodemap::IInteger *i = node->asInteger()) {
            // v starts as a success value only so that it has a type before the switch; each
            // accepted case overwrites it.
            shared::Result<int64_t> v = int64_t(0);
            switch (query) {
            case GET_CUSTOM_COMMAND_VALUE:
                v = i->value(false, false);
                break;
            case GET_CUSTOM_COMMAND_MIN:
                v = i->min();
                break;
            case GET_CUSTOM_COMMAND_MAX:
                v = i->max();
                break;
            case GET_CUSTOM_COMMAND_INC:
                v = i->inc();
                break;
            default:
                SDK_LOG(1, kFn, "INTEGER::UNKNOWN_COMMAND : cbpArgSize will be return 0xFFFFFF");
                *cbpArgSize = kUnsupportedSize;
                return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
            }
            if (!v) return nodeFailure(kFn, __LINE__, v.error());
            // The caller receives the formatted text, not the binary value.
            const std::string text = detail::formatInteger(*v);
            SDK_LOG(2, kFn, "%s query 0x%X : %s", cpCommand, unsigned(query), text.c_str());
            return deliver(text, cpArg, cbpArgSize, false);
        }
        if (nodemap::IFloat *f = node->asFloat()) {
            shared::Result<double> v = 0.0;
            switch (query) {
            case GET_CUSTOM_COMMAND_VALUE:
                v = f->value(false, false);
                break;
            case GET_CUSTOM_COMMAND_MIN:
                v = f->min();
                break;
            case GET_CUSTOM_COMMAND_MAX:
                v = f->max();
                break;
            case GET_CUSTOM_COMMAND_INC:
                // A float node may have no increment, and INC is then unsupported; unlike the
                // default case, this path does not rewrite the size.
                if (!f->hasInc()) {
                    SDK_LOG(1, kFn, "FLOAT::RESULT_ERROR_XML_UNSUPPORTED_COMMAND");
                    return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
                }
                v = f->inc();
                break;
            default:
                SDK_LOG(1, kFn, "FLOAT::RESULT_ERROR_XML_UNSUPPORTED_COMMAND");
                *cbpArgSize = kUnsupportedSize;
                return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
            }
            if (!v) return nodeFailure(kFn, __LINE__, v.error());
            const std::string text = detail::formatFloat(*v);
            SDK_LOG(2, kFn, "%s query 0x%X : %s", cpCommand, unsigned(query), text.c_str());
            return deliver(text, cpArg, cbpArgSize, false);
        }
        if (nodemap::IEnumeration *e = node->asEnumeration()) {
            std::string text;
            // The condition below only mirrors deliver's fit test to pick the log level; deliver
            // makes the real decision.
            if (query == GET_CUSTOM_COMMAND_VALUE) {
                auto v = e->symbolic(false, false);
                if (!v) return nodeFailure(kFn, __LINE__, v.error());
                text = *v;
                if (!cpArg || (text.size() + 1 <= *cbpArgSize && !text.empty()))
                    SDK_LOG(2, kFn, "%s : %s", cpCommand, text.c_str());
                else
                    SDK_LOG(1, kFn, "ENUMERATION::strValue.length()(%d) <= *cbpArgSize(%d)", int(text.size()),
                            int(*cbpArgSize));
            } else if (query == GET_CUSTOM_COMMAND_NUM) {
                // NUM counts only the available entries, so 3 available entries out of 5 give "3".
                text = std::to_string(availableEntries(e).size());
            } else if (query >= GET_CUSTOM_COMMAND_INDEX) {
                const auto entries = availableEntries(e);
                // Any query at or above GET_CUSTOM_COMMAND_INDEX selects an available entry, so
                // INDEX+2 yields the third one's symbolic name. An index past the end leaves text
                // empty. deliver then fails with RESULT_ERROR_INVALID_PARAMETER when a buffer is
                // given, or reports size 1 on a size query.
                const size_t index = size_t(query - GET_CUSTOM_COMMAND_INDEX);
                if (index < entries.size()) text = entries[index]->symbolic();
                if (cpArg && (text.empty() || text.size() + 1 > *cbpArgSize))
                    SDK_LOG(
                        1, kFn,
                        "ENUMERATION::strValue.length()(%d) != 0 && strValue.length()(%d) <= *cbpArgSize(%d)",
                        int(text.size()), int(text.size()), int(*cbpArgSize));
            } else {
                SDK_LOG(1, kFn, "ENUMERATION::RESULT_ERROR_XML_UNSUPPORTED_COMMAND");
                return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
            }
            return deliver(text, cpArg, cbpArgSize, false);
        }
        if (nodemap::IBoolean *b = node->asBoolean()) {
            if (query != GET_CUSTOM_COMMAND_VALUE) {
                SDK_LOG(1, kFn, "BOOLEAN::RESULT_ERROR_XML_UNSUPPORTED_COMMAND");
                return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
            }
            auto v = b->value(false, false);
            if (!v) return nodeFailure(kFn, __LINE__, v.error());
            SDK_LOG(2, kFn, "%s : %d", cpCommand, *v ? 1 : 0);
            // Booleans come back as "1" or "0", so a 2-byte buffer is always enough.
            return deliver(*v ? "1" : "0", cpArg, cbpArgSize, false);
        }
        if (nodemap::IString *s = node->asString()) {
            if (query != GET_CUSTOM_COMMAND_VALUE) {
                SDK_LOG(1, kFn, "STRING::RESULT_ERROR_XML_UNSUPPORTED_COMMAND");
                return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
            }
            auto v = s->value(false, false);
            if (!v) return nodeFailure(kFn, __LINE__, v.error());
            if (cpArg && v->size() + 1 > *cbpArgSize)
                SDK_LOG(1, kFn, "STRING:: pString->GetValue().length()(%d) <= *cbpArgSize(%d) ",
                        int(v->size()), int(*cbpArgSize));
            // This is the only branch that accepts an empty value, so an empty device string
            // yields "" with size 1.
            return deliver(*v, cpArg, cbpArgSize, true);
        }
        if (nodemap::IRegister *r = node->asRegister()) {
            if (query != GET_CUSTOM_COMMAND_VALUE) {
                SDK_LOG(1, kFn, "REGISTER::RESULT_ERROR_XML_UNSUPPORTED_COMMAND");
                return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
            }
            if (!cpArg) {
                // No buffer: the register's length is the size to ask for.
                auto length = r->length();
                if (!length) return nodeFailure(kFn, __LINE__, length.error());
                *cbpArgSize = uint64_t(*length);
                return RESULT_SUCCESS;
            }
            // With a buffer, *cbpArgSize is taken as the number of bytes to read into cpArg. The
            // bytes are raw, without a NUL, and *cbpArgSize is not updated.
            nodemap::Status st =
                r->get(std::span<uint8_t>(reinterpret_cast<uint8_t *>(cpArg), size_t(*cbpArgSize)));
            if (!st) return nodeFailure(kFn, __LINE__, st.error());
            return RESULT_SUCCESS;
        }
        // Command and category nodes exist, but they have no value to read.
        if (node->asCommand() || node->asCategory()) {
            SDK_LOG(1, kFn, "COMMAND::RESULT_ERROR_XML_ENTERED_NODE_DOESNT_HAVE_ANY_VALUE");
            return RESULT_ERROR_XML_ENTERED_NODE_DOESNT_HAVE_ANY_VALUE;
        }
        SDK_LOG(1, kFn, "COMMAND::RESULT_ERROR_INVALID_PARAMETER");
        return RESULT_ERROR_INVALID_PARAMETER;
    });
}

// Writes cpArg to the feature named cpCommand after parsing it for the node's type. verify turns
// on the access checks and the range clamp for numbers, and it is also passed to each setter. With
// verify false, the node is written whatever its access mode says. waitDone affects only command
// nodes, and size is used only for register nodes.
RESULT KtCamera::SetCustomCommand(const char *cpCommand, const char *cpArg, uint64_t size, bool waitDone,
                                  bool verify) {
    constexpr const char *kFn = "KTSDK::KtCamera::SetCustomCommand";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        if (!cpCommand) {
            SDK_LOG(1, kFn, "cpCommand is NULL");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        if (!*cpCommand) {
            SDK_LOG(1, kFn, "cpCommand is empty");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) {
            SDK_LOG(1, kFn, "pNodeMap is invalid");
            return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        }
        nodemap::INode *node = map->node(cpCommand);
        if (!node) {
            SDK_LOG(1, kFn, "pNode is invalid. cpCommand(%s)", cpCommand);
            return RESULT_ERROR_XML_NOT_EXIST_NODE;
        }
        const AccessMode mode = node->accessMode();
        // Without verify these checks are skipped.
        if (verify) {
            if (mode == AccessMode::NI || mode == AccessMode::NA) {
                SDK_LOG(1, kFn, "pNode->GetAccessMode()(%d) cpCommand(%s)", int(mode), cpCommand);
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            if (mode == AccessMode::RO) {
                SDK_LOG(1, kFn, "pNode->GetAccessMode() == RO");
                return RESULT_ERROR_KTCAMERA_READ_ONLY;
            }
        }
        // isWritable is always true when verify is off, and otherwise only for RW or WO. Each
        // branch checks it after parsing, so a bad argument is reported before an access failure.
        const bool isWritable = !verify || mode == AccessMode::RW || mode == AccessMode::WO;

        if (nodemap::IInteger *i = node->asInteger()) {
            if (!cpArg) {
                SDK_LOG(1, kFn, "INTEGER::cpArg is invalid");
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            auto parsed = detail::parseInteger(cpArg);
            if (!parsed) {
                SDK_LOG(1, kFn, "INTEGER::cpArg(%s) is not a number", cpArg);
                return RESULT_ERROR_XML_UNKNOWN_ARGUMENT;
            }
            int64_t value = *parsed;
            // Values are clamped, not rejected: with min 16 and max 4096, "5000" is written as
            // 4096 and "2" as 16. The upper clamp applies only when max is positive.
            if (verify) {
                auto lo = i->min(), hi = i->max();
                if (!lo) return nodeFailure(kFn, __LINE__, lo.error());
                if (!hi) return nodeFailure(kFn, __LINE__, hi.error());
                if (value < *lo) value = *lo;
                if (*hi > 0 && value > *hi) value = *hi;
            }
            // This test runs after the clamp, so the clamped value must also be a multiple of 4.
            // With max 1022, "2000" clamps to 1022 and is then refused.
            if (std::strcmp(cpCommand, "Width") == 0 && value % 4 != 0) {
                SDK_LOG(1, kFn, "INTEGER::nArg(%lld) %% 4", static_cast<long long>(value));
                return RESULT_ERROR_KTCAMERA_IMAGE_NOT4DIVIDE;
            }
            // The heartbeat is pushed to the transport before the node write, and its result is
            // ignored, so it changes even if setValue fails afterwards.
            if (std::strcmp(cpCommand, "GevHeartbeatTimeout") == 0 && impl_->device && isWritable)
                // The transport's heartbeat follows the device's new time-out.
                (void)DevSetHeartBeatTimeout(impl_->device, uint32_t(value));
            if (!isWritable) {
                SDK_LOG(1, kFn, "INTEGER::bWritable is FALSE");
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            nodemap::Status s = i->setValue(value, verify);
            if (!s) return nodeFailure(kFn, __LINE__, s.error());
            SDK_LOG(2, kFn, "%s = %lld", cpCommand, static_cast<long long>(value));
            return RESULT_SUCCESS;
        }
        if (nodemap::IFloat *f = node->asFloat()) {
            if (!cpArg) {
                SDK_LOG(1, kFn, "FLOAT::cpArg is invalid");
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            auto parsed = detail::parseFloat(cpArg);
            if (!parsed) {
                SDK_LOG(1, kFn, "FLOAT::cpArg(%s) is not a number", cpArg);
                return RESULT_ERROR_XML_UNKNOWN_ARGUMENT;
            }
            // The parsed text is rounded to single precision first, so the value written carries
            // float precision even though the node takes a double.
            double value = double(float(*parsed));
            if (verify) {
                auto lo = f->min(), hi = f->max();
                if (!lo) return nodeFailure(kFn, __LINE__, lo.error());
                if (!hi) return nodeFailure(kFn, __LINE__, hi.error());
                // The limits are rounded the same way so the comparison is like for like; for
                // example, a max of 0.1 becomes about 0.10000000149. The final clamp uses max(lo,
                // hi) as its upper bound so that std::clamp never gets an upper bound below its
                // lower one.
                const double loF = double(float(*lo)), hiF = double(float(*hi));
                if (value < loF) value = loF;
                if (value > hiF) value = hiF;
                // Single precision may round a limit outside the node's range.
                value = std::clamp(value, *lo, std::max(*lo, *hi));
            }
            if (!isWritable) {
                SDK_LOG(1, kFn, "FLOAT::bWritable is FALSE");
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            nodemap::Status s = f->setValue(value, verify);
            if (!s) return nodeFailure(kFn, __LINE__, s.error());
            SDK_LOG(2, kFn, "%s = %s", cpCommand, detail::formatFloat(value).c_str());
            return RESULT_SUCCESS;
        }
        if (nodemap::IEnumeration *e = node->asEnumeration()) {
            if (!cpArg) {
                SDK_LOG(1, kFn, "ENUMERATION:: cpArg is invalid");
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            // The argument is an entry's symbolic name, not a number; the node is written with
            // that entry's integer value.
            nodemap::IEnumEntry *entry = e->entryByName(cpArg);
            if (!entry) {
                SDK_LOG(1, kFn, "ENUMERATION:: pEnumEntry is invalid. cpArg(%s)", cpArg);
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            if (!isWritable) {
                SDK_LOG(1, kFn, "ENUMERATION:: bWritable is FALSE");
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            // Only the value On is refused here, and only after the writability check; any other
            // value for this feature passes.
            if (std::strcmp(cpCommand, "GevGVSPExtendedIDMode") == 0 && std::strcmp(cpArg, "On") == 0) {
                SDK_LOG(1, kFn, "ENUMERATION:: GevGVSPExtendedIDMode is not supported");
                return RESULT_ERROR_EXCEPTION;
            }
            nodemap::Status s = e->setIntValue(entry->value(), verify);
            if (!s) return nodeFailure(kFn, __LINE__, s.error());
            SDK_LOG(2, kFn, "%s = %s", cpCommand, cpArg);
            return RESULT_SUCCESS;
        }
        if (nodemap::IBoolean *b = node->asBoolean()) {
            if (!cpArg) {
                SDK_LOG(1, kFn, "BOOLEAN:: cpArg is invalid");
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            auto parsed = detail::parseInteger(cpArg);
            // Only the integers 0 and 1 are accepted; for example, "2" gives
            // RESULT_ERROR_XML_UNKNOWN_ARGUMENT.
            if (!parsed || (*parsed != 0 && *parsed != 1)) {
                SDK_LOG(1, kFn, "BOOLEAN:: nArg(%s) is invalid", cpArg);
                return RESULT_ERROR_XML_UNKNOWN_ARGUMENT;
            }
            if (!isWritable) {
                SDK_LOG(1, kFn, "BOOLEAN:: bWritable is FALSE");
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            nodemap::Status s = b->setValue(*parsed == 1, verify);
            if (!s) return nodeFailure(kFn, __LINE__, s.error());
            SDK_LOG(2, kFn, "%s = %d", cpCommand, int(*parsed));
            return RESULT_SUCCESS;
        }
        if (nodemap::IString *s = node->asString()) {
            if (!cpArg) {
                SDK_LOG(1, kFn, "STRING:: cpArg is invalid");
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            if (!isWritable) {
                SDK_LOG(1, kFn, "STRING:: bWritable is FALSE");
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            nodemap::Status st = s->setValue(cpArg, verify);
            if (!st) return nodeFailure(kFn, __LINE__, st.error());
            SDK_LOG(2, kFn, "%s = %s", cpCommand, cpArg);
            return RESULT_SUCCESS;
        }
        if (nodemap::IRegister *r = node->asRegister()) {
            if (!cpArg || size == 0) {
                SDK_LOG(1, kFn, "REGISTER:: cpArg or size is invalid");
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            if (!isWritable) {
                SDK_LOG(1, kFn, "REGISTER:: bWritable is FALSE");
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            auto length = r->length();
            if (!length) return nodeFailure(kFn, __LINE__, length.error());
            if (size > uint64_t(*length)) {
                // More bytes than the register holds would be cut without a word.
                SDK_LOG(1, kFn, "REGISTER:: size(%llu) > length(%lld)", static_cast<unsigned long long>(size),
                        static_cast<long long>(*length));
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            // Register writes are always verified.
            nodemap::Status st = r->set(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(cpArg), size_t(size)), true);
            if (!st) return nodeFailure(kFn, __LINE__, st.error());
            SDK_LOG(2, kFn, "%s = %llu bytes", cpCommand, static_cast<unsigned long long>(size));
            return RESULT_SUCCESS;
        }
        if (nodemap::ICommand *cmd = node->asCommand()) {
            if (!isWritable) {
                SDK_LOG(1, kFn, "COMMAND:: bWritable is FALSE");
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            // The command is executed first; without waitDone the call returns as soon as execute
            // succeeds.
            nodemap::Status st = cmd->execute(verify);
            if (!st) return nodeFailure(kFn, __LINE__, st.error());
            if (!waitDone) return RESULT_SUCCESS;
            // The wait step is the node's polling time in ms; -1, meaning none was found, falls
            // back to 100.
            int step = GetPollingTime(map, cpCommand);
            if (step < 0) step = 100;
            if (step == 0) step = 10;  // a zero polling time would never advance the wait
            // The deadline is checked only after each isDone call, so a command that finishes
            // during the last sleep is still seen. With a 100 ms step, about 100 checks fit in the
            // bound.
            const auto deadline = std::chrono::steady_clock::now() + kCommandWaitBound;
            while (true) {
                auto done = cmd->isDone(true);
                if (!done) return nodeFailure(kFn, __LINE__, done.error());
                if (*done) return RESULT_SUCCESS;
                if (std::chrono::steady_clock::now() >= deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(step));
                map->poll(step);
            }
            SDK_LOG(1, kFn, "%s did not complete within %lld ms", cpCommand,
                    static_cast<long long>(kCommandWaitBound.count()));
            // A timeout returns the generic RESULT_ERROR, which differs from the
            // RESULT_ERROR_EXCEPTION of a node failure.
            return RESULT_ERROR;
        }
        // Category nodes and any other type end up here.
        SDK_LOG(1, kFn, "Unknown node type");
        return RESULT_ERROR_INVALID_PARAMETER;
    });
}

// Drops cached node values so that later reads go to the device; returns
// RESULT_ERROR_INVALID_HANDLE when no node map is loaded.
RESULT KtCamera::InvalidateNodes() {
    return detail::guardedResult("KTSDK::KtCamera::InvalidateNodes", __LINE__, [&]() -> RESULT {
        if (!impl_->nodeMap) return RESULT_ERROR_INVALID_HANDLE;
        impl_->nodeMap->invalidateNodes();
        return RESULT_SUCCESS;
    });
}

// Uses the node's own polling time unless it is -1; otherwise it follows the node named by the
// pValue property and returns that node's time as is, even -1. Returns RESULT_ERROR when pValue is
// absent or empty, and RESULT_ERROR_XML_NODE_ACCESS_FAILED when the target node is not found.
RESULT KtCamera::GetPollingTime(nodemap::INode *node, int64_t &pollingTimeMs) {
    return detail::guardedResult("KTSDK::KtCamera::GetPollingTime", __LINE__, [&]() -> RESULT {
        if (!node) return RESULT_ERROR_INVALID_PARAMETER;
        if (int64_t own = node->pollingTime(); own != -1) {
            pollingTimeMs = own;
            return RESULT_SUCCESS;
        }
        auto pValue = node->property("pValue");
        if (!pValue || pValue->empty()) return RESULT_ERROR;
        nodemap::INode *target = impl_->nodeMap ? impl_->nodeMap->node(*pValue) : nullptr;
        if (!target) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        pollingTimeMs = target->pollingTime();
        return RESULT_SUCCESS;
    });
}

// Does the same lookup by name but returns -1 for every failure. Here the target's time is read as
// its PollingTime property text and parsed, so a target without that property gives -1.
int KtCamera::GetPollingTime(nodemap::NodeMap *nodeMap, const char *name) {
    return detail::guarded<int>("KTSDK::KtCamera::GetPollingTime", __LINE__, -1, [&]() -> int {
        if (!nodeMap || !name) return -1;
        nodemap::INode *node = nodeMap->node(name);
        if (!node) return -1;
        if (int64_t own = node->pollingTime(); own != -1) return int(own);
        auto pValue = node->property("pValue");
        if (!pValue || pValue->empty()) return -1;
        const std::string text = GetNodeItemValue(nodeMap, pValue->c_str(), "PollingTime");
        if (text.empty()) return -1;
        auto v = detail::parseInteger(text);
        return v ? int(*v) : -1;
    });
}

// Returns the named property of a node as text. The result is an empty string when the map, name,
// property or node is missing, or when the property is absent.
std::string KtCamera::GetNodeItemValue(nodemap::NodeMap *nodeMap, const char *name, const char *property) {
    return detail::guarded<std::string>("KTSDK::KtCamera::GetNodeItemValue", __LINE__, std::string(),
                                        [&]() -> std::string {
                                            if (!nodeMap || !name || !property) return {};
                                            nodemap::INode *node = nodeMap->node(name);
                                            if (!node) return {};
                                            return node->property(property).value_or(std::string());
                                        });
}

// Writes 1 or 0 to *hold from the StreamHold boolean. A missing map, a null hold, a missing,
// non-boolean or unavailable node all return RESULT_ERROR and leave *hold unchanged, which is why
// grabLoop starts hold at 0.
RESULT KtCamera::GetStreamHold(unsigned *hold) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetStreamHold";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map || !hold) return RESULT_ERROR;
        nodemap::INode *node = map->node("StreamHold");
        if (!node || !node->asBoolean() || !available(node)) return RESULT_ERROR;
        auto v = node->asBoolean()->value();
        if (!v) return nodeFailure(kFn, __LINE__, v.error());
        *hold = *v ? 1 : 0;
        return RESULT_SUCCESS;
    });
}

}  // namespace KTSDK
