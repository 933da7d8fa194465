// Start-up under faults: every board call of the manager's start-up path made
// to fail in turn on the simulated board, and every file the start-up reads
// missing, unreadable or cut short. Each start must end with its documented
// result and message, hold no board object it does not need afterwards, and
// leave a receiver that the destroyer releases cleanly and that starts once
// the fault is gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board_sim/SimBoard.h"
#include "receiver/ReceiverTestEnv.h"
#include "snapshot/FifoAtPath.h"
#include "support/LogCapture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Set only where the compiler defines __SANITIZE_ADDRESS__. In other builds RunFaultTable skips
// the heap leak check, and the handle counts of the simulated board are the only leak test left.
#define ROOK_HAS_LEAK_CHECK 1
#endif

namespace reliability_test {
namespace {

using receiver_test::CFactoryReceiver;
using receiver_test::CRecordingSpi;
using receiver_test::SConfig;
namespace sim = rook::sim;

// What a start under a fault must show.
struct SFault {
    // Goes into the trace of each row, so that a failed check inside the shared loop tells which
    // fault it belongs to.
    const char* name;
    // Plans the fault: board calls to fail, files to damage. May change the
    // configuration and returns the path of the configuration to start with
    // (empty: the one written from the settings).
    std::function<std::string(class StartupFaultTest&, SConfig&)> plan;
    // What RookStart must return. A row with 0 describes a fault the start survives, and its
    // receiver is then destroyed before the board objects are counted.
    int32_t result;
    // Each entry is looked up on its own as a substring, so neither order nor the rest of the line
    // is checked. An empty list checks no message at all.
    std::vector<std::string> lines;  // in the log, or on standard output
    // True asks for exactly one live register window and one core tree after the start, false for
    // none. It is independent of the result: a start can fail late and still leave both held.
    bool registersHeld;              // the register driver keeps its window and core tree
};

// The helpers and members are public because the plans and RunFaultTable are not members of the
// fixture. One fixture object serves a whole table, so anything a row leaves in it or in its
// directory is seen by the next row.
class StartupFaultTest : public receiver_test::ReceiverTest {
  public:
    // The name is derived from the fixed clock and not from the day the test runs, so a plan can
    // find the file it has to damage on any date.
    std::string SnapshotPath() const {
        return m_dir.File(receiver_test::SnapshotNameFor(receiver_test::FixedClock()));
    }
    // A directory can be found at the path but not read as a file, even by root, whom permission
    // bits would not stop. Removing a path that does not exist is no error, so this also works for
    // names nobody has written yet.
    void ReplaceWithDirectory(const std::string& path) const {
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
    }
    // Writes the first keep bytes of a freshly encoded snapshot. keep must stay below the encoded
    // size: a larger value would make resize append zeros, and the file would be padded instead of
    // cut.
    void CutSnapshot(size_t keep) const {
        std::vector<uint8_t> bytes = rook::feed::EncodeSnapshot(receiver_test::StandardSnapshot());
        bytes.resize(keep);
        m_dir.WriteBytes(receiver_test::SnapshotNameFor(receiver_test::FixedClock()), bytes);
    }

    // A FIFO a fault put where the start-up expects a file.
    std::unique_ptr<Rook_U50::test::CFifoAtPath> m_fifo;

    // The receiver a fault was planned for, kept for the retry.
    std::unique_ptr<CFactoryReceiver> m_receiver;
    // Passed by reference to the faulty start and to the retry. It is declared after m_receiver
    // and so destroyed before it, which is why a receiver must be reset before the fixture goes
    // away, as RunFaultTable does at the end of each row.
    CRecordingSpi m_spi;

