// XML reading: expat's events built into one small tree per element below the root.
#include "xml/xml_document.h"

#include <expat.h>

#include <cctype>
#include <cstring>

#include "nodemap/errors.h"

namespace nodemap::xml {

// First attribute with this key, or null.
const std::string *Element::attribute(std::string_view key) const {
    for (const auto &[k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

namespace {

// UTF-16 by its byte-order mark or its first character, or null. Files whose
// declaration still says UTF-8 after a conversion exist; the bytes decide.
const char *utf16Encoding(std::string_view b) {
    // The cast to unsigned lets bytes such as 0xFF compare correctly.
    auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() < 2) return nullptr;
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == '<' && at(1) == 0)) return "UTF-16LE";
    if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) == '<')) return "UTF-16BE";
    return nullptr;
}

// Device memory holds the file padded with zeros; they are no part of it.
std::string_view withoutPadding(std::string_view b) {
    // UTF-16 is stripped one zero unit at a time, so a final character keeps its zero byte.
    // Example: LE bytes 3E 00 00 00 00 00 become 3E 00, whereas byte-wise trimming would leave the
    // odd length 1.
    if (utf16Encoding(b)) {
        if (b.size() % 2) return b;  // a broken unit: the parser refuses it
        size_t end = b.size();
        while (end >= 2 && b[end - 1] == 0 && b[end - 2] == 0) end -= 2;
        return b.substr(0, end);
    }
    size_t end = b.size();
    while (end > 0 && b[end - 1] == 0) --end;
    return b.substr(0, end);
}

// Example: "g:Node" gives "Node"; a name without a colon is returned unchanged.
std::string_view localName(std::string_view n) {
    const size_t c = n.rfind(':');
    return c == std::string_view::npos ? n : n.substr(c + 1);
}

// Owns the expat parser, which the destructor frees. frames_ mirrors the open elements, tree_
// holds the top-level element being built, and status_ keeps the first error raised from inside a
// callback.
class Reader {
public:
    Reader(std::string_view text, Handler &h, const Limits &l) : text_(text), handler_(h), limits_(l) {}
    ~Reader() {
        if (parser_) XML_ParserFree(parser_);
    }

    // The size limit is checked before a parser exists; the whole text then goes to expat in one
    // final XML_Parse call.
    Status run() {
        if (text_.size() > limits_.maxBytes)
            return Error{Code::TooLarge, "description file of " + std::to_string(text_.size()) + " bytes is too large"};
        utf16_ = utf16Encoding(text_) != nullptr;
        // A null encoding lets expat follow the declaration or its default; bytes that show UTF-16
        // override the declaration.
        parser_ = XML_ParserCreate(utf16Encoding(text_));
        if (!parser_) return Error{Code::TooLarge, "no memory for the XML parser"};
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &Reader::onStart, &Reader::onEnd);
        XML_SetCharacterDataHandler(parser_, &Reader::onText);
        XML_SetStartDoctypeDeclHandler(parser_, &Reader::onDoctype);
        XML_SetEntityDeclHandler(parser_, &Reader::onEntityDecl);
        XML_SetSkippedEntityHandler(parser_, &Reader::onSkippedEntity);
        if (XML_Parse(parser_, text_.data(), int(text_.size()), XML_TRUE) == XML_STATUS_OK) return {};
        // An error recorded by stop() takes the place of the generic error expat reports after
        // being stopped.
        if (!status_) return status_;
        return fail(Code::XmlSyntax, XML_ErrorString(XML_GetErrorCode(parser_)) + context());
    }

