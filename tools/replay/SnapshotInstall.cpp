#include "SnapshotInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "snapshot/SnapshotFile.h"

namespace rook::replay {

namespace {

namespace fs = std::filesystem;

// Readable by all, writable by the owner only: the receiver warns about a
// snapshot that others could have changed.
constexpr mode_t kSnapshotMode = 0644;

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kSnapshotMode);
    if (fd < 0) return SystemError("cannot create", path);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string error = SystemError("cannot write", path);
            ::close(fd);
            return error;
        }
        done += static_cast<size_t>(n);
    }
    // The umask may have narrowed the mode; the receiver only cares that it is not wider.
    if (::fchmod(fd, kSnapshotMode) != 0 || ::close(fd) != 0) {
        return SystemError("cannot finish", path);
    }
    return {};
}

}  // namespace

CalendarDate LocalDateToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string ReadCheckedSnapshot(const std::string& path, std::vector<uint8_t>& bytes) {
    std::string error;
    if (!ReadSnapshotFile(path, bytes, error)) return path + ": " + error;
    SSnapshotContent content;
    if (!ParseSnapshot(bytes.data(), bytes.size(), content, error)) {
        return path + " is not a usable snapshot: " + error;
    }
    return {};
}

std::string InstallSnapshot(const std::vector<uint8_t>& bytes,
                            const std::vector<std::string>& directories, CalendarDate date,
                            std::vector<std::string>& installed) {
    const std::string name = SnapshotFileName(date.year, date.month, date.day);
    std::set<fs::path> done;
    for (const std::string& directory : directories) {
        const fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            return "snapshot_dir " + dir.string() + " is not a directory";
        }
        const fs::path target = fs::weakly_canonical(dir / name, ec);
        if (ec) return "cannot resolve " + (dir / name).string() + ": " + ec.message();
        // Two configurations may name one directory in different words.
        if (!done.insert(target).second) continue;
        const fs::path staging = dir / (name + ".replay-" + std::to_string(::getpid()));
        if (auto error = WriteAll(staging.string(), bytes); !error.empty()) {
            fs::remove(staging, ec);
            return error;
        }
        fs::rename(staging, target, ec);
        if (ec) {
            const std::string error = "cannot install " + target.string() + ": " + ec.message();
            fs::remove(staging, ec);
            return error;
        }
        installed.push_back(target.string());
    }
    return {};
}

}  // namespace rook::replay
