// Start-up of receivers on the simulated board, through the public interface:
// what the manager writes to the board in each work mode, the log-level
// bracket around the writes, a receiver of another channel, and each way a
// start can fail.
#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/HelperPlacement.h"
#include "board_sim/SimBoard.h"
#include "feedlib/CodeSegment.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace receiver_test {
namespace {

constexpr uint32_t kBoard = 0;
namespace reg = rook::sim::reg;

// One access as "R65", "W320" or "W21=1".
std::string Access(char kind, uint64_t number) {
    // The one-character string is built first so that the number is appended as text; adding a
    // number to a char would be arithmetic.
    std::string text(1, kind);
    text += std::to_string(number);
    return text;
}
std::string Write(uint64_t number, uint64_t value) {
    // The register part comes from Access, so a write shown with its value and one shown without
    // it agree up to the equals sign: Write(18, 3) gives "W18=3".
    std::string text = Access('W', number);
    text += '=';
    text += std::to_string(value);
    return text;
}

// The board's register accesses in order; contract-table words other than the
// row's last one are shown without their value.
std::vector<std::string> AccessTrace() {
    // The trace turns the simulator's log into strings so that a whole bring-up is compared with
    // one EXPECT_EQ, which checks values, order and the absence of extra accesses together.
    std::vector<std::string> trace;
    for (const rook::sim::RegisterAccess& access : rook::sim::RegisterLog(kBoard)) {
        if (access.access == rook::sim::Access::kRead) {
            trace.push_back(Access('R', access.number));
        } else if (access.number >= reg::kContractTableFirst &&
                   access.number < reg::kContractTableLast) {
            // Leaving the value out lets one expected row stand for the row of any instrument. The
            // upper bound is exclusive, so the last word falls to the branch below and keeps its
            // value.
            trace.push_back(Access('W', access.number));
        } else {
            trace.push_back(Write(access.number, access.value));
        }
    }
    return trace;
}

// Reset, feed lines (10.1.1.1, 10.1.1.2, ports 37110, 37111), keys, version.
std::vector<std::string> CommonBringUp(uint32_t keyType) {
    return {"R65",       "R66",           "W21=1",
            "W21=0",     "W14=167837953", "W15=167837954",
            "W16=37110", "W17=37111",     Write(18, keyType),
            "W19=5",     "W23=16843009",  "R65",
            "R64"};
}

// Adds the writes of one contract row as AccessTrace shows them: the words from
// kContractTableFirst up to the one before kContractTableLast by number alone, then the last word
// with its value. The order matters, since the trace is compared element by element.
void AppendRow(std::vector<std::string>& trace) {
    for (uint32_t number = reg::kContractTableFirst; number < reg::kContractTableLast; ++number) {
        trace.push_back(Access('W', number));
    }
    // Register 404 is 0x0194, the word the log-level test below counts once for each of the two
    // instruments.
    trace.push_back("W404=1");
}

// The tests share one path: write the day's snapshot and a configuration into m_dir, start a
// receiver through its public interface, then ask the simulated board and the log what happened.
// Where the outcome has no public sign, Peer reads the receiver's internal state. The board, the
// log and the record of CPUs belong to the process, so a test that starts receivers in a loop
// calls ResetProcessState at the top of each pass.
class StartupTest : public ReceiverTest {};

TEST_F(StartupTest, ManagerInSoftwareDecodeModeOnlySwitchesTheBoardToPassFramesUp) {
    WriteSnapshot();
    const std::string config = WriteConfig({});
    CFactoryReceiver receiver;
    CRecordingSpi spi;

    ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);

    // Key type 3 means that no row of a key table matched the day's code segment, so the host
    // decodes. After the common part a single write of register 20 is expected; a contract row or
    // an end flag would make the trace longer and fail the comparison.
    std::vector<std::string> expected = CommonBringUp(3);
    expected.push_back("W20=1");
    EXPECT_EQ(AccessTrace(), expected);
    EXPECT_EQ(receiver.Impl().WorkMode(), kWorkModeSoftDecode);
    EXPECT_TRUE(Peer::InstTable(receiver.Impl()).empty());
    EXPECT_TRUE(rook::sim::LatchedRows(kBoard).empty());
}

