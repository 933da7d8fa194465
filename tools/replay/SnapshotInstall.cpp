/*
 * Checks a snapshot file and puts its bytes, under a dated name, into a list of directories.
 * ReadCheckedSnapshot comes first, since the installing functions write whatever bytes they are
 * given. Each target is resolved, compared with its note if guarded, written to a staging file and
 * renamed into place, so a reader never meets a half-written snapshot. The note beside a guarded
 * file is the only state carried from one run to the next. Errors travel as text, and an empty
 * string means success.
 */
#include "SnapshotInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "snapshot/SnapshotFile.h"

namespace rook::replay {

namespace {

namespace fs = std::filesystem;

// Readable by all, writable by the owner only: the receiver warns about a
// snapshot that others could have changed.
constexpr mode_t kSnapshotMode = 0644;

// Reads errno when called, so call it before close or any other function that may overwrite errno.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kSnapshotMode);
    if (fd < 0) return SystemError("cannot create", path);
    size_t done = 0;
    // write may take only part of the data. If 4096 of 10000 bytes go out, the next turn offers
    // the remaining 5904 from offset 4096. An empty vector skips the loop and leaves an empty
    // file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The text is built before close, which may change errno.
            const std::string error = SystemError("cannot write", path);
            ::close(fd);
            return error;
        }
        done += static_cast<size_t>(n);
    }
    // The umask may have narrowed the mode; the receiver only cares that it is not wider.
    if (::fchmod(fd, kSnapshotMode) != 0 || ::close(fd) != 0) {
        // The result of close counts too, because some file systems report a delayed write error
        // only there.
        return SystemError("cannot finish", path);
    }
    return {};
}

// What identifies the file at `path` as the one written: device, inode, size
// and modification time. Empty when there is no file.
std::string Identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    // The note is compared with this text byte for byte, so a change to the format makes notes
    // from earlier runs stop matching.
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
}

std::string ReadNote(const std::string& path) {
    // A missing note reads as an empty string, which never equals the identity of an existing
    // file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string InstallNotePath(const std::string& path) {
    return path + ".rook-replay";
}

CalendarDate LocalDateToday() {
    const std::time_t now = std::time(nullptr);
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 become year 2000, month 1.
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string ReadCheckedSnapshot(const std::string& path, std::vector<uint8_t>& bytes) {
    std::string error;
    // The loader's own text names the file.
    if (!ReadSnapshotFile(path, bytes, error)) return error;
    // Parsed only to learn whether parsing succeeds; the content is dropped and the caller keeps
    // the raw bytes.
    SSnapshotContent content;
    if (!ParseSnapshot(bytes.data(), bytes.size(), content, error)) {
        return path + " is not a usable snapshot: " + error;
    }
    return {};
}

std::string InstallSnapshot(const std::vector<uint8_t>& bytes,
                            const std::vector<SnapshotTarget>& targets, CalendarDate date,
                            bool force, std::vector<std::string>& installed) {
    const std::string name = SnapshotFileName(date.year, date.month, date.day);
    std::set<fs::path> done;
    for (const SnapshotTarget& t : targets) {
        const fs::path dir = t.directory.empty() ? fs::path(".") : fs::path(t.directory);
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            return "snapshot_dir " + dir.string() + " is not a directory";
        }
        // Resolves links and dots but accepts a last part that does not exist yet, so /tmp and
        // /tmp/. yield one target.
        const fs::path target = fs::weakly_canonical(dir / name, ec);
        if (ec) return "cannot resolve " + (dir / name).string() + ": " + ec.message();
        // Two configurations may name one directory in different words.
        if (!done.insert(target).second) continue;
        const std::string note = InstallNotePath(target.string());
        const std::string existing = Identity(target.string());
        // A file replaced or rewritten since the last run differs in inode, size or time, so its
        // old note no longer vouches for it.
        if (t.guarded && !force && !existing.empty() && ReadNote(note) != existing) {
            return target.string() +
                   " exists and was not installed by rook-replay; a receiver on this host may "
                   "read it. Name a snapshot_dir in the configuration, or give --force to "
                   "replace it";
        }
        // Staged in the install directory because a rename cannot cross file systems. The process
        // id keeps two runs at the same time from sharing a staging file.
        const fs::path staging = dir / (name + ".replay-" + std::to_string(::getpid()));
        if (auto error = WriteAll(staging.string(), bytes); !error.empty()) {
            fs::remove(staging, ec);
            return error;
        }
        fs::rename(staging, target, ec);
        if (ec) {
            // The message is built before the removal, which reuses ec.
            const std::string error = "cannot install " + target.string() + ": " + ec.message();
            fs::remove(staging, ec);
            return error;
        }
        if (t.guarded) {
            // Taken after the rename, so the note describes the file in place. A run that stops
            // between the two leaves a file that the next run treats as foreign.
            std::ofstream(note, std::ios::binary | std::ios::trunc) << Identity(target.string());
        }
        // Added only once the target is complete. When a later target fails, the earlier ones stay
        // installed and are listed here.
        installed.push_back(target.string());
    }
    return {};
}

std::string InstallForReceivers(const std::vector<uint8_t>& bytes,
                                const std::vector<ReceiverConfig>& configs, bool force) {
    std::vector<SnapshotTarget> targets;
    for (const ReceiverConfig& c : configs) {
        targets.push_back({c.snapshot_dir, c.default_snapshot_dir});
    }
    std::vector<std::string> installed;
    return InstallSnapshot(bytes, targets, LocalDateToday(), force, installed);
}

}  // namespace rook::replay
