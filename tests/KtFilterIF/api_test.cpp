// KtFilterIF exports that need no stream traffic: null streams, refused records, per-thread reason codes.
#include <thread>

#include <gtest/gtest.h>

#include "ktfilter/ktfilter.h"

namespace {

using namespace ktfilter;

// Each row calls one export with a null stream and gives the return value and the per-thread
// reason code expected right after it; some rows expect 0 together with KTFLT_OK.
struct NullCase {
    const char *name;
    int (*call)();
    int result;
    unsigned reason;
};
const NullCase kNullCases[] = {
    {"close", [] { return KtFltCloseStream(nullptr); }, 1, KTFLT_OK},
    {"put buffer",
     [] {
         // The buffer is real and static, so the pointer stays valid and only the null stream can
         // cause the refusal.
         static char b[16];
         return KtFltPutBuffer(nullptr, b, 16);
     },
     0, KTFLT_ERR_PUT_BUFFER},
    {"free buffer", [] { return KtFltFreeBuffer(nullptr, 0x1000); }, 0, KTFLT_ERR_FREE_BUFFER},
    {"get image", [] { return KtFltGetImage(nullptr, 1, nullptr, nullptr, nullptr); }, 0,
     KTFLT_ERR_GET_IMAGE},
    {"statistics",
     [] {
         STREAM_STATISTICS s;
         return KtFltGetStatistics(nullptr, &s);
     },
     0, KTFLT_ERR_STATISTICS},
    {"buffer clear option", [] { return KtFltSetBufferClearOpt(nullptr, 1); }, 1, KTFLT_OK},
    {"abort mode", [] { return KtFltSetAcqAbortMode(nullptr, 1); }, 1, KTFLT_OK},
    {"packet type mode", [] { return KtFltSetPacketTypeMode(nullptr, 1); }, 1, KTFLT_OK},
    {"receive option", [] { return KtFltSetStreamRecvOpt(nullptr, 1); }, 1, KTFLT_OK},
    {"get packet type mode",
     [] {
         unsigned v;
         return KtFltGetPacketTypeMode(nullptr, &v);
     },
     1, KTFLT_OK},
    {"find adapter", [] { return KtFltFindAdapter(nullptr, u"eth0"); }, 1, KTFLT_OK},
    {"define adapter", [] { return KtFltDefindAdapter(nullptr); }, 1, KTFLT_OK},
    {"flush", [] { return KtFltFlush4Stream(nullptr); }, 0, KTFLT_OK},
    {"reset statistics", [] { return KtFltResetStats4Stream(nullptr); }, 0, KTFLT_OK},
    {"set heartbeat error", [] { return KtFltSetHeartBeatError(nullptr); }, 0, KTFLT_OK},
    {"check heartbeat error", [] { return KtFltCheckHeartBeatError(nullptr); }, 0, KTFLT_OK},
    {"receive mode", [] { return KtFltSetReceiveMode(nullptr, KTFLT_RECEIVE_KERNEL_BYPASS); }, 0,
     KTFLT_ERR_RECEIVE_MODE},
    {"receive path",
     [] {
         unsigned path = 7;
         char reason[8];
         return KtFltGetReceivePath(nullptr, &path, reason, sizeof reason);
     },
     0, KTFLT_ERR_RECEIVE_MODE},
};

TEST(KtFilterApi, NullStreamsAreAnsweredWithoutACrash) {
    // Rows run in table order on one thread, so a row expecting KTFLT_OK after an error row shows
    // that the call resets the code rather than keeping the previous reason.
    for (const NullCase &c : kNullCases) {
        // Each failure is labelled with the row's name, since all rows share one loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(KtFltGetLastError(), c.reason);
    }
}

TEST(KtFilterApi, ReasonCodesBelongToTheCallingThread) {
    // A null statistics pointer as well as a null stream still gives a plain 0 and a reason code.
    EXPECT_EQ(KtFltGetStatistics(nullptr, nullptr), 0);
    ASSERT_EQ(KtFltGetLastError(), KTFLT_ERR_STATISTICS);
    unsigned other = 99;
    // A fresh thread reads its own code, which has never been set, so it must see KTFLT_OK and not
    // this thread's error.
    std::thread([&] { other = KtFltGetLastError(); }).join();
    EXPECT_EQ(other, KTFLT_OK);
    // The request-id call leaves the code alone.
    EXPECT_NE(KtFltGetNextReqId(0), 0);
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_STATISTICS);
}

TEST(KtFilterApi, RequestIdsAreFreshAndNeverZero) {
    // 70000 calls exceed the 65535 non-zero 16-bit values, so the counter must wrap at least once;
    // the checks show zero is skipped at the wrap and no id repeats the one before it.
    uint16_t last = KtFltGetNextReqId(0);
    for (int i = 0; i < 70000; ++i) {
        uint16_t id = KtFltGetNextReqId(1);
        ASSERT_NE(id, 0);
        ASSERT_NE(id, last);
        last = id;
    }
}

TEST(KtFilterApi, TheReceiverIsAlwaysPresent) {
    EXPECT_EQ(KtFltIsDriverInstalled(), 1);
}

// Three open records are refused in turn; each must set KTFLT_ERR_OPEN_STREAM.
TEST(KtFilterApi, AnOpenRecordTheReceiverCannotServeIsRefused) {
    STREAM_OPEN_INFO info{};
    // The handle starts as a non-null dummy, so the check below proves a refused open writes
    // nullptr back.
    CFltStream *s = reinterpret_cast<CFltStream *>(0x1);
    info.hostPort[0] = 0xC0;
    info.frameSize = 40;  // no room for a GVSP header
    EXPECT_EQ(KtFltOpenStream(&info, &s), 0);
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_OPEN_STREAM);
    EXPECT_EQ(s, nullptr);
    info.frameSize = 1514;
    info.hostPort[0] = info.hostPort[1] = 0;  // no port
    EXPECT_EQ(KtFltOpenStream(&info, &s), 0);
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_OPEN_STREAM);
    // A null record is refused as well; the handle is not checked again here.
    EXPECT_EQ(KtFltOpenStream(nullptr, &s), 0);
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_OPEN_STREAM);
}

}  // namespace