    // Starts a manager with the fault planned; returns what it printed.
    std::string StartUnderFault(const SFault& fault, int32_t& result) {
        SConfig settings;
        WriteSnapshot();
        // The plan runs between the two writes for a reason: the good snapshot must already exist
        // to be removed or replaced, and the configuration must not yet be written, or changes to
        // the settings such as keyTable would never reach the file.
        std::string config = fault.plan(*this, settings);
        if (config.empty()) {
            config = WriteConfig(settings);
        }
        // Capturing begins before the receiver is made, so output of its construction counts too.
        // GoogleTest allows one capture of standard output at a time, so each one has to be ended
        // before the next row.
        testing::internal::CaptureStdout();
        m_receiver = std::make_unique<CFactoryReceiver>();
        result = m_receiver->Api().RookStart(m_spi, config.c_str());
        // Opening a FIFO for reading normally blocks until a writer opens it, so a start has to
        // recognise one by its type. The pointer is cleared so that a later row without a FIFO
        // does not ask this one again.
        if (m_fifo) {
            EXPECT_FALSE(m_fifo->WaitedForWriter()) << "the start waited for a writer";
            m_fifo.reset();
        }
        return testing::internal::GetCapturedStdout();
    }
};

// Board calls in the order the manager's start-up makes them: opening the
// board and its DMA channel, then register access, then bring-up.
std::vector<SFault> BoardFaults() {
    // Makes the nth call of the named function, counted from 1, fail with EIO. The inner lambda
    // copies call and nth because it runs long after this function has returned. It returns an
    // empty path, so the configuration comes from the settings.
    auto fail = [](const char* call, uint32_t nth) {
        return [=](StartupFaultTest&, SConfig&) {
            EXPECT_TRUE(sim::FailCall(call, nth, EIO)) << call;
            return std::string();
        };
    };
    // Here the first call succeeds but reports n objects. With 0 or 2 accelerators the start must
    // refuse just as it does on an error, but there is no errno to report, so these rows expect
    // the message without the err text.
    auto count = [](const char* call, long n) {
        return [=](StartupFaultTest&, SConfig&) {
            EXPECT_TRUE(sim::ForceCount(call, 1, n)) << call;
            return std::string();
        };
    };
    // A failure is expected to be reported at each level it passes through. A board that cannot be
    // opened shows the message of the failing call, then noBoard, then this one; a failing stream
    // call has noDma in the middle.
    const std::string dma = "[RookStart] DMA: [CUSTOM_CHAN0_DATA] Init failed";
    const std::string noBoard = "GetHwAccelerator failed!";
    const std::string noDma = "Init DMA failed!";
    // Closes the register rows in the same way, after the message of the failing call and noCore.
    const std::string reg = "[RookStart] Reg Init failed";
    const std::string noCore = "_GetCore is nullptr!";
    const std::string version = "[RookStart] _CheckVersion failed";
    // The system's text for EIO, the error that the fail helper plans.
    const std::string eio = "err:Input/output error";
    // The ordinals follow the order of calls within one start. enyx_hw_filter_create, for example,
    // is called first for the board, second for the DMA channel and third for the registers. A
    // call added to or removed from the start-up shifts the ordinals of the later rows for that
    // function.
    return {
        {"board filter not made",
         fail("enyx_hw_filter_create", 1),
         -1,
         {"Could not create filter for DMA. " + eio, noBoard, dma},
         false},
        {"board filter index refused",
         fail("enyx_hw_filter_set_index", 1),
         -1,
         {"Could not set filter id. " + eio, noBoard, dma},
         false},
        {"board enumeration fails",
         fail("enyx_hw_enumerate_accelerators", 1),
         -1,
         {"Could not find accelerator. " + eio, noBoard, dma},
         false},
        {"no board found",
         count("enyx_hw_enumerate_accelerators", 0),
         -1,
         {"Could not find accelerator.", noBoard, dma},
         false},
        {"two boards found",
         count("enyx_hw_enumerate_accelerators", 2),
         -1,
         {"Could not find accelerator.", noBoard, dma},
         false},
        {"board not opened",
         fail("enyx_hw_accelerator_get", 1),
         -1,
         {"Could not get accelerator. " + eio, noBoard, dma},
         false},
        {"DMA filter not made",
         fail("enyx_hw_filter_create", 2),
         -1,
         {"Could not create dma filter. " + eio, noDma, dma},
         false},
        {"DMA filter name refused",
         fail("enyx_hw_filter_set_name", 1),
         -1,
         {"Could not set dma filter name: CUSTOM_CHAN0_DATA. " + eio, noDma, dma},
         false},
        {"a2c enumeration fails",
         fail("enyx_hw_accelerator_enumerate_a2c_streams", 1),
         -1,
         {"Could not find a2c stream. " + eio, noDma, dma},
         false},
        {"no a2c stream",
         count("enyx_hw_accelerator_enumerate_a2c_streams", 0),
         -1,
         {"Could not find a2c stream.", noDma, dma},
         false},
        {"two a2c streams",
         count("enyx_hw_accelerator_enumerate_a2c_streams", 2),
         -1,
         {"Could not find a2c stream.", noDma, dma},
         false},
        {"a2c stream not made",
         fail("enyx_hw_a2c_stream_create", 1),
         -1,
         {"Could not create a2c stream. " + eio, noDma, dma},
         false},
        {"c2a enumeration fails",
         fail("enyx_hw_accelerator_enumerate_c2a_streams", 1),
         -1,
         {"Could not find c2a stream. " + eio, noDma, dma},
         false},
        {"no c2a stream",
         count("enyx_hw_accelerator_enumerate_c2a_streams", 0),
         -1,
         {"Could not find c2a stream.", noDma, dma},
         false},
        {"two c2a streams",
         count("enyx_hw_accelerator_enumerate_c2a_streams", 2),
         -1,
         {"Could not find c2a stream.", noDma, dma},
         false},
        {"c2a stream not made",
         fail("enyx_hw_c2a_stream_create", 1),
         -1,
         {"Could not create c2a stream. " + eio, noDma, dma},
         false},
        {"a2c MTU unknown",
         fail("enyx_hw_a2c_stream_get_mtu", 1),
         -1,
         {"Could not get a2c mtu. " + eio, noDma, dma},
         false},
        {"c2a MTU unknown",
         fail("enyx_hw_c2a_stream_get_mtu", 1),
         -1,
         {"Could not get c2a mtu. " + eio, noDma, dma},
         false},
        {"register filter not made",
         fail("enyx_hw_filter_create", 3),
         -1,
         {"enyx_hw_filter_create failed. " + eio, noCore, reg},
         false},
        {"register filter index refused",
         fail("enyx_hw_filter_set_index", 2),
         -1,
         {"enyx_hw_filter_set_index failed. " + eio, noCore, reg},
         false},
        {"register window enumeration fails",
         fail("enyx_hw_accelerator_enumerate_mmios", 1),
         -1,
         {"enyx_hw_accelerator_enumerate_mmios failed. " + eio, noCore, reg},
         false},
        {"no register window",
         count("enyx_hw_accelerator_enumerate_mmios", 0),
         -1,
         {"enyx_hw_accelerator_enumerate_mmios failed.", noCore, reg},
         false},
        {"two register windows",
         count("enyx_hw_accelerator_enumerate_mmios", 2),
         -1,
         {"enyx_hw_accelerator_enumerate_mmios failed.", noCore, reg},
         false},
        {"register window not opened",
         fail("enyx_hw_mmio_create", 1),
         -1,
         {"enyx_hw_mmio_create failed. " + eio, noCore, reg},
         false},
        {"core tree not read",
         fail("enyx_hw_enumerate_cores", 1),
         -1,
         {"enyx_hw_enumerate_cores failed. " + eio, noCore, reg},
         false},
        {"core tree without root",
         fail("enyx_hw_core_tree_get_root", 1),
         -1,
         {"enyx_hw_core_tree_get_root failed. " + eio, noCore, reg},
         false},
        {"core enumeration fails",
         fail("enyx_hw_core_enumerate", 1),
         -1,
         {"enyx_hw_core_enumerate failed. " + eio, noCore, reg},
         false},
        {"register core missing", count("enyx_hw_core_enumerate", 0), -1, {noCore, reg}, false},
        // Results the start-up does not look at, or that only cost a log line.
        {"two register cores", count("enyx_hw_core_enumerate", 2), 0, {}, true},
        {"core tree reset fails", fail("enyx_hw_core_reset", 1), 0, {}, true},
        {"core lock fails", fail("enyx_hw_core_lock", 1), 0, {}, true},
        {"core unlock fails", fail("enyx_hw_core_unlock", 1), 0, {}, true},
        {"build date not read", fail("enyx_hw_read", 1), 0, {"enyx_hw_read failed"}, true},
        {"reset not written", fail("enyx_hw_write", 1), 0, {"enyx_hw_write failed"}, true},
        {"feed line B not written", fail("enyx_hw_write", 4), 0, {"enyx_hw_write failed"}, true},
        {"decode switch not written", fail("enyx_hw_write", 10), 0, {"enyx_hw_write failed"}, true},
        {"contract-table word not written",
         [](StartupFaultTest& t, SConfig& c) {
             // The only board row with a key table. Its second expected line shows that the start
             // goes on to report workmode 2 although a table write has failed.
             c.keyTable = receiver_test::WriteKeyTable(t.m_dir, 0);
             // Counts all register writes of the start, not just those of the table: the other
             // rows place the reset at 1, feed line B at 4, the software version at 9 and the
             // decode switch at 10. Several rows share one message, so a shifted ordinal may not
             // show up as a failure.
             EXPECT_TRUE(sim::FailCall("enyx_hw_write", 20, EIO));
             return std::string();
         },
         0,
         {"enyx_hw_write failed", "m_key_type is 0, workmode is [2]."},
         true},
        // The version check reads what it needs and fails without it.
        {"hardware version not read",
         fail("enyx_hw_read", 3),
         -1,
         {"enyx_hw_read failed", "you will need to update your hardware version.", version},
         true},
        {"version verdict not read",
         fail("enyx_hw_read", 4),
         -1,
         {"enyx_hw_read failed", "soft version write is fail.", version},
         true},
        {"software version not written",
         fail("enyx_hw_write", 9),
         -1,
         {"enyx_hw_write failed", "soft version write is fail.", version},
         true},
        // The last step, after the DMA stream and the board's programming.
        {"feed interface that does not exist",
         [](StartupFaultTest&, SConfig& c) {
             // No board call fails here. The start returns -1 with the register objects held, and
             // the streams it had opened must already be closed, because the receiver is still
             // alive when they are counted.
             c.extraConfigLines = "feed_interface=rook-none0\n";
             return std::string();
         },
         -1,
         {"feed interface [rook-none0] cannot be read. err:No such device"},
         true},
    };
}

// Problems with the files the start-up reads.
std::vector<SFault> FileFaults() {
    // The outer message of the snapshot rows. The file name that follows it is left out, so one
    // prefix serves them all.
    const std::string notLoaded = "load_from_file is failed. file name is ";
    const std::string keys = "[RookStart] LoadKey failed";
    return {
        {"configuration missing",
         [](StartupFaultTest& t, SConfig&) { return t.m_dir.File("absent.ini"); },
         -1,
         {"ReadConfig is ", " failed \nInit, _ReadConfig failed \n"},
         false},
        {"configuration unreadable",
         [](StartupFaultTest& t, SConfig&) {
             // Returning a path that is not empty keeps StartUnderFault from writing a
             // configuration of its own.
             const std::string path = t.m_dir.File("config-dir.ini");
             t.ReplaceWithDirectory(path);
             return path;
         },
         -1,
         {"ReadConfig is ", "Init, _ReadConfig failed \n"},
         false},
        {"configuration cut inside the snapshot directory",
         [](StartupFaultTest& t, SConfig& c) {
             // The text is built here from the settings because a returned path replaces the file
             // StartUnderFault would write.
             std::string text = receiver_test::ConfigText(t.m_dir, c);
             // The index of the first character of the value, 13 characters after the key begins.
             // The key must occur in the text for this sum to mean anything.
             const size_t dir = text.find("snapshot_dir=") + std::string("snapshot_dir=").size();
             // Half of the directory's path survives: of a path of 20 characters, 10 remain. The
             // file still reads as a configuration, so the expected messages are those of a
             // snapshot that cannot be loaded, not those of a bad configuration.
             text.resize(dir + t.m_dir.Path().size() / 2);
             return t.m_dir.WriteText("cut.ini", text);
         },
         -1,
         {"filename is ", notLoaded},
         false},
        {"snapshot missing",
         [](StartupFaultTest& t, SConfig&) {
             std::filesystem::remove(t.SnapshotPath());
             return std::string();
         },
         -1,
         {"filename is ", notLoaded},
         false},
        {"snapshot unreadable",
         [](StartupFaultTest& t, SConfig&) {
             // Unlike a missing file, this path exists, and the expected message changes to one
             // about reading.
             t.ReplaceWithDirectory(t.SnapshotPath());
             return std::string();
         },
         -1,
         {"cannot read snapshot file", notLoaded},
         false},
        {"snapshot cut inside its first count",
         [](StartupFaultTest& t, SConfig&) {
             // Five bytes end before the first count is complete, so the loader has no number of
             // entries to go by and must report the offset instead.
             t.CutSnapshot(5);
             return std::string();
         },
         -1,
         {"at offset", notLoaded},
         false},
        {"snapshot cut inside the code segment",
         [](StartupFaultTest& t, SConfig&) {
             // The sum keeps 448 bytes: 8 + 132 + 8 = 148 lead up to the code segment and 300
             // reach into it. It relies on the layout and the contents of StandardSnapshot, so a
             // change to either can move the cut elsewhere.
             t.CutSnapshot(8 + 2 * 66 + 8 + 300);
             return std::string();
         },
         -1,
         {"at offset", notLoaded},
         false},
        {"snapshot cut inside its last book",
         [](StartupFaultTest& t, SConfig&) {
             // Measured from the end, so the cut stays in the tail when the standard snapshot
             // grows. Nearly everything has been read by then, and the start must still refuse the
             // file.
             t.CutSnapshot(rook::feed::EncodeSnapshot(receiver_test::StandardSnapshot()).size() -
                           100);
             return std::string();
         },
         -1,
         {"at offset", notLoaded},
         false},
        {"snapshot is a FIFO",
         [](StartupFaultTest& t, SConfig&) {
             // Held in the fixture so that the FIFO outlives the plan and is there during the
             // start.
             t.m_fifo = std::make_unique<Rook_U50::test::CFifoAtPath>(t.SnapshotPath());
             return std::string();
         },
         -1,
         {"it is a FIFO, not a regular file", notLoaded},
         false},
        {"key table is a FIFO",
         [](StartupFaultTest& t, SConfig& c) {
             // The setting is changed before the configuration is written, so the start is pointed
             // at the FIFO by its ordinary key table entry.
             c.keyTable = t.m_dir.File("keys.fifo");
             t.m_fifo = std::make_unique<Rook_U50::test::CFifoAtPath>(c.keyTable);
             return std::string();
         },
         -1,
         {"keys.fifo: expected a regular file of 1200 bytes, found a FIFO", keys},
         false},
        {"key table missing",
         [](StartupFaultTest& t, SConfig& c) {
             c.keyTable = t.m_dir.File("absent-keys.bin");
             return std::string();
         },
         -1,
         {"absent-keys.bin", keys},
         false},
        {"key table unreadable",
         [](StartupFaultTest& t, SConfig& c) {
             c.keyTable = t.m_dir.File("keys-dir");
             t.ReplaceWithDirectory(c.keyTable);
             return std::string();
         },
         -1,
         {"keys-dir", keys},
         false},
        {"key table cut by one byte",
         [](StartupFaultTest& t, SConfig& c) {
             // One byte less than KEYCNT * KEYSIZE, the smallest possible cut. With the 1200 bytes
             // named in the FIFO row's message, that leaves 1199.
             std::vector<uint8_t> table(static_cast<size_t>(KEYCNT) * KEYSIZE - 1, 0x90);
             c.keyTable = t.m_dir.WriteBytes("cut-keys.bin", table);
             return std::string();
         },
         -1,
         {"cut-keys.bin", keys},
         false},
    };
}

// Reads the simulator's counts. It must run after a failed start has returned, or after a
// successful receiver has been destroyed, since a running receiver rightly holds streams.
void ExpectNoBoardObjectBeyondTheRegisterDriver(bool registersHeld) {
    EXPECT_EQ(sim::OpenStreams(), 0u);
    // Covers the opposite mistake to a leak: the counts of live handles could all be right
    // although something was released twice.
    EXPECT_EQ(sim::InvalidReleases(), 0u);
    // Filters and descriptors serve only to find and open things, so none may remain even when the
    // register driver keeps its own objects.
    for (const sim::HandleKind kind :
         {sim::HandleKind::kFilter, sim::HandleKind::kAcceleratorDescriptor,
          sim::HandleKind::kMmioDescriptor, sim::HandleKind::kA2cDescriptor,
          sim::HandleKind::kC2aDescriptor}) {
        EXPECT_EQ(sim::LiveHandles(kind), 0u) << "handle kind " << static_cast<int>(kind);
    }
    // Compared for equality, so a second window or tree fails the check as well. Where a start
    // succeeded, the receiver is already gone at this point, so these two objects are expected to
    // outlive it.
    const size_t held = registersHeld ? 1 : 0;
    EXPECT_EQ(sim::LiveHandles(sim::HandleKind::kMmio), held);
    EXPECT_EQ(sim::LiveHandles(sim::HandleKind::kCoreTree), held);
}

// Takes each row through the same steps: reset, faulty start, checks, then a good start. The
// checks are EXPECT and not ASSERT, so one bad row does not hide the rows after it.
void RunFaultTable(StartupFaultTest& test, const std::vector<SFault>& faults) {
    for (const SFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Must come first in each row. The register driver's objects outlive a receiver, and the
        // planned ordinals only fit a start that begins from the beginning.
        receiver_test::ResetProcessState();
        Rook_U50::CCommonLog::GetInstance().SetLogPath(test.m_dir.Path());
        // Made before the start so that no message is missed. It also lives through the retry, but
        // the lines are searched before that, so the retry's messages cannot satisfy them.
        const Rook_U50::CLogCapture log;

        int32_t result = 0;
        const std::string printed = test.StartUnderFault(fault, result);

        EXPECT_EQ(result, fault.result);
        for (const std::string& line : fault.lines) {
            // The rows do not say where a message goes, so either place will do. Entries with line
            // breaks are the ones that pin down the exact printed text.
            EXPECT_TRUE(log.Contains(line) || printed.find(line) != std::string::npos)
                << "missing: " << line;
        }
        // A failed start has given back what it took by the time it returns;
        // a started receiver holds its streams until the destroyer.
        if (result == 0) {
            // Depends on the actual result, not the expected one, so a start that succeeds
            // unexpectedly does not also report its open streams as leaks.
            test.m_receiver.reset();
        }
        ExpectNoBoardObjectBeyondTheRegisterDriver(fault.registersHeld);
#ifdef ROOK_HAS_LEAK_CHECK
        // The recoverable form returns nonzero on a leak and lets the process go on to the next
        // row. The receiver of a failed start is still reachable through m_receiver, so it does
        // not count as leaked.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
        // Nothing of the failed start stands in the way of the next one, on
        // the same receiver.
        std::filesystem::remove_all(test.SnapshotPath());
        // The path had to be cleared first, since a plan may have left a directory or a FIFO
        // there, which an ordinary write cannot turn back into a file.
        test.WriteSnapshot();
        // Default settings drop the key table or feed interface that the plan chose, and the
        // separate name keeps clear of any damaged configuration file.
        const std::string config = test.WriteConfig({}, "retry.ini");
        // Empty only after a successful start, whose receiver was destroyed above. After a failure
        // the same object is started again.
        if (!test.m_receiver) {
            test.m_receiver = std::make_unique<CFactoryReceiver>();
        }
        // There is no reset of the process state before this, so the retry meets whatever the
        // faulty start left behind.
        EXPECT_EQ(test.m_receiver->Api().RookStart(test.m_spi, config.c_str()), 0);
        test.m_receiver.reset();
        // Only streams are counted here, because the register driver may rightly hold its window
        // and core tree after a good start.
        EXPECT_EQ(sim::OpenStreams(), 0u);
    }
}

TEST_F(StartupFaultTest, EachFailingBoardCallEndsOrSparesTheStartAsDocumentedAndLeaksNothing) {
    RunFaultTable(*this, BoardFaults());
}

// Each file row expects -1 and no register objects, so a damaged file has to be refused before the
// register driver holds anything.
TEST_F(StartupFaultTest, EachDamagedFileEndsTheStartWithItsMessageAndLeaksNothing) {
    RunFaultTable(*this, FileFaults());
}

}  // namespace
}  // namespace reliability_test
