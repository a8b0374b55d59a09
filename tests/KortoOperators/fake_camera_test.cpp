// The GigE Vision operator against aravis's fake camera in the test network, through the transport front.
#include "kortoops/korto_gige_operator.h"
#include "network_fixture.h"

namespace {

using namespace opstest;

// Runs only when QUILLON_TESTNET_PEER_NS is set. It finds the device whose serial is OPS0001 by
// polling the interface's device list, opens it exclusively, and fills a device tree item whose
// parent is the interface. That item's handle is what OpenNodeMap, PrepareAcquisition and
// IsDeviceControllable then work on.
TEST(FakeCamera, NodeMapAcquisitionParametersAndControl) {
    if (testnetEnv("QUILLON_TESTNET_PEER_NS").empty()) GTEST_SKIP() << "not inside the test network";
    FrontInterface front;
    ASSERT_TRUE(front.open());
    const int index = front.find("OPS0001");
    ASSERT_GE(index, 0);
    TREE_ITEM_DATA item;
    item.kind = kTreeItemDevice;
    item.parentHandle = front.iface();
    item.index = uint32_t(index);
    item.ownHandle = front.openExclusive(item.index);
    ASSERT_NE(item.ownHandle, nullptr);

    std::vector<std::string> errors;
    OperatorServices services;
    services.addOutputMessage = [&](const std::string &, const std::string &text) { errors.push_back(text); };
    CKortoGigEOperator op(services);
    // The flag starts at 5 so that reading 0 afterwards proves OpenNodeMap wrote it.
    int flag = 5;
    ASSERT_EQ(op.OpenNodeMap(&item, &flag), 1) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(flag, 0);  // a Local: description
    ASSERT_NE(item.nodeMap, nullptr);
    ASSERT_NE(item.port, nullptr);

    int w = 0, h = 0, pf = 0;
    std::string pfName, mode, error;
    uint64_t frames = 0;
    ASSERT_EQ(op.PrepareAcquisition(item.nodeMap.get(), nullptr, &w, &h, &pf, &pfName, &mode, &frames, &error,
                                    nullptr),
              1)
        << error;
    // The camera's defaults come back as 512 x 512 Mono8 in Continuous mode, with 0xFFFFFFFF given
    // as the frame count for continuous acquisition.
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(pf, 0x01080001);
    EXPECT_EQ(pfName, "Mono8");
    EXPECT_EQ(mode, "Continuous");
    EXPECT_EQ(frames, 0xFFFFFFFFu);

    nodemap::INode *am = item.nodeMap->node("AcquisitionMode");
    ASSERT_NE(am, nullptr);
    // After the mode is changed through the node map, the mode text turns upper case and carries
    // the frame count in parentheses.
    ASSERT_TRUE(am->asEnumeration()->setSymbolic("MultiFrame"));
    ASSERT_EQ(op.PrepareAcquisition(item.nodeMap.get(), nullptr, &w, &h, &pf, &pfName, &mode, &frames, &error,
                                    nullptr),
              1)
        << error;
    EXPECT_EQ(mode, "MULTIFRAME (2)");
    EXPECT_EQ(frames, 2u);

    // The exclusive open gives control. Every Output message goes into errors, so it staying empty
    // covers all the steps above.
    EXPECT_EQ(op.IsDeviceControllable(item.ownHandle), 1);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
