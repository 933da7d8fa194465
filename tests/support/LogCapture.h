// Collects the lines the logger writes while the capture is alive, for tests
// that assert on log messages. Installs itself as the logger's line observer
// and puts the previous observer back on destruction. Every read first writes
// out what the logger still has queued, so that it sees every message logged
// before it.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "log/CommonLog.h"

namespace Rook_U50 {

class CLogCapture {
  public:
    CLogCapture() {
        CCommonLog& log = CCommonLog::GetInstance();
        log.GetLineObserver(m_previousObserver, m_previousCtx);
        log.SetLineObserver(&CLogCapture::Observe, this);
    }
    ~CLogCapture() { CCommonLog::GetInstance().SetLineObserver(m_previousObserver, m_previousCtx); }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    bool Contains(const std::string& part) const { return Count(part) > 0; }

    // Lines that contain part at least once.
    std::size_t Count(const std::string& part) const {
        CCommonLog::GetInstance().Flush();
        std::lock_guard<std::mutex> guard(m_mutex);
        std::size_t count = 0;
        for (const Line& line : m_lines) {
            count += line.text.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // Whole lines as written, colour codes and line end included.
    std::vector<std::string> Lines() const {
        CCommonLog::GetInstance().Flush();
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::string> lines;
        lines.reserve(m_lines.size());
        for (const Line& line : m_lines) {
            lines.push_back(line.text);
        }
        return lines;
    }

    // Lines written at exactly this level.
    std::vector<std::string> LinesAt(int32_t level) const {
        CCommonLog::GetInstance().Flush();
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::string> lines;
        for (const Line& line : m_lines) {
            if (line.level == level) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }

    void Clear() {
        CCommonLog::GetInstance().Flush();
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.clear();
    }

  private:
    struct Line {
        int32_t level;
        std::string text;
    };

    static void Observe(int32_t level, const char* line, void* ctx) {
        auto* self = static_cast<CLogCapture*>(ctx);
        std::lock_guard<std::mutex> guard(self->m_mutex);
        self->m_lines.push_back({level, line});
    }

    CCommonLog::LineObserver m_previousObserver = nullptr;
    void* m_previousCtx = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

}  // namespace Rook_U50
