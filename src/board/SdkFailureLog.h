// The one form of the error line for an SDK call that failed: what could not
// be done and the text of the errno the call left behind.
#pragma once

#include "board/ErrnoText.h"
#include "log/CommonLog.h"

namespace Rook_U50 {

// "[<operation>] [<line>] <what>[: <subject>]. err:<errno text>"; the
// operation and line are the caller's, the subject names what the call was
// given. `error` is errno as the call left it, read before anything else can
// change it.
inline void LogSdkFailure(CCommonLog& log, const char* operation, int line, const char* what,
                          int error, const char* subject = nullptr) {
    char text[kErrnoTextSize];
    if (subject != nullptr) {
        log.WriteLog(LOG_ERROR, "[%s] [%d] %s: %s. err:%s", operation, line, what, subject,
                     ErrnoText(error, text));
    } else {
        log.WriteLog(LOG_ERROR, "[%s] [%d] %s. err:%s", operation, line, what,
                     ErrnoText(error, text));
    }
}

}  // namespace Rook_U50
