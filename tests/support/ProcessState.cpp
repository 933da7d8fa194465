/*
 * Resets the logger, filter, simulated boards, register driver and exit flag in one call.
 */
#include "support/ProcessState.h"

#include <cstdio>

#include "board/DriveRegEnyx.h"
#include "board_sim/SimBoard.h"
#include "filter/CffexMdFilter.h"
#include "log/CommonLog.h"
#include "receiver/SignalProcess.h"

namespace Rook_U50::test {

void ResetProcessState() {
    // Opened on the first call and shared by later ones, so repeated resets do not use up file
    // descriptors.
    static FILE* const discard = std::fopen("/dev/null", "w");
    CCommonLog& log = CCommonLog::GetInstance();
    log.ResetForTest();
    log.SetConsoleForTest(discard);
    CCffexMdFilter::GetInstance().ResetForTest();
    rook::sim::ResetBoards();
    CDrvRegEnyx::GetInstance().ResetForTest();
    CSignalProcess::ResetExitForTest();
}

}  // namespace Rook_U50::test
