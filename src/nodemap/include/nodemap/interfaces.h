// Typed node interfaces: IInteger, IFloat, IBoolean, ICommand, IEnumeration, IEnumEntry, IString, IRegister, ICategory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nodemap/node.h"

namespace nodemap {

// Every interface belongs to a node (INode); it is reached through INode::asInteger()
// and the like. `verify` on a write reads the register back and fails with
// Code::VerifyFailed when the device keeps another value; range and increment are
// checked on every write. `ignoreCache` on a read goes to the device.

class IInteger {
public:
    Result<int64_t> value(bool verify = false, bool ignoreCache = false);
    Status setValue(int64_t v, bool verify = true);
    Result<int64_t> min();
    Result<int64_t> max();
    Result<int64_t> inc();  // 1 when the node declares none
    /// The only values allowed (ValidValueSet), empty when any value on the increment is.
    std::vector<int64_t> validValueSet() const;
    Representation representation() const;
    std::string unit() const;
    INode &node();

protected:
    IInteger() = default;
    ~IInteger() = default;
};

class IFloat {
public:
    Result<double> value(bool verify = false, bool ignoreCache = false);
    Status setValue(double v, bool verify = true);
    Result<double> min();
    Result<double> max();
    bool hasInc() const;
    Result<double> inc();  // Code::WrongType when hasInc() is false
    Representation representation() const;
    DisplayNotation displayNotation() const;
    int64_t displayPrecision() const;
    std::string unit() const;
    INode &node();

protected:
    IFloat() = default;
    ~IFloat() = default;
};

class IBoolean {
public:
    Result<bool> value(bool verify = false, bool ignoreCache = false);
    Status setValue(bool v, bool verify = true);
    INode &node();

protected:
    IBoolean() = default;
    ~IBoolean() = default;
};

class ICommand {
public:
    Status execute(bool verify = true);
    /// True when the device reports the command finished (always true for a
    /// write-only command register, which cannot be read back).
    Result<bool> isDone(bool verify = true);
    INode &node();

protected:
    ICommand() = default;
    ~ICommand() = default;
};

class IEnumEntry {
public:
    int64_t value() const;
    std::string symbolic() const;       // the entry's name as used in values
    double numericValue() const;        // NumericValue, or the value
    bool isSelfClearing() const;
    INode &node();

protected:
    IEnumEntry() = default;
    ~IEnumEntry() = default;
};

class IEnumeration {
public:
    Result<int64_t> intValue(bool verify = false, bool ignoreCache = false);
    Status setIntValue(int64_t v, bool verify = true);
    Result<IEnumEntry *> currentEntry(bool verify = false, bool ignoreCache = false);
    Result<std::string> symbolic(bool verify = false, bool ignoreCache = false);
    Status setSymbolic(std::string_view name, bool verify = true);
    /// All entries in file order (filter by accessMode() for the available ones).
    std::vector<IEnumEntry *> entries();
    IEnumEntry *entryByName(std::string_view name);
    IEnumEntry *entryByValue(int64_t value);
    INode &node();

protected:
    IEnumeration() = default;
    ~IEnumeration() = default;
};

class IString {
public:
    Result<std::string> value(bool verify = false, bool ignoreCache = false);
    Status setValue(std::string_view v, bool verify = true);
    Result<int64_t> maxLength();
    INode &node();

protected:
    IString() = default;
    ~IString() = default;
};

class IRegister {
public:
    Result<int64_t> length();
    Result<int64_t> address();
    /// Reads min(out.size(), length) bytes.
    Status get(std::span<uint8_t> out, bool verify = false, bool ignoreCache = false);
    /// Writes the bytes (at most length) from the register's start.
    Status set(std::span<const uint8_t> in, bool verify = true);
    INode &node();

protected:
    IRegister() = default;
    ~IRegister() = default;
};

class ICategory {
public:
    std::vector<INode *> features();
    INode &node();

protected:
    ICategory() = default;
    ~ICategory() = default;
};

}  // namespace nodemap
