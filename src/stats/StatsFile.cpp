#include "stats/StatsFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stats/ProcessIdentity.h"

namespace Rook_Stats {

namespace {

// Readable by the owner's group (the monitoring agent), writable by the owner.
constexpr mode_t kStatsFileMode = 0640;

SStatsBlock* BlockAt(void* map, std::size_t index) {
    auto* first = reinterpret_cast<SStatsBlock*>(static_cast<char*>(map) + sizeof(SStatsHeader));
    return first + index;
}

std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

std::string StatsDirectoryOf(const std::string& setting) {
    return setting == kDefaultStatsWord ? std::string(kDefaultStatsDir) : setting;
}

std::string StatsFileIn(const std::string& dir, pid_t pid) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + kStatsFilePrefix + std::to_string(pid);
}

CStatsFile& CStatsFile::Instance() {
    static CStatsFile file;
    return file;
}

bool CStatsFile::Open(const std::string& dir, std::string& error) {
    const std::string path = StatsFileIn(dir, getpid());
    int fd = -1;
    // A file already there is taken over only when it is a regular file of
    // ours: one left by an earlier process that had this id.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStatsFileMode);
        if (fd >= 0) {
            break;
        }
        if (errno != EEXIST) {
            error = "cannot create " + path + ": " + Reason(errno);
            return false;
        }
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            error = path + " is a symbolic link, which is not followed";
            return false;
        }
        if (st.st_uid != geteuid()) {
            error = path + " is owned by uid " + std::to_string(st.st_uid) +
                    ", not by this process's uid " + std::to_string(geteuid());
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = path + " is not a regular file";
            return false;
        }
        unlink(path.c_str());
    }
    if (fd < 0) {
        error = "cannot create " + path + ": it keeps reappearing";
        return false;
    }
    fchmod(fd, kStatsFileMode);
    // Every page now: a tmpfs page first touched on a full filesystem would
    // raise SIGBUS in the receive path later.
    if (const int failed = posix_fallocate(fd, 0, kStatsFileSize); failed != 0) {
        error = "cannot reserve " + std::to_string(kStatsFileSize) + " bytes for " + path + ": " +
                Reason(failed);
        unlink(path.c_str());
        close(fd);
        return false;
    }
    void* map = mmap(nullptr, kStatsFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        error = "cannot map " + path + ": " + Reason(errno);
        unlink(path.c_str());
        close(fd);
        return false;
    }
    auto& header = *static_cast<SStatsHeader*>(map);
    StoreWord(header.version, kStatsLayoutVersion);
    StoreWord(header.headerSize, sizeof(SStatsHeader));
    StoreWord(header.blockSize, sizeof(SStatsBlock));
    StoreWord(header.blockCount, kBlockCount);
    StoreWord(header.counterCount, kCounterCount);
    StoreWord(header.bucketCount, kLatencyBuckets);
    StoreWord(header.pid, static_cast<uint64_t>(getpid()));
    StoreWord(header.startNs, WallNowNs());
    StoreWord(header.processStartTicks, ProcessStartTicks(getpid()));
    StoreWord(header.uid, geteuid());
    StoreWord(header.heartbeatNs, WallNowNs());
    __atomic_store_n(&header.magic, kStatsMagic, __ATOMIC_RELEASE);
    m_path = path;
    m_fd = fd;
    m_map = map;
    return true;
}

void CStatsFile::Close() {
    unlink(m_path.c_str());
    munmap(m_map, kStatsFileSize);
    close(m_fd);
    m_map = nullptr;
    m_fd = -1;
    m_path.clear();
}

SStatsBlock* CStatsFile::Acquire(const std::string& dir, std::string& error, std::string& note) {
    const std::lock_guard lock(m_mutex);
    if (m_map == nullptr) {
        if (!Open(dir, error)) {
            return nullptr;
        }
    } else if (m_path != StatsFileIn(dir, getpid())) {
        note = "the process's counters file is " + m_path + "; this receiver's block is there";
    }
    // A free slot first, so that a stopped receiver stays readable longest.
    std::size_t chosen = kBlockCount;
    for (std::size_t i = 0; i < kBlockCount && chosen == kBlockCount; ++i) {
        if (!m_taken[i] && LoadWord(BlockAt(m_map, i)->state) == kFree) {
            chosen = i;
        }
    }
    for (std::size_t i = 0; i < kBlockCount && chosen == kBlockCount; ++i) {
        if (!m_taken[i]) {
            chosen = i;
        }
    }
    if (chosen == kBlockCount) {
        error = m_path + " has no free block: " + std::to_string(kBlockCount) +
                " receivers already publish there";
        if (m_taken.none()) {
            Close();
        }
        return nullptr;
    }
    m_taken[chosen] = true;
    SStatsBlock* block = BlockAt(m_map, chosen);
    // Readers see the slot as free while it is cleared.
    __atomic_store_n(&block->state, uint64_t{kFree}, __ATOMIC_RELEASE);
    auto* words = reinterpret_cast<uint64_t*>(block);
    for (std::size_t w = 0; w < sizeof(SStatsBlock) / sizeof(uint64_t); ++w) {
        if (&words[w] != &block->state) {
            StoreWord(words[w], 0);
        }
    }
    StoreWord(block->generation, ++m_generation);
    return block;
}

void CStatsFile::Release(SStatsBlock* block, EReceiverState state) {
    const std::lock_guard lock(m_mutex);
    if (m_map == nullptr || block == nullptr) {
        return;
    }
    const auto index = static_cast<std::size_t>(block - BlockAt(m_map, 0));
    if (index >= kBlockCount || !m_taken[index]) {
        return;
    }
    __atomic_store_n(&block->state, uint64_t{state}, __ATOMIC_RELEASE);
    m_taken[index] = false;
    if (m_taken.none()) {
        Close();
    }
}

SStatsHeader* CStatsFile::Header() {
    const std::lock_guard lock(m_mutex);
    return static_cast<SStatsHeader*>(m_map);
}

std::string CStatsFile::Path() {
    const std::lock_guard lock(m_mutex);
    return m_path;
}

}  // namespace Rook_Stats
