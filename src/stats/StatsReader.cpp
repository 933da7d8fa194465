#include "stats/StatsReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stats/ProcessIdentity.h"

namespace Rook_Stats {

namespace {

// Unmaps and closes on every way out.
class CMappedFile {
  public:
    ~CMappedFile() {
        if (map != MAP_FAILED) munmap(map, size);
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    void* map = MAP_FAILED;
    std::size_t size = 0;
};

std::string InterfaceText(const SStatsBlock& block) {
    uint64_t words[kInterfaceWords];
    for (std::size_t i = 0; i < kInterfaceWords; ++i) {
        words[i] = LoadWord(block.interfaceName[i]);
    }
    const char* bytes = reinterpret_cast<const char*>(words);
    return std::string(bytes, strnlen(bytes, sizeof words));
}

// One block, or false when the slot is free or was taken again while read.
bool SampleBlock(const SStatsBlock& block, std::size_t counters, std::size_t buckets,
                 SReceiverSample& out) {
    const uint64_t generation = __atomic_load_n(&block.generation, __ATOMIC_ACQUIRE);
    const uint64_t state = __atomic_load_n(&block.state, __ATOMIC_ACQUIRE);
    if (state == kFree || state > kFailed) {
        return false;
    }
    out.generation = generation;
    out.state = static_cast<EReceiverState>(state);
    out.channel = static_cast<uint32_t>(LoadWord(block.channel));
    out.bus = static_cast<uint32_t>(LoadWord(block.bus));
    out.workMode = static_cast<int32_t>(LoadWord(block.workMode));
    out.keyType = static_cast<uint32_t>(LoadWord(block.keyType));
    out.interfaceName = InterfaceText(block);
    out.counters.resize(counters);
    for (std::size_t c = 0; c < counters; ++c) {
        out.counters[c] = LoadWord(block.counters[c]);
    }
    out.lastSeqno = LoadWord(block.lastSeqno);
    out.lastSeqnoNs = LoadWord(block.lastSeqnoNs);
    out.publishedNs = LoadWord(block.publishedNs);
    out.untrusted = LoadWord(block.untrusted);
    out.lastTrusted = LoadWord(block.lastTrusted) == 1;
    out.records = LoadWord(block.records);
    out.latencySamples = LoadWord(block.latencyCount);
    out.latencySumNs = LoadWord(block.latencySumNs);
    out.latencyBuckets.resize(buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        out.latencyBuckets[b] = LoadWord(block.latencyBuckets[b]);
    }
    return __atomic_load_n(&block.generation, __ATOMIC_ACQUIRE) == generation;
}

}  // namespace

bool ReadStatsFile(const std::string& path, SProcessSample& sample, std::string& error) {
    CMappedFile file;
    file.fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) {
        error =
            path + ": " + (errno == ELOOP ? "a symbolic link, not followed" : std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) < sizeof(SStatsHeader)) {
        error = path + ": " + std::to_string(st.st_size) +
                " bytes, shorter than a counters file's header";
        return false;
    }
    file.size = static_cast<std::size_t>(st.st_size);
    file.map = mmap(nullptr, file.size, PROT_READ, MAP_SHARED, file.fd, 0);
    if (file.map == MAP_FAILED) {
        error = path + ": cannot map: " + std::strerror(errno);
        return false;
    }
    const auto& header = *static_cast<const SStatsHeader*>(file.map);
    if (__atomic_load_n(&header.magic, __ATOMIC_ACQUIRE) != kStatsMagic) {
        error = path + ": not a counters file (or not written yet)";
        return false;
    }
    if (LoadWord(header.version) != kStatsLayoutVersion) {
        error = path + ": layout version " + std::to_string(LoadWord(header.version)) +
                ", this reader knows " + std::to_string(kStatsLayoutVersion);
        return false;
    }
    const uint64_t headerSize = LoadWord(header.headerSize);
    const uint64_t blockSize = LoadWord(header.blockSize);
    const uint64_t blockCount = LoadWord(header.blockCount);
    const uint64_t counterCount = LoadWord(header.counterCount);
    const uint64_t bucketCount = LoadWord(header.bucketCount);
    if (headerSize != sizeof(SStatsHeader) || blockSize != sizeof(SStatsBlock) ||
        counterCount > kCounterCapacity || bucketCount > kLatencyBuckets ||
        blockCount > (file.size - headerSize) / blockSize) {
        error = path + ": its header states a layout that does not fit its " +
                std::to_string(file.size) + " bytes";
        return false;
    }
    sample = SProcessSample{};
    sample.path = path;
    sample.pid = LoadWord(header.pid);
    sample.uid = LoadWord(header.uid);
    sample.startNs = LoadWord(header.startNs);
    sample.heartbeatNs = LoadWord(header.heartbeatNs);
    sample.sampledNs = WallNowNs();
    sample.alive = ProcessAlive(static_cast<pid_t>(sample.pid), LoadWord(header.processStartTicks));
    const auto* blocks =
        reinterpret_cast<const SStatsBlock*>(static_cast<const char*>(file.map) + headerSize);
    for (std::size_t i = 0; i < blockCount; ++i) {
        SReceiverSample receiver;
        receiver.slot = i;
        if (SampleBlock(blocks[i], counterCount, bucketCount, receiver)) {
            sample.receivers.push_back(std::move(receiver));
        }
    }
    return true;
}

uint64_t LatencyPercentileNs(const SReceiverSample& receiver, double percent) {
    uint64_t total = 0;
    for (const uint64_t n : receiver.latencyBuckets) total += n;
    if (total == 0) return 0;
    const double wanted = static_cast<double>(total) * percent / 100.0;
    uint64_t seen = 0;
    for (std::size_t b = 0; b < receiver.latencyBuckets.size(); ++b) {
        seen += receiver.latencyBuckets[b];
        if (static_cast<double>(seen) >= wanted) return LatencyBucketBound(b);
    }
    return LatencyBucketBound(receiver.latencyBuckets.size() - 1);
}

const char* StateName(EReceiverState state) {
    switch (state) {
        case kStarting:
            return "starting";
        case kReceiving:
            return "receiving";
        case kStopped:
            return "stopped";
        case kFailed:
            return "failed";
        default:
            return "free";
    }
}

}  // namespace Rook_Stats
