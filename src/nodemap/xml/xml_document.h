// A small XML reader: text to an element tree, without recursion and within fixed limits.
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

/// One element: its name (namespace prefix removed), attributes, the text it
/// holds directly (entities resolved, CDATA kept) and its child elements.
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
    size_t maxElements = 2'000'000;
};

/// Parses UTF-8 text. Comments, processing instructions and a document type
/// declaration are skipped; entity declarations are refused, so no entity can
/// expand beyond the text itself. Fails with Code::XmlSyntax (line number in the
/// text) or Code::TooLarge.
Result<std::unique_ptr<Element>> parse(std::string_view text, const Limits &limits = {});

}  // namespace nodemap::xml
