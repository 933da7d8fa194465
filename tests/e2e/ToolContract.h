// One small two-channel day that the tool contract suites share and only
// read, and the helpers their cases use.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace rook::e2e {

class ToolContract : public testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static std::string Day(const std::string& name) { return *day_ / name; }
    static const std::filesystem::path& DayDir() { return day_->Path(); }
    static const std::vector<std::string>& Configs() { return *configs_; }

  private:
    static ScratchDir* day_;
    static std::vector<std::string>* configs_;
};

// The configuration text with `key` in it set to `value`.
std::string WithKey(const std::string& config, const std::string& key, const std::string& value);

// A classic capture (as the tools write it) as one taken with `snap_length`
// would be: its header states that length and every frame holds at most that
// many bytes, its length on the wire kept. `cut` counts the frames cut.
std::string WithSnapLength(const std::string& pcap, uint32_t snap_length, size_t* cut = nullptr);

// The count of `needle` in `text`.
size_t Occurrences(const std::string& text, const std::string& needle);

}  // namespace rook::e2e