TEST_F(StartupTest, ManagerInCardDecodeModeLoadsOneRowPerInstrumentThenRaisesTheEndFlag) {
    WriteSnapshot();
    SConfig settings;
    // The table's row 0 matches the segment, which selects decoding by the board and gives key
    // type 0 in the trace.
    settings.keyTable = WriteKeyTable(m_dir, 0);
    const std::string config = WriteConfig(settings);
    CFactoryReceiver receiver;
    CRecordingSpi spi;

    ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);

    std::vector<std::string> expected = CommonBringUp(0);
    // These three writes have to come before the first row, and the end flag in register 13 after
    // the last one. With the snapshot's two instruments the tail is therefore three writes, two
    // whole rows and the flag.
    expected.insert(expected.end(), {"W20=0", "W22=0", "W24=1000"});
    AppendRow(expected);
    AppendRow(expected);
    expected.push_back("W13=1");
    EXPECT_EQ(AccessTrace(), expected);
    EXPECT_EQ(rook::sim::LatchedRows(kBoard).size(), 2u);
    EXPECT_TRUE(rook::sim::TableComplete(kBoard));
}

TEST_F(StartupTest, RegisterWritesOfBringUpAreLoggedWhateverTheLevelAndTheLevelIsRestored) {
    WriteSnapshot();
    SConfig settings;
    // LOG_INFO is the level that has to be found again after the start. The write lines expected
    // below show that bring-up logs them although this level was asked for.
    settings.logLevel = Rook_U50::LOG_INFO;
    settings.keyTable = WriteKeyTable(m_dir, 0);
    const std::string config = WriteConfig(settings);
    CFactoryReceiver receiver;
    CRecordingSpi spi;
    const Rook_U50::CLogCapture log;

    ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);

    EXPECT_EQ(Rook_U50::CCommonLog::GetInstance().GetLogLevel(), Rook_U50::LOG_INFO);
    // The log prints register numbers in hexadecimal while the trace above uses decimal: 0x0015 is
    // register 21, 0x000f is 15, 0x0018 is 24 and 0x000d is 13.
    EXPECT_TRUE(log.Contains("0x0015: wrote 0x00000001 (1)")) << "reset, in the bracket";
    EXPECT_TRUE(log.Contains("0x000f: wrote 0x0a010102")) << "feed line B, in the bracket";
    EXPECT_TRUE(log.Contains("0x0018: wrote 0x000003e8 (1000)")) << "sequence, in the bracket";
    EXPECT_EQ(log.Count("0x0194: wrote 0x00000001 (1)"), 2u) << "each row's last word";
    EXPECT_TRUE(log.Contains("0x000d: wrote 0x00000001 (1)")) << "end flag, in the bracket";
    // The version word goes to register 23, which is 0x0017. Its write does happen, as
    // CommonBringUp lists it, so a missing line here tells where the bracket ends and not that the
    // step was left out.
    EXPECT_FALSE(log.Contains("0x0017: wrote")) << "the version check writes outside it";
    EXPECT_FALSE(log.Contains("config:")) << "rows are logged at LOG_DEBUG only";
}

TEST_F(StartupTest, ReceiverOfAnotherChannelOpensItsStreamAndLeavesTheBoardAlone) {
    WriteSnapshot();
    SConfig settings;
    // No manager is started first: a receiver of channel 3 starts by itself, and the checks below
    // show that it neither reads nor writes a register nor opens register access.
    settings.channel = 3;
    const std::string config = WriteConfig(settings);
    CFactoryReceiver receiver;
    CRecordingSpi spi;
    const Rook_U50::CLogCapture log;

    ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);

    EXPECT_TRUE(log.Contains("DMAName:CUSTOM_CHAN3_DATA"));
    EXPECT_EQ(rook::sim::OpenStreams(), 2u);
    EXPECT_TRUE(rook::sim::RegisterLog(kBoard).empty());
    EXPECT_EQ(rook::sim::CallCount("enyx_hw_mmio_create"), 0u);
}

