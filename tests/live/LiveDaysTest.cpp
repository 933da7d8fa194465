// Generated days played onto lo and received live, in both work modes, with
// faults on both lines and encrypted fields: every channel delivers exactly
// the generator's expected records and the kernel drops nothing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "LiveRun.h"
#include "Namespace.h"
#include "ToolRunner.h"

namespace rook::live {
namespace {

// One played day: how it is generated, how it is listened to and which program sends it.
struct DayCase {
    const char* name;
    std::vector<std::string> day;  // rook-feedgen options beyond the lines
    // Extra options for the listening side; empty except in the threaded case.
    std::vector<std::string> listen;
    Sender sender;
};

// Shared by all cases, with a fixed seed, so that the cases differ only in work mode, threading
// and sender. The two channel options are why the test expects at least two configurations.
const std::vector<std::string> kFaults = {
    "--datagrams", "1500",        "--seed",    "7",          "--loss-a",  "0.05",        "--loss-b",
    "0.05",        "--reorder-a", "0.1",       "--window-a", "3",         "--delay-b",   "200",
    "--encrypt",   "0.3",         "--channel", "0:all:recv", "--channel", "1:IF,IO:recv"};

// Takes the base by value, so the shared fault options stay unchanged for the other cases.
std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const DayCase& c, std::ostream* os) {
    *os << c.name;
}

class LiveDays : public ::testing::TestWithParam<DayCase> {};

TEST_P(LiveDays, DeliversTheExpectedRecordsWithoutKernelDrops) {
    if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const DayCase& c = GetParam();
    // Only the tcpreplay cases need the tool; the others run without it.
    if (c.sender == Sender::kTcpreplay && TcpreplayTool().empty()) {
        GTEST_SKIP() << "tcpreplay is not installed (scripts/install-deps test)";
    }
    e2e::ScratchDir dir;
    const std::vector<std::string> configs = GenerateLiveDay(dir.Path(), c.day);
    ASSERT_GE(configs.size(), 2U);

    const LiveRun run = PlayAndListen(dir.Path(), configs, c.listen, c.sender);
    // The checks go from cause to effect: a failed sender, a failed listener or kernel drops each
    // end the test before the records are compared, so a mismatch below is not just a consequence
    // of one of them.
    ASSERT_EQ(run.send_exit, 0) << run.send_err;
    ASSERT_EQ(run.listen_exit, 0) << run.listen_err;
    const long long drops = KernelDrops(run.listen_err);
    ASSERT_EQ(drops, 0) << "a run with kernel drops proves nothing about the receivers\n"
                        << run.listen_err;
    ExpectSameRecordsByChannel(e2e::ReadFile(dir / "expected.csv"), run.records);
}

// Both senders play the day for host and for board decoding; the threaded listener is tried with
// host decoding only. Board decoding is chosen by an option of the generated day, not of the
// listener. The names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Days, LiveDays,
    ::testing::Values(
        DayCase{"HostDecodes", kFaults, {}, Sender::kRookSend},
        DayCase{"HostDecodesThreaded", kFaults, {"--threads"}, Sender::kRookSend},
        DayCase{"BoardDecodes", With(kFaults, {"--board-segment"}), {}, Sender::kRookSend},
        DayCase{"HostDecodesFromTcpreplay", kFaults, {}, Sender::kTcpreplay},
        DayCase{"BoardDecodesFromTcpreplay",
                With(kFaults, {"--board-segment"}),
                {},
                Sender::kTcpreplay}),
    [](const ::testing::TestParamInfo<DayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rook::live
