// The defect-map, flat-field and LUT pages against the emulator's maintenance personality, reached
// directly: their downloads, uploads, saved files, refusals and the access mode they leave.
#include <fstream>
#include <iterator>
#include <sstream>

#include "bench_fixture.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/lut_file.h"
#include "servicebench/lut_page.h"
#include "servicebench/maintenance_protocol.h"
#include "servicebench/pixel_data_page.h"

namespace {

using namespace sbtest;
using namespace servicebench;
using Kind = MaintenancePage::Kind;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the stream iterators end at once.
std::string readAll(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a fresh dialog on the DirectCamera's port and clock. Its save-file chooser is a
// lambda that records every filter it is given and answers with saveAs_, so setting saveAs_ to
// std::nullopt acts as a cancelled save dialog.
class DataPages : public ::testing::Test, protected DirectCamera {
protected:
    // The old dialog is destroyed before the new one is built on the same port and clock. The
    // chooser is installed only after OnInitDialog has run.
    CDeviceMaintenanceDlg &open(unsigned width, unsigned height) {
        dialog_.reset();
        MaintenanceSetup s;
        s.port = &port_;
        s.clock = &clock_;
        s.sensorWidth = width;
        s.sensorHeight = height;
        dialog_ = std::make_unique<CDeviceMaintenanceDlg>(s);
        dialog_->OnInitDialog();
        dialog_->SetSaveFileChooser([this](const std::string &filter) -> std::optional<std::string> {
            filters_.push_back(filter);
            return saveAs_;
        });
        return *dialog_;
    }
    // The static_cast is unchecked. Pass only a Kind whose page is a PixelDataPage; the tests here
    // use Defect and Ffc.
    PixelDataPage &page(Kind kind) { return static_cast<PixelDataPage &>(dialog_->Page(kind)); }
    CLutDlg &lut() { return static_cast<CLutDlg &>(dialog_->Page(Kind::Lut)); }
    /// Runs a transfer to its end; the texts of the message boxes it showed.
    std::vector<std::string> run(MaintenancePage &p, bool upload) {
        // Counting the messages shown before the transfer lets run return only the ones the
        // transfer adds. An upload calls the data page's or the LUT page's own OnUpload, chosen by
        // dynamic_cast. A download goes through the common OnStart.
        const size_t before = dialog_->Messages().size();
        if (upload) {
            if (auto *data = dynamic_cast<PixelDataPage *>(&p)) data->OnUpload();
            else static_cast<CLutDlg &>(p).OnUpload();
        } else {
            p.OnStart();
        }
        // The wait is bounded at 20 seconds. A timeout is recorded as a failure, but the idle
        // checks below still run.
        EXPECT_TRUE(p.WaitFor(std::chrono::seconds(20)));
        std::vector<std::string> texts;
        const auto all = dialog_->Messages();
        for (size_t i = before; i < all.size(); ++i) texts.push_back(all[i].text);
        // Whatever the outcome, each transfer must end with the emulator's access mode off and
        // neither busy flag of the dialog set.
        EXPECT_FALSE(camera_.accessModeOn()) << "every transfer leaves the access mode";
        EXPECT_FALSE(dialog_->DownloadBusy() || dialog_->UploadBusy());
        // The page is idle again: both buttons (and the LUT page's Type combo) usable.
        const auto *data = dynamic_cast<PixelDataPage *>(&p);
        EXPECT_TRUE(p.ControlEnabled(p.ids().start));
        // The upload button's id comes from the data page, or from the fixed CLutDlg::kUpload when
        // the page is the LUT page.
        EXPECT_TRUE(p.ControlEnabled(data ? data->uploadId() : int(CLutDlg::kUpload)));
        if (!data) {
            EXPECT_TRUE(p.ControlEnabled(CLutDlg::kTypeCombo));
        }
        return texts;
    }
    // Only command words are kept, in log order; every other kind of log entry is dropped.
    std::vector<uint32_t> commands() const {
        std::vector<uint32_t> out;
        for (const auto &e : camera_.log())
            if (e.kind == gevemu::MaintenanceLogEntry::Kind::Command) out.push_back(e.word);
        return out;
    }
    // The dialog is destroyed here, while the camera and port it points to still exist.
    void TearDown() override { dialog_.reset(); }

    Scratch scratch_;
    std::unique_ptr<CDeviceMaintenanceDlg> dialog_;
    std::optional<std::string> saveAs_;
    std::vector<std::string> filters_;
};

using Texts = std::vector<std::string>;
// Every defect CSV starts with these two header lines. An upload writes exactly these before any
// pixel lines, so a map with no defects saves as just this text.
const std::string kDefectHead = ":Kestrana Camera Defective Pixel Data\r\n:H,V\r\n";

// With a 16 x 8 sensor the map holds one bit per pixel: 16*8/8 = 16 bytes, where 0xFF means no
// defect. For "3,2" the pixel index is 2*16+3 = 35, which is byte 35/8 = 4, bit 35%8 = 3, so byte
// 4 becomes 0xF7. The number in the error text counts the good lines before the bad one: 2 for the
// third line, 0 for the first.
TEST_F(DataPages, DefectDownloads) {
    struct Case {
        const char *name;
        std::string body;
        Texts messages;
        std::vector<uint8_t> sent;  // empty: nothing sent
    } cases[] = {
        {"only the header lines", "", {"Download Complete"}, std::vector<uint8_t>(16, 0xFF)},
        {"3,2 clears bit 3 of byte 4", "3,2\r\n", {"Download Complete"},
         [] { std::vector<uint8_t> b(16, 0xFF); b[4] = 0xF7; return b; }()},
        {"x equal to the width after two good lines", "1,1\r\n2,1\r\n16,1\r\n", {" Data Error( 2 Line)"}, {}},
        {"a letter after a number", "5x,6\r\n", {" Data Error( 0 Line)"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(16, 8);
        // Emptying the stored map and the log makes the sent bytes and the command words belong to
        // this case alone.
        camera_.setStored(kOpcodeDefectMap, {});
        camera_.clearLog();
        page(Kind::Defect).OnBrowseChosen(scratch_.writeText("d.csv", kDefectHead + c.body));
        EXPECT_EQ(run(page(Kind::Defect), false), c.messages);
        if (c.sent.empty()) {
            // A parse error is found before any command goes out, yet the access register is still
            // expected to have been written.
            EXPECT_TRUE(commands().empty()) << "a data error sends nothing";
            EXPECT_TRUE(camera_.accessRegisterTouched());
        } else {
            EXPECT_EQ(camera_.download(kOpcodeDefectMap), c.sent);
        }
    }
    open(16, 8);
    // A path to a file that does not exist is refused with its own message, and nothing is
    // transferred.
    page(Kind::Defect).OnBrowseChosen(scratch_.file("missing.csv").string());
    EXPECT_EQ(run(page(Kind::Defect), false), Texts{"Cannot read DEFECT File!"});
}

TEST_F(DataPages, DefectUploads) {
    // Bits count from the least significant end. Byte 4 with bit 3 clear is pixel 35, the line
    // "3,2". Byte 15 = 0x7F clears bit 7, pixel 127, which is x = 127%16 = 15, y = 127/16 = 7.
    std::vector<uint8_t> oneBad(16, 0xFF);
    oneBad[4] = 0xF7;
    oneBad[15] = 0x7F;
    struct Case {
        const char *name;
        unsigned width, height;
        std::vector<uint8_t> stored;
        std::optional<std::string> saveAs;
        Texts messages;
        std::string file;  // expected contents; empty: no file
    } cases[] = {
        {"all good pixels: only the header", 16, 8, std::vector<uint8_t>(16, 0xFF), "all", 
         {"File saving was completed!", "Upload Complete"}, kDefectHead},
        {"each clear bit one line", 16, 8, oneBad, "some.csv", {"File saving was completed!", "Upload Complete"},
         kDefectHead + "3,2\r\n15,7\r\n"},
        {"cancelled save dialog", 16, 8, oneBad, std::nullopt, {}, ""},
        {"no sensor size", 0, 0, oneBad, "x", {"SensorWidth or SensorHeight is invalid."}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.width, c.height);
        camera_.setStored(kOpcodeDefectMap, c.stored);
        // A std::nullopt here makes the chooser lambda report a cancel. Any other name becomes a
        // path inside the scratch directory.
        saveAs_ = c.saveAs ? std::optional(scratch_.file(*c.saveAs).string()) : std::nullopt;
        EXPECT_EQ(run(page(Kind::Defect), true), c.messages);
        // The cancelled save shows no message at all. The sensor-size refusal comes before any
        // save. Neither case leaves a file to check.
        if (c.file.empty()) continue;
        // ".csv" is appended only when the chosen name does not already contain it, so "all" is
        // saved as all.csv and "some.csv" is kept as it is.
        const auto saved = scratch_.file(*c.saveAs + (c.saveAs->find(".csv") == std::string::npos ? ".csv" : ""));
        EXPECT_EQ(readAll(saved), c.file);
        EXPECT_EQ(filters_.back(), "CSV File(*.csv)|*.csv||");
    }
    // The "no sensor size" case chose "x", but it was refused before saving, so x.csv must not
    // exist.
    EXPECT_FALSE(std::filesystem::exists(scratch_.file("x.csv")));
}

TEST_F(DataPages, FlatFieldBothWays) {
    // A 0 x 0 sensor: buffers of 2048 bytes take 2048 bytes of data, not one more.
    struct Case {
        unsigned width, height;
        size_t bytes;
        Texts messages;
    } cases[] = {
        {0, 0, 2048, {"File saving was completed!", "Upload Complete"}},
        {0, 0, 2049, {"Data decompress error!"}},
        {64, 32, 64 * 32 / 32 + 2048, {"File saving was completed!", "Upload Complete"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        open(c.width, c.height);
        const auto data = randomBytes(c.bytes, uint32_t(c.bytes));
        camera_.setStored(kOpcodeFlatField, data);
        saveAs_ = scratch_.file("flat.ffc.bak").string();
        EXPECT_EQ(run(page(Kind::Ffc), true), c.messages);
        // A failed upload shows one message and saves nothing, so there is no file to send back.
        if (c.messages.size() == 1) continue;
        // A name holding ".ffc" anywhere is not extended; the file is the data byte for byte.
        const auto saved = readAll(scratch_.file("flat.ffc.bak"));
        EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), data);
        EXPECT_EQ(filters_.back(), "FFC data File(*.ffc)|*.ffc||");

        // Clearing the stored flat field first proves that the bytes downloaded next come from the
        // saved file, giving a full round trip.
        camera_.setStored(kOpcodeFlatField, {});
        page(Kind::Ffc).OnBrowseChosen(scratch_.file("flat.ffc.bak").string());
        EXPECT_EQ(run(page(Kind::Ffc), false), Texts{"Download Complete"});
        EXPECT_EQ(camera_.download(kOpcodeFlatField), data);
    }
    // The name "plain" has no ".ffc", so ".ffc" is appended. withExtension leaves "a.ffc.bak"
    // alone because ".ffc" already occurs in it.
    open(0, 0);
    camera_.setStored(kOpcodeFlatField, randomBytes(100));
    saveAs_ = scratch_.file("plain").string();
    EXPECT_EQ(run(page(Kind::Ffc), true).back(), "Upload Complete");
    EXPECT_TRUE(std::filesystem::exists(scratch_.file("plain.ffc")));
    EXPECT_EQ(withExtension("a.ffc.bak", ".ffc"), "a.ffc.bak");
}

TEST_F(DataPages, LutTransfersAndTheUploadWord) {
    open(16, 8);
    // CheckModel fills the Type combo. Two entries mean the emulator's model offers Knee as well
    // as Luminance.
    lut().CheckModel();
    ASSERT_EQ(lut().ControlItems(CLutDlg::kTypeCombo).size(), 2u);
    struct Case {
        int type;
        uint8_t download, upload, nibble;
    } cases[] = {{0, kOpcodeLuminanceLut, kOpcodeLuminanceLutUpload, 5}, {1, kOpcodeKneeLut, kOpcodeKneeLutUpload, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // A table of the type, downloaded, then replaced and uploaded back.
        lut().SetType(c.type);
        std::vector<uint16_t> table = lut().table();
        // The values stay below 4096. For example, i = 600 gives 4200 % 4096 = 104.
        for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t((i * 7) % 4096);
        std::ostringstream text;
        LutFile::write(text, LutType(c.type), 1.0f, table);
        const std::string path = scratch_.writeText("t.lut", text.str());
        ASSERT_TRUE(lut().LoadFile(path));
        EXPECT_EQ(int(lut().type()), c.type);
        camera_.clearLog();
        EXPECT_EQ(run(lut(), false), Texts{"Download Complete"});
        // The camera receives the table as big-endian 16-bit words. The download's last command
        // word carries its opcode in the top byte.
        EXPECT_EQ(camera_.download(c.download), LutFile::toBigEndian(table));
        ASSERT_FALSE(commands().empty());
        EXPECT_EQ(commands().back() >> 24, c.download);

        // The page is loaded with a different table, all 5s, so only a working upload can bring
        // the downloaded table back.
        ASSERT_TRUE(lut().LoadFile(scratch_.writeText("flat.lut", [&] {
            std::ostringstream t;
            LutFile::write(t, LutType(c.type), 1.0f, std::vector<uint16_t>(table.size(), 5));
            return t.str();
        }())));
        // The word read back before the upload is the download's: its bits 29..28 and length stay.
        const uint32_t readBack = commands().back();
        camera_.clearLog();
        saveAs_ = scratch_.file("back").string();
        EXPECT_EQ(run(lut(), true), Texts{"Upload Complete"});
        ASSERT_EQ(commands().size(), 1u);
        EXPECT_EQ(commands()[0], lutUploadWord(readBack, c.nibble));
        EXPECT_EQ(commands()[0] >> 24, c.upload);
        // After the upload the page holds the camera's table again, and the file saved as "back"
        // gains ".lut" and reads back to that same table.
        EXPECT_EQ(lut().table(), table);
        std::ifstream saved(scratch_.file("back.lut"));
        const auto loaded = LutFile::read(saved);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->table, table);
    }
}

TEST_F(DataPages, LutRefusalsKeepTheTable) {
    open(16, 8);
    lut().SetType(0);
    const std::vector<uint16_t> before = lut().table();

    // A failed upload (a garbled stream), a refused file, a gamma that makes no table.
    camera_.setStored(kOpcodeLuminanceLut, LutFile::toBigEndian(std::vector<uint16_t>(4096, 9)));
    // The garbled stream makes the upload fail at decompression. The page's table and the save
    // target both stay untouched.
    camera_.corruptNextUpload();
    saveAs_ = scratch_.file("never").string();
    EXPECT_EQ(run(lut(), true), Texts{"Data decompress error!"});
    EXPECT_EQ(lut().table(), before);
    EXPECT_FALSE(std::filesystem::exists(scratch_.file("never.lut")));

    std::ostringstream text;
    LutFile::write(text, LutType::Luminance, 2.0f, std::vector<uint16_t>(4096, 3));
    std::string broken = text.str();
    // Changing one row's index in the written text is enough for LoadFile to refuse the file, with
    // the LUT Downloader caption and the table kept.
    broken.replace(broken.find("\n9,3\r"), 5, "\n11,3\r");
    EXPECT_FALSE(lut().LoadFile(scratch_.writeText("broken.lut", broken)));
    EXPECT_EQ(dialog_->Messages().back().text, " LUT file error!");
    EXPECT_EQ(dialog_->Messages().back().caption, "LUT Downloader");
    EXPECT_EQ(lut().table(), before);
    EXPECT_FALSE(lut().LoadFile(scratch_.file("none.lut").string()));
    EXPECT_EQ(dialog_->Messages().back().text, "Cannot open LUT file!");

    // A gamma of "0", one of "1001" and an empty edit are each refused through both Apply and
    // Enter, and the table never changes. The test then expects gamma() to read -1.
    for (const char *gamma : {"0", "1001", ""}) {
        SCOPED_TRACE(gamma);
        lut().SetControlText(CLutDlg::kGammaEdit, gamma);
        lut().OnApply();
        EXPECT_EQ(lut().table(), before);
        lut().SetControlText(CLutDlg::kGammaEdit, gamma);
        lut().OnGammaEntered();
        EXPECT_EQ(lut().table(), before);
    }
    EXPECT_FLOAT_EQ(lut().gamma(), -1.0f);
    // A valid gamma builds LutFile::gammaTable of that value and writes it back into the edit with
    // two decimals.
    lut().SetControlText(CLutDlg::kGammaEdit, "2");
    lut().OnGammaEntered();
    EXPECT_EQ(lut().table(), LutFile::gammaTable(2.0));
    EXPECT_EQ(lut().ControlText(CLutDlg::kGammaEdit), "2.00");

    // Saving: a name without ".lut" is extended.
    struct Name {
        const char *chosen, *saved;
    } names[] = {{"a", "a.lut"}, {"a.csv", "a.csv.lut"}, {"a.lut", "a.lut"}, {"a.lut.old", "a.lut.old"}};
    // savePath appends ".lut" unless ".lut" occurs anywhere in the name, so "a.csv" becomes
    // "a.csv.lut" and "a.lut.old" is kept.
    for (const Name &n : names) EXPECT_EQ(CLutDlg::savePath(n.chosen), n.saved);
}

TEST_F(DataPages, APayloadThatDoesNotCompressSendsNothing) {
    // Random bytes beyond a few MiB outgrow the 1024 bytes of room: the stream would be cut short.
    auto protocol = MaintenanceProtocol(port_, clock_);
    // The access mode is switched on through the protocol directly, with no dialog involved.
    ASSERT_TRUE(protocol.SetMaintenanceAccess(1));
    camera_.clearLog();
    // Eight MiB of random bytes cannot compress into the room available. sendCompressed returns
    // kCodeCompress before any window write or command.
    EXPECT_EQ(sendCompressed(protocol, kOpcodeLuminanceLut, randomBytes(8u << 20), nullptr, nullptr), kCodeCompress);
    EXPECT_TRUE(port_.windowWrites().empty());
    EXPECT_TRUE(commands().empty());
    (void)protocol.SetMaintenanceAccess(0);

    open(16, 8);
    // With no user-defined graph, OnConfig returns false and shows a message instead of opening
    // the point dialog.
    EXPECT_FALSE(lut().OnConfig());
    EXPECT_EQ(dialog_->Messages().back().text, "User-defined graph does not exist.");
}

TEST_F(DataPages, KneeOnlyForModelsBeginningWithQZ) {
    struct Case {
        const char *model;
        bool knee;
    } cases[] = {{"QZ-Maintenance", true}, {"qz100", true}, {"qZ", true}, {"QS-Emulator", false}, {"Q", false}};
    // The expected results ask for "QZ" as a prefix in any letter case, so "qz100" and "qZ" pass,
    // while "Q" is too short.
    for (const Case &c : cases) EXPECT_EQ(CLutDlg::offersKnee(c.model), c.knee) << c.model;

    open(16, 8);
    lut().CheckModel();
    EXPECT_EQ(lut().ControlItems(CLutDlg::kTypeCombo), (std::vector<std::string>{"Luminance", "Knee"}));
    // Filling the Type combo from the model must not touch the access register.
    EXPECT_FALSE(camera_.accessRegisterTouched());
}

}  // namespace