TEST_F(StartupTest, NullConfigurationPathIsRefusedBeforeAnythingChanges) {
    CFactoryReceiver receiver;
    CRecordingSpi spi;

    // This refusal is looked for on standard output and not in the log. The capture has to be
    // ended before the expectations, or their own failure messages would be swallowed with it.
    testing::internal::CaptureStdout();
    const int32_t result = receiver.Api().RookStart(spi, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, -1);
    // The text is compared whole, and it ends without a newline.
    EXPECT_EQ(out, "RookStart error, lpConfig is nullptr");
    // The callback is not stored either, so a refused start keeps no reference to the caller's
    // object.
    EXPECT_FALSE(Peer::RookCffexMdSpiOptional(receiver.Impl()).HasValue());
}

TEST_F(StartupTest, ConfigurationPathIsCutTo255CharactersBeforeItIsOpened) {
    // Three hundred characters in the file name alone put the path over the limit, however short
    // the directory's path is.
    const std::string longPath = m_dir.Path() + "/" + std::string(300, 'c');
    CFactoryReceiver receiver;
    CRecordingSpi spi;

    testing::internal::CaptureStdout();
    const int32_t result = receiver.Api().RookStart(spi, longPath.c_str());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, -1);
    // The message shows the path as it was used, which is how the cut becomes visible: exactly the
    // first 255 characters, then the reader's line and the start-up's line.
    EXPECT_EQ(out,
              "ReadConfig is " + longPath.substr(0, 255) + " failed \nInit, _ReadConfig failed \n");
}

// One way to make a start fail. The preparation runs after the process state is reset and before
// the configuration is written, so it may plant a fault in the simulator, put files into the
// directory or change the settings. Both texts must appear, the cause from the step that failed
// and the line of the start-up that gave up.
struct SFailureCase {
    const char* name;
    std::function<void(StartupTest&, SConfig&)> prepare;
    const char* reason;  // in the log
    const char* result;  // the start-up's own line, in the log
};

