// Option records for libbpf calls, made without libbpf's C macro (a GNU statement expression around a C99
// compound literal, which C++ compilers warn about).
#pragma once

#include <cstring>
#include <type_traits>

namespace ktfilter {

/// A libbpf option record, every byte zero (padding too: libbpf refuses
/// records with bytes it does not know set) and its size filled in. Make a
/// fresh one for every call: a record kept from an earlier call carries that
/// call's fields (an old program's descriptor, mode flags) into the next.
template <class Options>
Options bpfOptions() {
    static_assert(std::is_trivially_copyable_v<Options>);
    Options options;
    std::memset(&options, 0, sizeof options);
    options.sz = sizeof options;
    return options;
}

}  // namespace ktfilter
