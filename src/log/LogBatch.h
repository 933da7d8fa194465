// Lines made by the drainer under the logger's mutex and written after it is
// released, each for the file, the console or both.
#pragma once

#include <cstddef>
#include <cstring>

#include "log/CommonLog.h"
#include "log/LogConsole.h"

namespace Rook_U50 {

struct CCommonLog::SBatch {
    static constexpr std::size_t kBytes = 64 * 1024;
    static constexpr std::size_t kLines = 512;

    struct SLine {
        std::size_t end;  // one past its last byte
        bool toFile;
        bool toConsole;
    };

    // Said on standard error once the mutex is released; empty when nothing is to be said.
    char notice[CCommonLog::kFileNameBufferSize + 256];
    std::size_t noticeLength = 0;
    CConsoleWriter console;
    // The console took every line of the last batch that had some for it.
    bool consoleTookLines = true;

    char bytes[kBytes];
    SLine lines[kLines];
    std::size_t length = 0;
    std::size_t count = 0;

    // Room for one more line of any length.
    bool HasRoom() const noexcept {
        return count < kLines && length + CCommonLog::kLineBufferSize <= kBytes;
    }
    void Add(const char* line, std::size_t n, bool toFile, bool toConsole) noexcept {
        std::memcpy(bytes + length, line, n);
        length += n;
        lines[count++] = {length, toFile, toConsole};
    }
    std::size_t Begin(std::size_t index) const noexcept {
        return index == 0 ? 0 : lines[index - 1].end;
    }
    void Clear() noexcept { length = count = 0; }
};

}  // namespace Rook_U50