TEST_F(StartupTest, EachFailingStepEndsTheStartWithItsMessage) {
    const std::vector<SFailureCase> cases = {
        {"no snapshot for today", [](StartupTest&, SConfig&) {}, "filename is ",
         "load_from_file is failed. file name is "},
        {"snapshot cut short",
         [](StartupTest& t, SConfig&) {
             std::vector<uint8_t> bytes = rook::feed::EncodeSnapshot(StandardSnapshot());
             // A single missing byte is enough: the file exists and is nearly whole, so this case
             // reaches the decoder and not the branch for a file that cannot be opened.
             bytes.resize(bytes.size() - 1);
             t.m_dir.WriteBytes(SnapshotNameFor(FixedClock()), bytes);
         },
         "at offset", "load_from_file is failed. file name is "},
        {"key table of the wrong size",
         [](StartupTest& t, SConfig& c) {
             t.WriteSnapshot();
             // Ten bytes are not the KEYCNT * KEYSIZE bytes a key table must have.
             c.keyTable = t.m_dir.WriteText("short-keys.bin", "0123456789");
         },
         "short-keys.bin", "[RookStart] LoadKey failed"},
        {"malformed trusted digest",
         [](StartupTest& t, SConfig& c) {
             t.WriteSnapshot();
             // Eight digits where an entry needs 64. The start is refused and does not go on with
             // the entry ignored.
             c.trustedDigests = "85a54e83";
         },
         "code_segment_sha256 entry [85a54e83] is not 64 hexadecimal digits",
         "code_segment_sha256 entry [85a54e83]"},
        {"DMA stream cannot be opened",
         [](StartupTest& t, SConfig&) {
             t.WriteSnapshot();
             rook::sim::FailCall("enyx_hw_a2c_stream_create", 1, EIO);
         },
         "Could not create a2c stream", "[RookStart] DMA: [CUSTOM_CHAN0_DATA] Init failed"},
        {"register access cannot be opened",
         [](StartupTest& t, SConfig&) {
             t.WriteSnapshot();
             rook::sim::FailCall("enyx_hw_mmio_create", 1, EIO);
         },
         "enyx_hw_mmio_create failed", "[RookStart] Reg Init failed"},
        {"firmware older than this software needs",
         [](StartupTest& t, SConfig&) {
             t.WriteSnapshot();
             // The register is preset before the start because bring-up reads it from the board;
             // the value stands for firmware that is too old.
             rook::sim::PresetRegister(kBoard, reg::kCompileDate, 0x20250731);
         },
         "you will need to update your hardware version.", "[RookStart] _CheckVersion failed"},
        {"board did not take the version word",
         [](StartupTest& t, SConfig&) {
             t.WriteSnapshot();
             // The verdict is the board's answer to the version word. Of the values used in these
             // tests, 1 lets a start succeed, while 0, 2 and 3 each fail with a message of their
             // own.
             rook::sim::SetVersionVerdict(kBoard, 0);
         },
         "soft version write is fail.", "[RookStart] _CheckVersion failed"},
        {"software older than the board needs",
         [](StartupTest& t, SConfig&) {
             t.WriteSnapshot();
             rook::sim::SetVersionVerdict(kBoard, 2);
         },
         "iCheckRst == 2, soft  error.", "[RookStart] _CheckVersion failed"},
        {"invalid version verdict",
         [](StartupTest& t, SConfig&) {
             t.WriteSnapshot();
             rook::sim::SetVersionVerdict(kBoard, 3);
         },
         "iCheckRst is 3 error.", "[RookStart] _CheckVersion failed"},
    };
    for (const SFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        Rook_U50::CCommonLog::GetInstance().SetLogPath(m_dir.Path());
        // An earlier case may have written today's snapshot into the same directory. Without the
        // removal the case that needs it absent would depend on its place in the list. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(m_dir.File(SnapshotNameFor(FixedClock())));
        SConfig settings;
        // A matching key table puts each case on the path where the board decodes, where a
        // successful start would load contract rows. That gives the check for no latched rows its
        // meaning; with host decoding there would be none anyway.
        settings.keyTable = WriteKeyTable(m_dir, 0);
        // The order is fixed: the preparation may replace the key table or the digests, and
        // WriteConfig then puts the changed settings into the file.
        c.prepare(*this, settings);
        const std::string config = WriteConfig(settings);
        const Rook_U50::CLogCapture log;
        {
            // The receiver lives in a block of its own, so it has been destroyed by the time the
            // log and the board are examined. Destroying a receiver whose start failed is thereby
            // part of each case.
            CFactoryReceiver receiver;
            CRecordingSpi spi;
            EXPECT_EQ(receiver.Api().RookStart(spi, config.c_str()), -1);
        }
        EXPECT_TRUE(log.Contains(c.reason));
        EXPECT_TRUE(log.Contains(c.result));
        EXPECT_TRUE(rook::sim::LatchedRows(kBoard).empty()) << "no contract table after a failure";
    }
}

// The CPUs the calling thread may run on.
cpu_set_t CallerCpus() {
    // The set is emptied first and process id 0 names the calling thread. Should the query fail,
    // the set stays empty and the count check in the retry test stops that test.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    return cpus;
}

// A cause that goes away between two starts of one receiver. It lies either in the settings, which
// the retry avoids by using a file written earlier, or in the simulator, where a failed call
// happens once and a version verdict stays until it is changed.
struct SRetryCase {
    const char* name;
    std::function<void(SConfig&)> fault;
    std::function<void()> mend;  // of a cause that lasts; empty: it passes
};

