// CIni: the options-file class over the profile-file functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// One options file. Section and key names match without regard to case.
/// Arguments that the callers may leave out are nullable pointers (UTF-8).
/// One caller at a time; the file itself may be shared with other processes.
class CIni {
public:
    /// Sentinel default: a key exists when reading it with this default gives something else.
    static constexpr const char *kSentinel = "{63788286-AE30-4D6B-95DF-3B451C1C79F9}";

    explicit CIni(const char *path);
    virtual ~CIni();

    const char *path() const { return path_ ? path_->c_str() : nullptr; }

    /// The value, or the default (empty when null); with section or key null, the default.
    std::string ReadString(const char *section, const char *key, const char *defaultValue = nullptr) const;
    std::string GetString(const char *section, const char *key, const char *defaultValue = nullptr) const;
    /// Unsigned decimal of the first 64 characters; empty gives the default.
    int GetInt(const char *section, const char *key, int defaultValue) const;
    /// "true"/"yes" (any case) or a nonzero signed decimal give 1; empty gives the default unchanged.
    int GetBool(const char *section, const char *key, int defaultValue) const;
    /// From section "Calibration Variable".
    double GetDouble(const char *key, double defaultValue) const;
    bool WriteInt(const char *section, const char *key, int value) const;
    /// "%f" into section "Calibration Variable".
    bool WriteDouble(const char *key, double value) const;
    /// Hexadecimal pairs into at most 44 bytes; returns the count (see the .cpp).
    int GetBinary(const char *section, const char *key, uint8_t *buffer) const;
    /// 44 bytes as 88 upper-case hexadecimal digits.
    bool WriteBinary(const char *section, const char *key, const uint8_t *bytes44) const;
    bool IsFileExist() const;
    int GetSectionNamesLength() const;
    int IsSectionExist(const char *section) const;
    /// 0 when an entry of the zero-separated list equals the name (any case), 1 otherwise.
    static int FindInMultiString(const char *list, int (*compare)(const char *, const char *), const char *name);
    /// Nonzero when the texts differ without regard to case.
    static int CompareNoCase(const char *a, const char *b);
    int IsReadyZoneKeyExist(const char *key) const;
    int IsKeyExist() const;

private:
    std::optional<std::string> path_;
};
