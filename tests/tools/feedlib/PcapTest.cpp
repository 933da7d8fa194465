/*
 * Writes capture files with PcapWriter and reads them back with ReadPcapFile, comparing times,
 * lengths and bytes. The failure tests cover paths that cannot be opened, content that is no
 * capture and a file cut inside its last record. Files go to the test temp directory under fixed
 * names and are removed at the end of each test.
 */
#include "feedlib/Pcap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rook::feed {
namespace {

std::string TempPath(const char* name) {
    return (std::filesystem::path(testing::TempDir()) / name).string();
}

TEST(Pcap, RoundTripsFramesLengthsAndTimestamps) {
    const std::string path = TempPath("feedlib_pcap_roundtrip.pcap");
    struct Sent {
        uint64_t micros;
        size_t size;
    };
    // The last two times are one microsecond apart across a full second, which catches a wrong
    // split into seconds and microseconds. The last frame is 10 bytes over the snap length, so it
    // must be stored cut.
    const Sent sent[] = {{1704418200000000, 60},
                         {1704418200000001, 1514},
                         {1704418201999999, 1},
                         {1704418202000000, kPcapSnapLen + 10}};
    {
        std::string error;
        auto writer = PcapWriter::Open(path, &error);
        ASSERT_NE(writer, nullptr) << error;
        for (const auto& s : sent) {
            std::vector<uint8_t> frame(s.size);
            // The pattern starts from the frame's size, so frames that were swapped or shifted
            // would not match.
            for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i + s.size);
            writer->Write(PcapTime::FromMicros(s.micros), frame);
        }
        // The file is closed before it is read, so buffered records are on disk, and the result of
        // Close shows whether writing worked.
        ASSERT_TRUE(writer->Close());
    }

    int link_type = 0;
    std::string error;
    uint32_t snap_length = 0;
    const auto packets = ReadPcapFile(path, &link_type, &error, &snap_length);
    ASSERT_TRUE(packets.has_value()) << error;
    EXPECT_EQ(link_type, kLinkTypeEthernet);
    EXPECT_EQ(snap_length, kPcapSnapLen);
    ASSERT_EQ(packets->size(), std::size(sent));
    for (size_t i = 0; i < packets->size(); ++i) {
        SCOPED_TRACE(i);
        const PcapPacket& p = (*packets)[i];
        EXPECT_EQ(p.time.Micros(), sent[i].micros);
        // The original length survives even when the stored data is cut to the snap length.
        EXPECT_EQ(p.orig_len, sent[i].size);
        ASSERT_EQ(p.data.size(), std::min<size_t>(sent[i].size, kPcapSnapLen));
        EXPECT_EQ(p.Cut(), sent[i].size > kPcapSnapLen);
        for (size_t j = 0; j < p.data.size(); ++j) {
            ASSERT_EQ(p.data[j], static_cast<uint8_t>(j + sent[i].size)) << j;
        }
    }
    std::filesystem::remove(path);
}

TEST(Pcap, ReportsFilesItCannotUse) {
    std::string error;
    EXPECT_EQ(PcapWriter::Open("/nonexistent-dir/x.pcap", &error), nullptr);
    EXPECT_FALSE(error.empty());

    error.clear();
    // Callers may pass null for the link type and leave out the snap length when they do not need
    // them.
    EXPECT_FALSE(ReadPcapFile("/nonexistent-dir/x.pcap", nullptr, &error).has_value());
    EXPECT_FALSE(error.empty());

    const std::string garbage = TempPath("feedlib_pcap_garbage.pcap");
    std::ofstream(garbage) << "not a capture file at all";
    error.clear();
    EXPECT_FALSE(ReadPcapFile(garbage, nullptr, &error).has_value());
    EXPECT_FALSE(error.empty());
    std::filesystem::remove(garbage);
}

TEST(Pcap, ReportsATruncatedRecord) {
    const std::string path = TempPath("feedlib_pcap_truncated.pcap");
    {
        auto writer = PcapWriter::Open(path, nullptr);
        ASSERT_NE(writer, nullptr);
        writer->Write({1, 0}, std::vector<uint8_t>(100, 0xAB));
        writer->Write({2, 0}, std::vector<uint8_t>(100, 0xCD));
        ASSERT_TRUE(writer->Close());
    }
    // Ten bytes are taken off the second record's data. The first record is still whole, yet the
    // read fails altogether instead of returning a partial list.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
    std::string error;
    EXPECT_FALSE(ReadPcapFile(path, nullptr, &error).has_value());
    EXPECT_FALSE(error.empty());
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace rook::feed