// A failed start gives back what its steps took (streams, the mapped code
// segment, the reorder pool, the contract rows, the caller's CPU set, the
// core the library's own threads keep off), so that the same receiver starts
// once the cause is gone; a receiver destroyed gives its core back too.
TEST_F(StartupTest, FailedStartGivesBackWhatItTookAndTheSameReceiverThenStarts) {
    const std::vector<SRetryCase> cases = {
        {"feed interface that does not exist",
         [](SConfig& c) { c.extraConfigLines += "feed_interface=rook-none0\n"; },
         {}},
        {"c2a stream of the channel not made",
         [](SConfig&) { rook::sim::FailCall("enyx_hw_c2a_stream_create", 1, EIO); },
         {}},
        {"register access not opened",
         [](SConfig&) { rook::sim::FailCall("enyx_hw_mmio_create", 1, EIO); },
         {}},
        {"board did not take the version word",
         [](SConfig&) { rook::sim::SetVersionVerdict(kBoard, 0); },
         [] { rook::sim::SetVersionVerdict(kBoard, 1); }},
    };
    const cpu_set_t callerCpus = CallerCpus();
    // With a single CPU, binding to it would leave the set as it was, and the later comparison
    // would pass even if nothing had been restored.
    ASSERT_GT(CPU_COUNT(&callerCpus), 1) << "binding would change nothing";
    int32_t boundCpu = 0;
    // Finds the lowest CPU the thread may use, as CPU 0 can be excluded: with CPUs 2 and 3 allowed
    // the loop stops at 2. The count check above guarantees that it ends.
    while (!CPU_ISSET(boundCpu, &callerCpus)) {
        ++boundCpu;
    }
    rook::feed::SnapshotCodeSegment segment;
    // Filled with the same key as the snapshot's segment, so its digest is the one the start
    // computes. Listing it as trusted gets the segment mapped, and there is then a mapping to give
    // back.
    rook::feed::FillXorSegment(segment, kSegmentKey);
    for (const SRetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        Rook_U50::CCommonLog::GetInstance().SetLogPath(m_dir.Path());
        WriteSnapshot();
        SConfig settings;
        settings.keyTable = WriteKeyTable(m_dir, 0);
        settings.trustedDigests = rook::feed::SegmentDigest(segment);
        settings.extraConfigLines = "cpucore=" + std::to_string(boundCpu) + "\n";
        // Written before the fault is applied, so this file never holds the bad feed interface.
        // The faulty settings go to another file two lines below.
        const std::string retryConfig = WriteConfig(settings, "retry.ini");
        c.fault(settings);
        const std::string config = WriteConfig(settings);
        const Rook_U50::CHelperCpus& helperCpus = Rook_U50::CHelperCpus::Process();
        {
            CFactoryReceiver receiver;
            CRecordingSpi spi;

            ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), -1);

            EXPECT_EQ(rook::sim::OpenStreams(), 0u);
            EXPECT_FALSE(Peer::CodeSegmentRunner(receiver.Impl()).IsMapped());
            // The pool has to be empty again, or the second start would add to what the first one
            // had left.
            EXPECT_EQ(Peer::U50RecvList(receiver.Impl()).GetTotalCount(), 0);
            EXPECT_FALSE(Peer::RookCffexMdSpiOptional(receiver.Impl()).HasValue());
            const cpu_set_t afterFailure = CallerCpus();
            EXPECT_TRUE(CPU_EQUAL(&afterFailure, &callerCpus)) << "the caller's CPU set is back";
            EXPECT_FALSE(helperCpus.IsReceiveCore(boundCpu)) << "the core is given back";

            // An empty std::function tests as false, and calling it would throw, so cases whose
            // cause passes by itself skip this.
            if (c.mend) {
                c.mend();
            }
            ASSERT_EQ(receiver.Api().RookStart(spi, retryConfig.c_str()), 0);
            EXPECT_EQ(rook::sim::OpenStreams(), 2u);
            // Two instruments make two rows. Rows kept from the failed start and sent again with
            // the new ones would show up here as more than two.
            EXPECT_EQ(rook::sim::LatchedRows(kBoard).size(), 2u) << "each instrument once";
            EXPECT_TRUE(Peer::CodeSegmentRunner(receiver.Impl()).IsMapped());
            EXPECT_TRUE(helperCpus.IsReceiveCore(boundCpu));
        }
        EXPECT_FALSE(helperCpus.IsReceiveCore(boundCpu)) << "a receiver destroyed gives it back";
        // The successful start has bound this thread to one CPU. The full set is put back so that
        // the next case again begins with the set it compares against.
        sched_setaffinity(0, sizeof callerCpus, &callerCpus);
    }
}

TEST_F(StartupTest, ReceiveLoopWhoseStartFailsNeverPolls) {
    CFactoryReceiver receiver;
    CRecordingSpi spi;
    const std::string missing = m_dir.File("missing.ini");

    // A configuration that cannot be read is reported on standard output; the capture keeps that
    // out of the test's own output, and its text is not examined here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(receiver.Api().RookRecvStart(spi, missing.c_str()), -1);
    testing::internal::GetCapturedStdout();

    // The return value alone would not show whether the loop had run before giving up; the count
    // of polls does.
    EXPECT_EQ(rook::sim::CallCount("enyx_hw_a2c_stream_poll_once"), 0u);
}

