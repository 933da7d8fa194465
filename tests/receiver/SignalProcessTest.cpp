// Ending the receive loop: SIGINT and SIGTERM set the exit flag only where the
// application left the signal at its default, and the loop then returns.
#include <gtest/gtest.h>

#include <csignal>

#include "board_sim/SimBoard.h"
#include "receiver/ReceiverTestEnv.h"

namespace receiver_test {
namespace {

// Checks how InitSignal treats an existing signal disposition and what a delivered signal then
// does. The first two tests force a known disposition with SetDisposition, call InitSignal and
// read the result back through sigaction; the third sets the exit flag directly and starts a
// receiver. Dispositions belong to the whole process, so the fixture saves both before a test and
// puts them back afterwards.
void ApplicationHandler(int) {}

class SignalProcessTest : public ReceiverTest {
  public:
    void SetUp() override {
        ReceiverTest::SetUp();
        sigaction(SIGINT, nullptr, &m_savedInt);
        sigaction(SIGTERM, nullptr, &m_savedTerm);
    }
    void TearDown() override {
        sigaction(SIGINT, &m_savedInt, nullptr);
        sigaction(SIGTERM, &m_savedTerm, nullptr);
        ReceiverTest::TearDown();
    }

    static void SetDisposition(int signalNumber, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
    static bool IsLoopHandler(int signalNumber) {
        struct sigaction current {};
        sigaction(signalNumber, nullptr, &current);
        // SA_SIGINFO tells which of the two handler members is in use, and they may share storage,
        // so the flag is tested before sa_sigaction is read.
        return (current.sa_flags & SA_SIGINFO) != 0 &&
               current.sa_sigaction == &CSignalProcess::SignalHandler;
    }
    static bool ExitRequested() { return CSignalProcess::ExitRequestedForTest(); }

    struct sigaction m_savedInt {};
    struct sigaction m_savedTerm {};
};

TEST_F(SignalProcessTest, HandlerIsInstalledOnlyWhereTheDispositionIsTheDefault) {
    SetDisposition(SIGINT, SIG_DFL);
    SetDisposition(SIGTERM, &ApplicationHandler);

    EXPECT_EQ(CSignalProcess::InitSignal(), 0);

    EXPECT_TRUE(IsLoopHandler(SIGINT));
    struct sigaction term {};
    sigaction(SIGTERM, nullptr, &term);
    EXPECT_EQ(term.sa_handler, &ApplicationHandler) << "the application's handler stays";

    // The first InitSignal left the loop's handler on SIGINT, so the signal is set to ignored
    // before the second call.
    SetDisposition(SIGINT, SIG_IGN);
    CSignalProcess::InitSignal();
    struct sigaction ignored {};
    sigaction(SIGINT, nullptr, &ignored);
    EXPECT_EQ(ignored.sa_handler, SIG_IGN) << "an ignored signal stays ignored";
}

TEST_F(SignalProcessTest, FirstSignalAsksTheLoopToEndAndTheNextOneActsAsTheDefault) {
    SetDisposition(SIGTERM, SIG_DFL);
    CSignalProcess::InitSignal();
    ASSERT_TRUE(IsLoopHandler(SIGTERM));
    ASSERT_FALSE(ExitRequested());

    // raise returns only after the handler has run, so the flag can be read at once.
    std::raise(SIGTERM);

    EXPECT_TRUE(ExitRequested());
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST_F(SignalProcessTest, LoopOfAStartedReceiverReturnsOnceTheFlagIsSet) {
    WriteSnapshot();
    const std::string config = WriteConfig({});
    CFactoryReceiver receiver;
    CRecordingSpi spi;
    // The flag is set before the start, so the start call returns 0 without a single poll of the
    // stream.
    CSignalProcess::RequestExitForTest();

    EXPECT_EQ(receiver.Api().RookRecvStart(spi, config.c_str()), 0);
    EXPECT_EQ(rook::sim::CallCount("enyx_hw_a2c_stream_poll_once"), 0u);
}

}  // namespace
}  // namespace receiver_test
