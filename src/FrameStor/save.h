// ISave: one file format's saver, which turns a run's stored frames into files (AVI: frames of one file).
#pragma once

#include <functional>
#include <string>

/// Made by the save thread for one save and deleted at its end; used only
/// on that thread. What a message box would show becomes a log line.
class ISave {
public:
    using LogSink = std::function<void(const std::string &line)>;

    ISave(std::string folder, unsigned width, unsigned height, int pixelFormat)
        : m_strFolder(std::move(folder)), m_unWidth(width), m_unHeight(height), m_nPixelFormat(pixelFormat) {}
    virtual ~ISave() = default;

    /// Saves one frame as folder + name + Extension() (AVI: adds it to the
    /// file named after the first frame). 1 when saved, 0 otherwise.
    virtual int Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) = 0;
    /// ".bmp", ".avi", ".jpg", ".raw" or ".tif".
    virtual const char *Extension() const = 0;
    /// Completes what the saver wrote (closes the AVI file): 1 when it is whole.
    virtual int Finish() { return 1; }

    void SetLogSink(LogSink sink) { log_ = std::move(sink); }

protected:
    void report(const std::string &line) const {
        if (log_) log_(line);
    }
    std::string pathOf(const std::string &name) const { return m_strFolder + name + Extension(); }
    /// 1 when failure is empty, otherwise reports it and returns 0.
    int reportFailure(const std::string &failure) const {
        if (failure.empty()) return 1;
        report(failure);
        return 0;
    }

    std::string m_strFolder;
    unsigned m_unWidth;
    unsigned m_unHeight;
    int m_nPixelFormat;

private:
    LogSink log_;
};

/// The message of every saver for a frame it cannot convert.
inline constexpr const char *kUnsupportedFormatText = "This pixel format is not supported";
