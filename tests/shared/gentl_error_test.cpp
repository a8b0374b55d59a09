// GenTL error names: every named code, the unnamed ones, and the bare-name variant.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "shared/gentl_error.h"

namespace {

struct NameCase {
    int code;
    const char *name;
};
// Entries -1001 to -1015 must stay at positions 1 to 15, because the bare-name test reaches them
// by the index -1000 - code.
const NameCase kLogged[] = {
    {0, "GC_ERR_SUCCESS"},
    {-1001, "GC_ERR_ERROR"},
    {-1002, "GC_ERR_NOT_INITIALIZED"},
    {-1003, "GC_ERR_NOT_IMPLEMENTED"},
    {-1004, "GC_ERR_RESOURCE_IN_USE"},
    {-1005, "GC_ERR_ACCESS_DENIED"},
    {-1006, "GC_ERR_INVALID_HANDLE"},
    {-1007, "GC_ERR_INVALID_ID"},
    {-1008, "GC_ERR_NO_DATA"},
    {-1009, "GC_ERR_INVALID_PARAMETER"},
    {-1010, "GC_ERR_IO"},
    {-1011, "GC_ERR_TIMEOUT"},
    {-1012, "GC_ERR_ABORT"},
    {-1013, "GC_ERR_INVALID_BUFFER"},
    {-1014, "GC_ERR_NOT_AVAILABLE"},
    {-1015, "GC_ERR_INVALID_ADDRESS"},
    {-10000, "GC_ERR_CUSTOM_ID"},
    {-10001, "GC_ERR_SOCKET"},
    {-10002, "GC_ERR_OPEN_STREAM"},
    {-10003, "GC_ERR_PUT_BUFFER"},
    {-10004, "GC_ERR_DEVICE"},
    {-10005, "GC_ERR_INTERFACE"},
    {-10006, "GC_ERR_MEMORY_ALLOCATION"},
    {-10007, "GC_ERR_NO_SYSTEM_RESOURCES"},
    {-10008, "GC_ERR_INSUFFICIENT_SIZE"},
    {-10009, "GC_ERR_INVALID_DATA"},
};

TEST(GenTLError, NamedCodesCarryNameAndCode) {
    for (const auto &c : kLogged) {
        SCOPED_TRACE(c.code);
        // The full form is the name, a space, then the code in brackets, for example "GC_ERR_IO
        // (-1010)".
        EXPECT_EQ(std::string(FormatGenTLError(c.code)), std::string(c.name) + " (" + std::to_string(c.code) + ")");
    }
}

TEST(GenTLError, CodesWithoutNameAreUndefined) {
    // Positive codes, -1000 and the gaps between the named ranges all fall back to the undefined
    // text; -1016 to -1022 have bare names but no full form.
    for (int code : {-1016, -1022, -10010, -10012, -10019, 1, 42, -1000, -999999}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(std::string(FormatGenTLError(code)), "Undefined error code. (" + std::to_string(code) + ")");
    }
}

TEST(GenTLError, BareNamesCoverTheWholeGenTLRange) {
    const char *extra[] = {"GC_ERR_BUFFER_TOO_SMALL",   "GC_ERR_INVALID_INDEX",      "GC_ERR_PARSING_CHUNK_DATA",
                           "GC_ERR_INVALID_VALUE",      "GC_ERR_RESOURCE_EXHAUSTED", "GC_ERR_OUT_OF_MEMORY",
                           "GC_ERR_BUSY"};
    // Walks downward from -1001 to -1022, covering every code of the standard range.
    for (int code = -1001; code >= -1022; --code) {
        SCOPED_TRACE(code);
        char buffer[1024] = {};
        FormatGenTLErrorName(buffer, sizeof buffer, code);
        // For -1003 this reads kLogged[3], GC_ERR_NOT_IMPLEMENTED; for -1016 it reads extra[0],
        // GC_ERR_BUFFER_TOO_SMALL; -1022 reaches extra[6].
        if (code >= -1015)
            EXPECT_STREQ(buffer, kLogged[-1000 - code].name);
        else
            EXPECT_STREQ(buffer, extra[-1016 - code]);
    }
}

TEST(GenTLError, BareNameLeavesBufferAloneForOtherCodes) {
    // Codes outside -1001 to -1022 write nothing, even 0 and -10001, which do have a full-form
    // name.
    for (int code : {0, -1000, -1023, -10001, 5}) {
        SCOPED_TRACE(code);
        char buffer[1024] = "untouched";
        FormatGenTLErrorName(buffer, sizeof buffer, code);
        EXPECT_STREQ(buffer, "untouched");
    }
}

}  // namespace