// A started receiver refuses a second start and goes on as before; a poll is
// refused until a start has succeeded.
TEST_F(StartupTest, SecondStartIsRefusedAndTheRunningReceiverGoesOn) {
    WriteSnapshot();
    const std::string config = WriteConfig({});
    {
        CFactoryReceiver receiver;
        CRecordingSpi spi;
        EXPECT_EQ(receiver.Api().RookRecv(), -1) << "not started";
        EXPECT_EQ(rook::sim::CallCount("enyx_hw_a2c_stream_poll_once"), 0u);
        ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);
        // The frame carries the sequence number right after the snapshot's, so it is new to the
        // receiver and yields a record.
        const std::vector<uint8_t> first = FutureFrameOnLineA(kSnapshotSeqno + 1);
        ASSERT_EQ(rook::sim::FeedFrame(kBoard, first.data(), first.size()), 1u);
        EXPECT_EQ(receiver.Api().RookRecv(), 1);
        ASSERT_EQ(spi.records.size(), 1u);

        CRecordingSpi other;
        // Created after the first start, so the lines counted below come from the two refused
        // starts alone.
        const Rook_U50::CLogCapture log;
        EXPECT_EQ(receiver.Api().RookStart(other, config.c_str()), -1);
        EXPECT_EQ(receiver.Api().RookRecvStart(other, config.c_str()), -1);
        const std::vector<std::string> errors = log.LinesAt(Rook_U50::LOG_ERROR);
        // One error for each refused call. The size is asserted, not just expected, because the
        // next line reads the first element.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[0].find("[RookStart] channel[0], RookStart refused: the receiver is "
                                 "already started."),
                  std::string::npos);
        // Two lines at all levels together, the same number as the errors, so neither refused call
        // got as far as logging a step.
        EXPECT_EQ(log.Lines().size(), 2u) << "nothing else of a start ran";
        EXPECT_EQ(rook::sim::OpenStreams(), 2u);

        // The next number in sequence follows without a gap, which shows that the refused starts
        // did not disturb the running receiver's place in the feed.
        const std::vector<uint8_t> second = FutureFrameOnLineA(kSnapshotSeqno + 2);
        ASSERT_EQ(rook::sim::FeedFrame(kBoard, second.data(), second.size()), 1u);
        EXPECT_EQ(receiver.Api().RookRecv(), 1);
        EXPECT_EQ(spi.records.size(), 2u) << "the first callback still gets the records";
        EXPECT_TRUE(other.records.empty());
    }
    EXPECT_EQ(rook::sim::OpenStreams(), 0u);

    // A second receiver covers the other way of not being started: a start was tried and failed,
    // and polling is refused just as before a first start.
    CFactoryReceiver failed;
    CRecordingSpi spi;
    testing::internal::CaptureStdout();
    EXPECT_EQ(failed.Api().RookStart(spi, m_dir.File("absent.ini").c_str()), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed.Api().RookRecv(), -1) << "a failed start leaves nothing to poll";
}

TEST_F(StartupTest, DestroyingAReceiverClosesItsStreams) {
    WriteSnapshot();
    const std::string config = WriteConfig({});
    {
        CFactoryReceiver receiver;
        CRecordingSpi spi;
        ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);
        EXPECT_EQ(rook::sim::OpenStreams(), 2u);
    }
    // The block above has ended the receiver's life without any stop call, so its destructor
    // closes both streams.
    EXPECT_EQ(rook::sim::OpenStreams(), 0u);
}

// The reference is made from a null pointer on purpose, as a caller might.
__attribute__((no_sanitize("undefined"))) void DestroyAtNullAddress() {
    CRookCffexMdApi* nothing = nullptr;
    // Binding the reference is undefined behaviour that the sanitizer would report at this line.
    // The attribute switches the check off for this function alone and does not reach into the
    // destroyer it calls.
    CRookCffexMdApi::DestroyRookCffexMdApi(*nothing);
}

TEST_F(StartupTest, DestroyerIgnoresAReferenceAtANullAddress) {
    // There is nothing to expect afterwards; the test passes if the call returns.
    DestroyAtNullAddress();
}

}  // namespace
}  // namespace receiver_test
