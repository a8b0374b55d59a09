// Result<T>: a value or an Error{code, text}; the project's way of reporting failure.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace shared {

/// A failure: a library's own code (any enum, kept as its integer) and a text
/// that says what failed and on what (node name, peer, file).
struct Error {
    // The integer of the library's enum code; a default-built Error has code 0 and empty text.
    int code = 0;
    std::string text;

    Error() = default;
    Error(int c, std::string t) : code(c), text(std::move(t)) {}
    // Any enum converts through static_cast to int, so codes from different enums share one
    // integer space.
    template <class E>
        requires std::is_enum_v<E>
    Error(E c, std::string t) : code(static_cast<int>(c)), text(std::move(t)) {}

    template <class E>
        requires std::is_enum_v<E>
    E as() const {
        return static_cast<E>(code);
    }
    // Only the integers are compared, so a code from another enum with the same number also
    // matches.
    template <class E>
        requires std::is_enum_v<E>
    bool is(E c) const {
        return code == static_cast<int>(c);
    }
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(const T &v) : v_(std::in_place_index<0>, v) {}
    Result(T &&v) : v_(std::in_place_index<0>, std::move(v)) {}
    // Excludes T, Error and Result so that those reach their exact overloads; e.g. a
    // Result<std::string> built from a string literal constructs the std::string first, then
    // stores it as the value.
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Error> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Result>)
    Result(U &&v) : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
    Result(const Error &e) : v_(std::in_place_index<1>, e) {}
    Result(Error &&e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // On an error result, std::get throws std::bad_variant_access, so check has_value() first.
    T &value() & { return std::get<0>(v_); }
    const T &value() const & { return std::get<0>(v_); }
    T &&value() && { return std::get<0>(std::move(v_)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    // Returns a copy of the value, or the fallback converted to T.
    template <class U>
    T value_or(U &&fallback) const & {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    const Error &error() const & { return std::get<1>(v_); }
    Error &&error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

// A default-built Result<void> is success; only the Error constructors clear ok_.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(const Error &e) : ok_(false), e_(e) {}
    Result(Error &&e) : ok_(false), e_(std::move(e)) {}

    bool has_value() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // On success this returns the default Error, with code 0 and empty text.
    const Error &error() const & { return e_; }
    Error &&error() && { return std::move(e_); }

private:
    bool ok_ = true;
    Error e_;
};

using Status = Result<void>;

}  // namespace shared
