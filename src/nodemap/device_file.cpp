// DeviceFile: the file-access protocol over the node map's features.
#include "nodemap/device_file.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "nodemap/node_map.h"

namespace nodemap {

namespace {

// Gives NotFound both when the feature is absent and when it is not an integer; enumNode below
// does the same for enumerations.
Result<IInteger *> integerNode(NodeMap &map, std::string_view name) {
    INode *n = map.node(name);
    if (!n || !n->asInteger()) return Error{Code::NotFound, "device has no integer feature " + std::string(name)};
    return n->asInteger();
}

Result<IEnumeration *> enumNode(NodeMap &map, std::string_view name) {
    INode *n = map.node(name);
    if (!n || !n->asEnumeration()) return Error{Code::NotFound, "device has no enumeration feature " + std::string(name)};
    return n->asEnumeration();
}

}  // namespace

// Points FileSelector at the entry named fileName; an entry whose node is NI or NA counts as
// NotFound. Every operation below selects first, since FileSelector is a single feature of the map
// that any other file access can change.
Status DeviceFile::select(NodeMap &map, std::string_view fileName) {
    auto sel = enumNode(map, "FileSelector");
    if (!sel) return sel.error();
    IEnumEntry *e = (*sel)->entryByName(fileName);
    if (!e) return Error{Code::NotFound, "device has no file \"" + std::string(fileName) + "\""};
    const AccessMode m = e->node().accessMode();
    if (m == AccessMode::NI || m == AccessMode::NA)
        return Error{Code::NotFound, "device file \"" + std::string(fileName) + "\" is not available"};
    return (*sel)->setIntValue(e->value(), true);
}

// Sets FileOperationSelector to op, runs FileOperationExecute, waits for it to report done, then
// checks FileOperationStatus and returns FileOperationResult, or 0 when the device has no such
// integer. The file must already be selected; fileName serves only in messages.
Result<int64_t> DeviceFile::operation(NodeMap &map, std::string_view fileName, std::string_view op,
                                      std::chrono::milliseconds timeout) {
    auto opSel = enumNode(map, "FileOperationSelector");
    if (!opSel) return opSel.error();
    if (!(*opSel)->entryByName(op))
        return Error{Code::NotFound, "device offers no file operation " + std::string(op)};
    if (auto st = (*opSel)->setSymbolic(op, true); !st) return std::move(st).error();
    INode *ex = map.node("FileOperationExecute");
    if (!ex || !ex->asCommand()) return Error{Code::NotFound, "device has no command FileOperationExecute"};
    if (auto st = ex->asCommand()->execute(true); !st) return std::move(st).error();
    // Bounded wait: a device that never reports done must not hang the caller.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Steps grow 1, 2, 4, 8, 16, 32, then stay at 50 ms; the deadline is checked only after a
    // not-done answer, so a done report at the deadline still succeeds.
    auto step = std::chrono::milliseconds(1);
    for (;;) {
        auto done = ex->asCommand()->isDone(true);
        if (!done) return done.error();
        if (*done) break;
        if (std::chrono::steady_clock::now() >= deadline)
            return Error{Code::Timeout, "device file \"" + std::string(fileName) + "\": " + std::string(op) +
                                            " not done after " + std::to_string(timeout.count()) + " ms"};
        std::this_thread::sleep_for(step);
        map.poll(step.count());
        step = std::min(step * 2, std::chrono::milliseconds(50));
    }
    // A device without an enumeration FileOperationStatus is taken as successful; with one, any
    // value but Success is an error.
    if (INode *st = map.node("FileOperationStatus"); st && st->asEnumeration()) {
        auto s = st->asEnumeration()->symbolic(false, true);
        if (!s) return s.error();
        if (*s != "Success")
            return Error{Code::FileAccess, "device file \"" + std::string(fileName) + "\": " + std::string(op) +
                                               " failed (FileOperationStatus " + *s + ")"};
    }
    if (INode *r = map.node("FileOperationResult"); r && r->asInteger()) return r->asInteger()->value(false, true);
    return int64_t(0);
}

// Selects, closes, selects again, sets FileOpenMode when the device has that enumeration, then
// runs Open; the returned object marks itself open only after Open succeeded, so its destructor
// closes only files it opened.
Result<DeviceFile> DeviceFile::open(NodeMap &map, std::string_view fileName, FileOpenMode mode,
                                    std::chrono::milliseconds timeout) {
    if (auto st = select(map, fileName); !st) return std::move(st).error();
    // A file left open by an earlier session cannot be opened again; close it first.
    (void)operation(map, fileName, "Close", timeout);
    if (auto st = select(map, fileName); !st) return std::move(st).error();
    if (INode *om = map.node("FileOpenMode"); om && om->asEnumeration()) {
        // Any mode other than Read or Write maps to ReadWrite.
        const char *word = mode == FileOpenMode::Read ? "Read" : mode == FileOpenMode::Write ? "Write" : "ReadWrite";
        if (auto st = om->asEnumeration()->setSymbolic(word, true); !st) return std::move(st).error();
    }
    auto r = operation(map, fileName, "Open", timeout);
    if (!r) return r.error();
    DeviceFile f(map, std::string(fileName), timeout);
    f.open_ = true;
    return f;
}

// Needs no open DeviceFile: selects the file and runs Delete, returning any error from either
// step.
Status DeviceFile::remove(NodeMap &map, std::string_view fileName, std::chrono::milliseconds timeout) {
    if (auto st = select(map, fileName); !st) return st;
    auto r = operation(map, fileName, "Delete", timeout);
    if (!r) return std::move(r).error();
    return {};
}

// The source loses open_, so only the new object closes the file; both keep the same map pointer.
DeviceFile::DeviceFile(DeviceFile &&o) noexcept
    : map_(o.map_), name_(std::move(o.name_)), timeout_(o.timeout_), position_(o.position_), open_(o.open_) {
    o.open_ = false;
}

DeviceFile::~DeviceFile() {
    // Errors from close are discarded here.
    if (open_) (void)close();
}

Status DeviceFile::close() {
    if (!open_) return {};
    // open_ is cleared before the device calls, so a failed close is not retried and a second
    // close returns success without device access.
    open_ = false;
    if (auto st = select(*map_, name_); !st) return st;
    auto r = operation(*map_, name_, "Close", timeout_);
    if (!r) return std::move(r).error();
    return {};
}

Result<int64_t> DeviceFile::size() {
    // FileSize describes the selected file, so the file is selected first; this works whether or
    // not the file is open.
    if (auto st = select(*map_, name_); !st) return std::move(st).error();
    auto n = integerNode(*map_, "FileSize");
    if (!n) return n.error();
    return (*n)->value(false, true);
}

// Reads in chunks no larger than the FileAccessBuffer register, each at position_ when the device
// has FileAccessOffset; a chunk of 0 bytes or one shorter than asked ends the loop as end of file.
// Example: 1000 bytes with a 256-byte buffer asks 256, 256, 256, 232; if the third returns 100,
// total is 612. An empty span returns 0 without running any operation.
Result<size_t> DeviceFile::read(std::span<uint8_t> out) {
    if (!open_) return Error{Code::FileAccess, "device file \"" + name_ + "\" is not open"};
    INode *buf = map_->node("FileAccessBuffer");
    if (!buf || !buf->asRegister()) return Error{Code::NotFound, "device has no register FileAccessBuffer"};
    auto bufLen = buf->asRegister()->length();
    if (!bufLen) return bufLen.error();
    auto len = integerNode(*map_, "FileAccessLength");
    if (!len) return len.error();
    IInteger *offset = map_->node("FileAccessOffset") ? map_->node("FileAccessOffset")->asInteger() : nullptr;
    size_t total = 0;
    while (total < out.size()) {
        if (auto st = select(*map_, name_); !st) return std::move(st).error();
        const int64_t want = std::min<int64_t>(*bufLen, int64_t(out.size() - total));
        if (offset)
            if (auto st = offset->setValue(int64_t(position_), true); !st) return std::move(st).error();
        if (auto st = (*len)->setValue(want, true); !st) return std::move(st).error();
        auto got = operation(*map_, name_, "Read", timeout_);
        if (!got) return got.error();
        // A count outside 0..want is refused, so the subspan below never leaves out.
        if (*got < 0 || *got > want)
            return Error{Code::FileAccess, "device file \"" + name_ + "\": read returned " + std::to_string(*got) +
                                               " bytes for " + std::to_string(want)};
        if (*got == 0) break;
        if (auto st = buf->asRegister()->get(out.subspan(total, size_t(*got)), false, true); !st)
            return std::move(st).error();
        total += size_t(*got);
        // position_ moves only by bytes actually copied, so the next chunk or call continues right
        // after them.
        position_ += uint64_t(*got);
        if (*got < want) break;
    }
    return total;
}

// Each chunk is copied into FileAccessBuffer before offset and length are set and Write is run;
// the device must report exactly n bytes written. On a failure earlier chunks stay written and
// position_ counts them. An empty span succeeds without running any operation.
Status DeviceFile::write(std::span<const uint8_t> in) {
    if (!open_) return Error{Code::FileAccess, "device file \"" + name_ + "\" is not open"};
    INode *buf = map_->node("FileAccessBuffer");
    if (!buf || !buf->asRegister()) return Error{Code::NotFound, "device has no register FileAccessBuffer"};
    auto bufLen = buf->asRegister()->length();
    if (!bufLen) return bufLen.error();
    auto len = integerNode(*map_, "FileAccessLength");
    if (!len) return len.error();
    IInteger *offset = map_->node("FileAccessOffset") ? map_->node("FileAccessOffset")->asInteger() : nullptr;
    size_t done = 0;
    while (done < in.size()) {
        if (auto st = select(*map_, name_); !st) return st;
        const size_t n = std::min<size_t>(size_t(*bufLen), in.size() - done);
        if (auto st = buf->asRegister()->set(in.subspan(done, n), false); !st) return st;
        if (offset)
            if (auto st = offset->setValue(int64_t(position_), true); !st) return st;
        if (auto st = (*len)->setValue(int64_t(n), true); !st) return st;
        auto wrote = operation(*map_, name_, "Write", timeout_);
        if (!wrote) return std::move(wrote).error();
        if (*wrote != int64_t(n))
            return Error{Code::FileAccess, "device file \"" + name_ + "\": wrote " + std::to_string(*wrote) +
                                               " of " + std::to_string(n) + " bytes"};
        done += n;
        position_ += n;
    }
    return {};
}

}  // namespace nodemap
