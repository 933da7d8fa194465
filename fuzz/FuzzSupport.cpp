/*
 * Holds the plumbing of the fuzz targets: a cursor over the input, exact-size copies, failure
 * reporting, scratch directories and a silenced logger. CFuzzInput takes bytes from the front, and
 * AppendPiece and AppendWord write the layouts that NextPiece and Word read back, so each pair
 * must change together. QuietLogger and MakeScratchDir end the process through Fail when the setup
 * can't be made.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "log/CommonLog.h"
#include "support/FrameChecksums.h"

namespace rook::fuzz {

namespace {

// Equal to the log_level that FuzzConfig writes.
constexpr int32_t kAllLevels = 31;

// The descriptor through which the process has `path` open; -1 when none.
int DescriptorOf(const std::string& path) {
    std::error_code error;
    // The links in /proc/self/fd name resolved paths, so a path that runs through a symlink would
    // not match without this.
    const std::filesystem::path wanted = std::filesystem::canonical(path, error);
    if (error) {
        return -1;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        // A separate error code lets one unreadable link be skipped without ending the search.
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target == wanted) {
            return std::atoi(entry.path().filename().c_str());
        }
    }
    return -1;
}

}  // namespace

void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

uint8_t CFuzzInput::Byte() {
    return m_pos < m_size ? m_data[m_pos++] : 0;
}

uint32_t CFuzzInput::Word() {
    uint32_t value = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        value |= static_cast<uint32_t>(Byte()) << shift;
    }
    return value;
}

// The piece points into the input and is not a copy. It may be empty while the result is true, but
// each such call uses at least one byte, so a loop over pieces ends.
bool CFuzzInput::NextPiece(const uint8_t*& piece, size_t& size) {
    if (m_pos >= m_size) {
        return false;
    }
    size_t stated = Byte();
    stated |= static_cast<size_t>(Byte()) << 8;
    // A stated length of 5 with 3 bytes left gives 3. The length bytes must already be consumed,
    // as RestSize counts from the cursor.
    size = stated < RestSize() ? stated : RestSize();
    piece = Rest();
    m_pos += size;
    return true;
}

CExactCopy::CExactCopy(const uint8_t* data, size_t size)
    : m_bytes(new uint8_t[size]), m_size(size) {
    // With size 0 the source may be null, which memcpy does not allow.
    if (size != 0) {
        std::memcpy(m_bytes.get(), data, size);
    }
}

// A piece may hold at most 65535 bytes, the limit of its two length bytes; 300 is written as 0x2C,
// 0x01.
void AppendPiece(std::vector<uint8_t>& out, const std::vector<uint8_t>& piece) {
    out.push_back(static_cast<uint8_t>(piece.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(piece.size() >> 8 & 0xFF));
    out.insert(out.end(), piece.begin(), piece.end());
}

void AppendWord(std::vector<uint8_t>& out, uint32_t value) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift & 0xFF));
    }
}

void QuietLogger(const std::string& directory) {
    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    static FILE* const console = std::fopen("/dev/null", "w");
    log.SetConsoleForTest(console);
    log.SetLogPath(directory);
    log.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(kAllLevels));
    // Writing a line gets the log file opened, so that its name and descriptor can be looked up
    // next.
    log.WriteLog(Rook_U50::LOG_INFO, "fuzzing: log lines are composed and discarded");
    const std::string file = log.CurrentFileName();
    const int fd = file.empty() ? -1 : DescriptorOf(file);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // dup2 redirects the logger's own descriptor number, so the logger goes on writing to it
    // unaware.
    if (fd < 0 || sink < 0 || ::dup2(sink, fd) < 0) {
        Fail("the log file can be sent to /dev/null", __FILE__, __LINE__);
    }
    ::close(sink);
    // Removed only now, because DescriptorOf has to resolve the path while the file exists.
    std::filesystem::remove(file);
}

std::string MakeScratchDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so the pattern becomes the directory's name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("a scratch directory can be made", __FILE__, __LINE__);
    }
    return pattern;
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void RefreshFrameChecksums(uint8_t* frame, size_t size) {
    Rook_U50::test::RefreshChecksums(frame, size);
}

}  // namespace rook::fuzz
