// The unit driver of each sensor type.
#include "unit_factory.h"

#include "ktr8cam/kt_r8cam_hd_fixed.h"
#include "ktr8cam/kt_r8cam_hd_image.h"
#include "ktr8cam/kt_r8cam_hd_kt.h"
#include "nodemap/text_encoding.h"

namespace kiv {

// The sensor type picks the driver class. Standard and fixed units get the address-range
// constructor only when the request carries a range; other types never use it, and the kiosk model
// and any unknown type give null.
std::unique_ptr<CKtR8Cam> createUnitDriver(const UnitRequest &r) {
    switch (r.type) {
    case SENSOR_TYPE_STANDARD:
        if (r.range) return std::make_unique<CKtR8CamHDKt>(r.param, *r.range, r.log);
        return std::make_unique<CKtR8CamHDKt>(r.param, r.log);
    case SENSOR_TYPE_FIXED:
        if (r.range) return std::make_unique<CKtR8CamHDFixed>(r.param, *r.range, r.log);
        return std::make_unique<CKtR8CamHDFixed>(r.param, r.log);
    case SENSOR_TYPE_IMAGE:
        // The image-file unit takes its first two paths as narrow text and the last two as wide
        // text, converted from UTF-8 for the call.
        return std::make_unique<CKtR8CamHDImage>(r.param, r.paths[0].c_str(), r.paths[1].c_str(),
                                                 toWide(r.paths[2]).c_str(), toWide(r.paths[3]).c_str());
    default:
        return nullptr;  // the kiosk model and unknown types have no driver here
    }
}

// This driver gets a null logger, so anything it logs during Discovery goes nowhere.
std::unique_ptr<CKtR8Cam> createListingDriver(TR8CAM_INIT_PARAM *param) {
    return std::make_unique<CKtR8CamHDKt>(param, nullptr);
}

// The lead byte gives the count of continuation bytes and its own payload bits, and each
// continuation byte adds six bits. For example, bytes 0xC3 0xA9 give extra 1 and cp 0x03, then
// (0x03 << 6) | 0x29 = 0xE9.
std::wstring toWide(const std::string &utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra == 3) cp = c & 0x07;
        if (extra == 2) cp = c & 0x0F;
        if (extra == 1) cp = c & 0x1F;
        // If a multi-byte sequence runs past the end of the text, the loop stops and drops the
        // trailing bytes. A lone 0xC3 at the end, for example, gives i + 1 >= size.
        if (i + extra >= utf8.size() && extra > 0) break;  // a sequence cut short
        for (size_t k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += wchar_t(cp);
        i += extra + 1;
    }
    return out;
}

// A null pointer gives an empty string. Otherwise each wide unit up to the terminator is appended
// as UTF-8.
std::string fromWide(const wchar_t *text) {
    std::string out;
    for (; text && *text; ++text)
        nodemap::appendUtf8(out, uint32_t(*text));
    return out;
}

}  // namespace kiv
