// XML reading with expat: the root element, then each element below it as a small tree of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/result.h"

namespace nodemap::xml {

using shared::Result;
using shared::Status;

/// One element: its name (namespace prefix removed), attributes, the text it
/// holds directly (entities resolved, CDATA kept, UTF-8) and its child elements.
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<std::unique_ptr<Element>> children;
    uint32_t line = 0;

    /// The attribute's value, or null.
    const std::string *attribute(std::string_view key) const;
};

struct Limits {
    size_t maxBytes = 64u << 20;
    size_t maxDepth = 64;
    /// Real description files hold well under 100,000 elements; a flood of
    /// them is refused before it costs much memory.
    size_t maxElements = 500'000;
    /// Elements inside one element handed on (a node and its properties); the
    /// largest real nodes, enumerations of a few hundred entries, hold a few thousand.
    size_t maxElementsPerTree = 65'536;
};

/// What the reader hands on. The document is never held whole: each element
/// directly below the root (or below a transparent element, such as Group) is
/// built, handed to `element` when it ends, and dropped.
class Handler {
public:
    virtual ~Handler() = default;
    /// The root element, its attributes only, when it starts.
    virtual Status root(const Element &root) = 0;
    /// Elements whose children are handed on one by one instead of as one tree.
    virtual bool transparent(std::string_view name) const = 0;
    virtual Status element(std::unique_ptr<Element> element) = 0;
};

/// Parses a document in any encoding expat reads (UTF-8 with or without
/// byte-order mark, UTF-16 with or without one, ISO-8859-1, US-ASCII; the
/// declaration decides). Zero bytes after the document (device memory is
/// padded) are dropped. Entity declarations and document type internal subsets
/// are refused, so no entity expands beyond the text itself. Fails with
/// Code::XmlSyntax or Code::TooLarge naming the line, or with the handler's error.
Status parse(std::string_view bytes, Handler &handler, const Limits &limits = {});

}  // namespace nodemap::xml
