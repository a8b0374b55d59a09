// IndexedValue: the value of an Integer or Float node chosen by pIndex among ValueIndexed, pValueIndexed and a default.
#pragma once

#include <optional>
#include <vector>

#include "nodes/node_impl.h"

namespace nodemap::detail {

/// One value source: <ValueIndexed Index="i">, <pValueIndexed Index="i">, or the default.
template <class T>
struct IndexedEntry {
    int64_t index = 0;
    std::optional<T> literal;
    NodeImpl *node = nullptr;
};

/// What the current index selects: a node to read and write through, or a
/// constant of the description (read-only).
template <class T>
struct IndexedChoice {
    NodeImpl *node = nullptr;
    const T *literal = nullptr;
};

template <class T>
class IndexedValue {
public:
    /// Reads pIndex and the indexed elements of `owner`; literals are read as
    /// integers for T = int64_t and as numbers for T = double.
    Status link(NodeImpl &owner, Linker &l);
    bool active() const { return pIndex_ != nullptr; }
    /// The source for the value pIndex reads now; an index without a value and
    /// without a default is an error naming the node.
    Result<IndexedChoice<T>> choose(Context &cx, const NodeImpl &owner) const;

private:
    NodeImpl *pIndex_ = nullptr;
    std::vector<IndexedEntry<T>> entries_;
    std::optional<IndexedEntry<T>> default_;
};

extern template class IndexedValue<int64_t>;
extern template class IndexedValue<double>;

}  // namespace nodemap::detail
