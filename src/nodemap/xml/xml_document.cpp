// XML reader: one pass over the text with an explicit element stack.
#include "xml/xml_document.h"

#include <cctype>
#include <cstring>

#include "nodemap/errors.h"
#include "nodemap/text_encoding.h"

namespace nodemap::xml {

const std::string *Element::attribute(std::string_view key) const {
    for (const auto &[k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

namespace {

bool isNameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || u >= 0x80;
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Reader {
public:
    Reader(std::string_view s, const Limits &l) : s_(s), limits_(l) {}

    Result<std::unique_ptr<Element>> run() {
        if (s_.size() > limits_.maxBytes)
            return Error{Code::TooLarge, "description file of " + std::to_string(s_.size()) + " bytes is too large"};
        std::unique_ptr<Element> root;
        std::vector<Element *> stack;
        while (p_ < s_.size()) {
            if (s_[p_] != '<') {
                size_t b = p_;
                while (p_ < s_.size() && s_[p_] != '<') ++p_;
                std::string_view raw = s_.substr(b, p_ - b);
                bool blank = true;
                for (char c : raw) {
                    if (c == '\n') ++line_;
                    if (!isSpace(c)) blank = false;
                }
                // Indentation between elements carries nothing (values are trimmed).
                if (blank) continue;
                if (stack.empty()) return fail("text outside the root element");
                if (auto st = decode(raw, stack.back()->text); !st) return std::move(st).error();
                continue;
            }
            if (starts("<!--")) {
                size_t e = s_.find("-->", p_ + 4);
                if (e == std::string_view::npos) return fail("unterminated comment");
                advance(e + 3);
                continue;
            }
            if (starts("<![CDATA[")) {
                size_t e = s_.find("]]>", p_ + 9);
                if (e == std::string_view::npos) return fail("unterminated CDATA section");
                if (stack.empty()) return fail("CDATA outside the root element");
                stack.back()->text.append(s_.substr(p_ + 9, e - p_ - 9));
                advance(e + 3);
                continue;
            }
            if (starts("<?")) {
                size_t e = s_.find("?>", p_ + 2);
                if (e == std::string_view::npos) return fail("unterminated processing instruction");
                advance(e + 2);
                continue;
            }
            if (starts("<!DOCTYPE")) {
                if (root) return fail("document type after the root element");
                // Internal subsets may declare entities; refuse them instead of expanding.
                size_t e = p_ + 9;
                while (e < s_.size() && s_[e] != '>' && s_[e] != '[') ++e;
                if (e >= s_.size()) return fail("unterminated document type");
                if (s_[e] == '[') return fail("document type with an internal subset is not accepted");
                advance(e + 1);
                continue;
            }
            if (starts("</")) {
                advance(p_ + 2);
                std::string_view name = readName();
                if (name.empty()) return fail("end tag without a name");
                skipSpace();
                if (p_ >= s_.size() || s_[p_] != '>') return fail("malformed end tag");
                ++p_;
                if (stack.empty()) return fail("end tag </" + std::string(name) + "> without a start tag");
                if (stripPrefix(name) != stack.back()->name)
                    return fail("end tag </" + std::string(name) + "> does not close <" + stack.back()->name + ">");
                stack.pop_back();
                continue;
            }
            // Start tag.
            ++p_;
            const uint32_t line = line_;
            std::string_view name = readName();
            if (name.empty()) return fail("tag without a name");
            if (++elements_ > limits_.maxElements) return Error{Code::TooLarge, "description file has too many elements"};
            auto el = std::make_unique<Element>();
            el->name = std::string(stripPrefix(name));
            el->line = line;
            bool selfClosing = false;
            for (;;) {
                skipSpace();
                if (p_ >= s_.size()) return fail("unterminated start tag <" + el->name + ">");
                if (s_[p_] == '>') {
                    ++p_;
                    break;
                }
                if (starts("/>")) {
                    p_ += 2;
                    selfClosing = true;
                    break;
                }
                std::string_view key = readName();
                if (key.empty()) return fail("malformed attribute in <" + el->name + ">");
                skipSpace();
                if (p_ >= s_.size() || s_[p_] != '=') return fail("attribute without a value in <" + el->name + ">");
                ++p_;
                skipSpace();
                if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) return fail("unquoted attribute value");
                char q = s_[p_++];
                size_t e = s_.find(q, p_);
                if (e == std::string_view::npos) return fail("unterminated attribute value");
                std::string value;
                if (auto st = decode(s_.substr(p_, e - p_), value); !st) return std::move(st).error();
                advance(e + 1);
                el->attributes.emplace_back(std::string(key), std::move(value));
            }
            Element *raw = el.get();
            if (stack.empty()) {
                if (root) return fail("a second root element <" + el->name + ">");
                root = std::move(el);
            } else {
                stack.back()->children.push_back(std::move(el));
            }
            if (!selfClosing) {
                if (stack.size() >= limits_.maxDepth)
                    return Error{Code::TooLarge, "description file nested deeper than " +
                                                     std::to_string(limits_.maxDepth) + " elements at line " +
                                                     std::to_string(line)};
                stack.push_back(raw);
            }
        }
        if (!stack.empty()) return fail("element <" + stack.back()->name + "> is not closed");
        if (!root) return fail("no root element");
        return root;
    }

private:
    Error fail(const std::string &what) const {
        return Error{Code::XmlSyntax, "XML error at line " + std::to_string(line_) + ": " + what};
    }
    bool starts(std::string_view t) const { return s_.substr(p_, t.size()) == t; }
    void advance(size_t to) {
        for (; p_ < to && p_ < s_.size(); ++p_)
            if (s_[p_] == '\n') ++line_;
    }
    void skipSpace() {
        while (p_ < s_.size() && isSpace(s_[p_])) {
            if (s_[p_] == '\n') ++line_;
            ++p_;
        }
    }
    std::string_view readName() {
        size_t b = p_;
        while (p_ < s_.size() && isNameChar(s_[p_])) ++p_;
        return s_.substr(b, p_ - b);
    }
    static std::string_view stripPrefix(std::string_view n) {
        size_t c = n.rfind(':');
        return c == std::string_view::npos ? n : n.substr(c + 1);
    }

    shared::Status decode(std::string_view raw, std::string &out) {
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c != '&') {
                out += c;
                continue;
            }
            size_t e = raw.find(';', i);
            if (e == std::string_view::npos || e - i > 12) return fail("malformed entity reference");
            std::string_view ent = raw.substr(i + 1, e - i - 1);
            if (ent == "amp") out += '&';
            else if (ent == "lt") out += '<';
            else if (ent == "gt") out += '>';
            else if (ent == "quot") out += '"';
            else if (ent == "apos") out += '\'';
            else if (!ent.empty() && ent[0] == '#') {
                uint32_t cp = 0;
                bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
                std::string_view digits = ent.substr(hex ? 2 : 1);
                if (digits.empty()) return fail("empty character reference");
                for (char d : digits) {
                    int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                            : hex && std::isxdigit(static_cast<unsigned char>(d)) ? std::tolower(d) - 'a' + 10
                                                                                  : -1;
                    if (v < 0) return fail("malformed character reference");
                    cp = cp * (hex ? 16 : 10) + uint32_t(v);
                    if (cp > 0x10FFFF) return fail("character reference out of range");
                }
                if (cp == 0) return fail("character reference to NUL");
                appendUtf8(out, cp);
            } else {
                return fail("unknown entity &" + std::string(ent) + ";");
            }
            i = e;
        }
        return {};
    }

    std::string_view s_;
    const Limits &limits_;
    size_t p_ = 0;
    uint32_t line_ = 1;
    size_t elements_ = 0;
};

}  // namespace

Result<std::unique_ptr<Element>> parse(std::string_view text, const Limits &limits) { return Reader(text, limits).run(); }

}  // namespace nodemap::xml