private:
    enum class Kind { Root, Transparent, Tree };
    struct Frame {
        Kind kind;
        Element *element;
    };

    uint32_t line() const { return uint32_t(XML_GetCurrentLineNumber(parser_)); }

    // The line of the current event, for the elements built. expat's own count
    // steps through every byte since its last call; counting newline bytes with
    // memchr is far cheaper. UTF-16 text keeps expat's count, since a 0x0A byte
    // may be half of another character there.
    uint32_t elementLine() {
        if (utf16_) return line();
        const XML_Index at = XML_GetCurrentByteIndex(parser_);
        // Events arrive in byte order and countedTo_ only moves forward, so each byte is scanned
        // for newlines once; lines_ starts at 1.
        if (at > countedTo_) {
            const char *p = text_.data() + countedTo_, *end = text_.data() + at;
            while ((p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))))) {
                ++lines_;
                if (++p >= end) break;
            }
            countedTo_ = at;
        }
        return lines_;
    }

    Error fail(Code code, const std::string &what) const {
        return Error{code, "XML error at line " + std::to_string(line()) + ": " + what};
    }

    /// Stops the parser with `st` as the result; events already queued are ignored.
    void stop(Status st) {
        // Only the first error is kept; later calls only halt the parser.
        if (status_) status_ = std::move(st);
        XML_StopParser(parser_, XML_FALSE);
    }

    /// The text where the parser stopped, as far as it is plain ASCII.
    std::string context() const {
        // Up to 24 printable ASCII characters from the stop position; zero bytes are skipped, so
        // ASCII text in UTF-16 still shows.
        const XML_Index at = XML_GetCurrentByteIndex(parser_);
        if (at < 0 || size_t(at) >= text_.size()) return {};
        std::string out;
        for (size_t i = size_t(at); i < text_.size() && out.size() < 24; ++i) {
            const unsigned char c = static_cast<unsigned char>(text_[i]);
            if (c == 0) continue;  // the other half of a UTF-16 unit
            if (c == '\n' || c == '\r' || c < 0x20 || c >= 0x7F) break;
            out += char(c);
        }
        return out.empty() ? std::string() : " near \"" + out + "\"";
    }

    // After a stop expat may still deliver an event or two; they are ignored.
    static void onStart(void *self, const XML_Char *name, const XML_Char **atts) {
        auto *r = static_cast<Reader *>(self);
        if (r->status_) r->start(name, atts);
    }
    static void onEnd(void *self, const XML_Char *) {
        auto *r = static_cast<Reader *>(self);
        if (r->status_) r->end();
    }
    static void onText(void *self, const XML_Char *s, int len) {
        auto *r = static_cast<Reader *>(self);
        // Text is kept only inside a built tree; text directly in the root or in a Group is
        // dropped.
        if (r->status_ && !r->frames_.empty() && r->frames_.back().kind == Kind::Tree)
            r->frames_.back().element->text.append(s, size_t(len));
    }
    static void onDoctype(void *self, const XML_Char *, const XML_Char *, const XML_Char *, int internalSubset) {
        auto *r = static_cast<Reader *>(self);
        // A document type without an internal subset is let through.
        if (internalSubset) r->stop(r->fail(Code::XmlSyntax, "document type with an internal subset is not accepted"));
    }
    static void onEntityDecl(void *self, const XML_Char *name, int, const XML_Char *, int, const XML_Char *,
                             const XML_Char *, const XML_Char *, const XML_Char *) {
        auto *r = static_cast<Reader *>(self);
        r->stop(r->fail(Code::XmlSyntax, std::string("entity declaration ") + name + " is not accepted"));
    }
    static void onSkippedEntity(void *self, const XML_Char *name, int) {
        auto *r = static_cast<Reader *>(self);
        r->stop(r->fail(Code::XmlSyntax, std::string("unknown entity &") + name + ";"));
    }

    void start(const XML_Char *name, const XML_Char **atts) {
        // Depth counts every open frame, including the root and transparent ones; elements_ counts
        // every element, including those.
        if (frames_.size() >= limits_.maxDepth)
            return stop(Error{Code::TooLarge, "description file nested deeper than " + std::to_string(limits_.maxDepth) +
                                                  " elements at line " + std::to_string(line())});
        if (++elements_ > limits_.maxElements)
            return stop(Error{Code::TooLarge, "description file has more than " + std::to_string(limits_.maxElements) +
                                                  " elements (line " + std::to_string(line()) + ")"});
        const std::string_view local = localName(name);
        // Transparency is asked for only at root or transparent level, so a Group inside a node is
        // an ordinary child element.
        if (!frames_.empty() && frames_.back().kind != Kind::Tree && handler_.transparent(local)) {
            frames_.push_back({Kind::Transparent, nullptr});
            return;
        }
        auto el = std::make_unique<Element>();
        el->name = std::string(local);
        el->line = elementLine();
        for (const XML_Char **a = atts; *a; a += 2) el->attributes.emplace_back(a[0], a[1]);
        Element *raw = el.get();
        // The root element is built only for handler_.root() and then destroyed; its frame holds
        // no element.
        if (frames_.empty()) {
            frames_.push_back({Kind::Root, nullptr});
            if (auto st = handler_.root(*el); !st) stop(std::move(st));
            return;
        }
        if (frames_.back().kind == Kind::Tree) {
            if (++treeElements_ > limits_.maxElementsPerTree)
                return stop(Error{Code::TooLarge, "element <" + tree_->name + "> at line " + std::to_string(tree_->line) +
                                                      " holds more than " + std::to_string(limits_.maxElementsPerTree) +
                                                      " elements (line " + std::to_string(line()) + ")"});
            // `raw` stays valid after the move, because the unique_ptr moves into the parent's
            // children and the Element itself does not move.
            frames_.back().element->children.push_back(std::move(el));
        } else {
            // A new top-level tree starts, and the per-tree count restarts at 1 for it.
            tree_ = std::move(el);
            treeElements_ = 1;
        }
        frames_.push_back({Kind::Tree, raw});
    }

    void end() {
        // Only a Tree frame whose parent is Root or Transparent hands its whole tree to the
        // handler; nested ends just pop. For the root's own end, the first test returns before
        // frames_.back() is read.
        const Frame f = frames_.back();
        frames_.pop_back();
        if (f.kind != Kind::Tree || frames_.back().kind == Kind::Tree) return;
        if (auto st = handler_.element(std::move(tree_)); !st) stop(std::move(st));
    }

    std::string_view text_;
    Handler &handler_;
    const Limits &limits_;
    XML_Parser parser_ = nullptr;
    std::vector<Frame> frames_;
    std::unique_ptr<Element> tree_;
    size_t elements_ = 0;
    size_t treeElements_ = 0;
    bool utf16_ = false;
    XML_Index countedTo_ = 0;
    uint32_t lines_ = 1;
    Status status_;
};

}  // namespace

// Padding is removed before the size limit and the encoding check see the text.
Status parse(std::string_view bytes, Handler &handler, const Limits &limits) {
    return Reader(withoutPadding(bytes), handler, limits).run();
}

}  // namespace nodemap::xml
