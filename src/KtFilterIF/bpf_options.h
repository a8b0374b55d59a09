// Option records for libbpf calls, made without libbpf's C macro (a GNU statement expression around a C99
// compound literal, which C++ compilers warn about).
#pragma once

#include <cstring>
#include <type_traits>

namespace ktfilter {

/// One libbpf option record with its size filled in and every other byte
/// zero, padding too: libbpf refuses a record whose bytes past the fields it
/// knows are set. The record is zeroed where it lives and never copied, since
/// a copy need not keep padding. Make one per call: a record kept from an
/// earlier call carries that call's fields into the next.
template <class Options> class BpfOptions {
    static_assert(std::is_trivially_copyable_v<Options>);

public:
    BpfOptions() {
        std::memset(&record_, 0, sizeof record_);
        record_.sz = sizeof record_;
    }
    BpfOptions(const BpfOptions &) = delete;
    BpfOptions &operator=(const BpfOptions &) = delete;

    Options *operator->() { return &record_; }
    Options *get() { return &record_; }

private:
    Options record_;
};

}  // namespace ktfilter
