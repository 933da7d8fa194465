// Every test starts on a fresh simulated board with the register singleton
// empty, and logs all levels to a temporary directory, captured.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/UstCharArray.h"
#include "board/DriveRegEnyx.h"
#include "board_sim/SimBoard.h"
#include "log/CommonLog.h"
#include "support/LogCapture.h"

namespace Rook_U50 {

class BoardFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t kBoard = 0;

    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "board_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_logDir = pattern;
        m_console = std::fopen("/dev/null", "w");
        ASSERT_NE(m_console, nullptr);
        CCommonLog& log = CCommonLog::GetInstance();
        log.ResetForTest();
        log.SetConsoleForTest(m_console);
        log.SetLogPath(m_logDir);
        log.SetLogLevel(static_cast<ELOGLEVEL>(kAllLogLevels));
        ResetBoard();
        m_capture = std::make_unique<CLogCapture>();
    }

    void TearDown() override {
        m_capture.reset();
        ResetBoard();
        CCommonLog& log = CCommonLog::GetInstance();
        log.ResetForTest();
        log.SetConsoleForTest(nullptr);
        std::fclose(m_console);
        std::filesystem::remove_all(m_logDir);
    }

    // Back to power-on: the simulator releases what the singleton held.
    static void ResetBoard() {
        rook::sim::ResetBoards();
        CDrvRegEnyx::GetInstance().ResetForTest();
    }

    static CDrvRegEnyx& Reg() { return CDrvRegEnyx::GetInstance(); }

    static CFPGADMANameType ChannelName(int32_t channel) {
        CFPGADMANameType name("CUSTOM_CHAN");
        name.Append(channel);
        name.Append("_DATA");
        return name;
    }

    // The log's text for an SDK failure with this errno.
    static std::string ErrText(int error) { return std::string("err:") + std::strerror(error); }

    CLogCapture& Log() { return *m_capture; }

    // No filter or descriptor outlived the call that made it, and nothing was
    // released twice.
    static void ExpectNoTransientLeft() {
        using rook::sim::HandleKind;
        for (HandleKind kind :
             {HandleKind::kFilter, HandleKind::kAcceleratorDescriptor, HandleKind::kMmioDescriptor,
              HandleKind::kA2cDescriptor, HandleKind::kC2aDescriptor}) {
            EXPECT_EQ(rook::sim::LiveHandles(kind), 0u) << "kind " << static_cast<int>(kind);
        }
        EXPECT_EQ(rook::sim::InvalidReleases(), 0u);
    }

  private:
    std::string m_logDir;
    FILE* m_console = nullptr;
    std::unique_ptr<CLogCapture> m_capture;
};

}  // namespace Rook_U50
