// Any file bytes through the INI reader, and what start-up builds from a read
// file: the receiver's settings and the subscription filter's patterns.
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "config/IniReader.h"
#include "filter/CffexMdFilter.h"
#include "receiver/FeedInterfaceKeys.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "snapshot/SegmentDigest.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace {

constexpr char kBlanks[] = " \t\r\n";

bool IsBlank(char c) {
    return std::string_view(kBlanks).find(c) != std::string_view::npos;
}

bool Trimmed(const std::string& text) {
    return text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back()));
}

// atoi's reading, clamped to int32, by way of the C library.
int32_t ReferenceInt32(const std::string& value) {
    const long long wide = std::strtoll(value.c_str(), nullptr, 10);
    if (wide > INT32_MAX) {
        return INT32_MAX;
    }
    if (wide < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(wide);
}

struct SFuzzFile {
    SFuzzFile() : fd(memfd_create("rook-fuzz-ini", MFD_CLOEXEC)) {
        ROOK_FUZZ_CHECK(fd >= 0);
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Fill(const uint8_t* data, size_t size) const {
        ROOK_FUZZ_CHECK(ftruncate(fd, 0) == 0);
        ROOK_FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    }
    int fd;
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    static const SFuzzFile file;
    static CRookCffexMdApiImpl* const receiver = [] {
        const std::string dir = MakeScratchDir("rook-fuzz-ini");
        QuietLogger(dir);
        RemoveTree(dir);  // the log file is open already, and goes nowhere
        return new CRookCffexMdApiImpl();
    }();
    file.Fill(data, size);

    Rook_U50::CIniReader reader;
    ROOK_FUZZ_CHECK(reader.ReadConfig(file.path));
    for (const auto& [section, entries] : reader.Sections()) {
        ROOK_FUZZ_CHECK(section.find_first_of("#]\n") == std::string::npos);
        for (const auto& [key, value] : entries) {
            ROOK_FUZZ_CHECK(!key.empty() && Trimmed(key) && Trimmed(value));
            ROOK_FUZZ_CHECK(key.find_first_of("#=\n") == std::string::npos);
            ROOK_FUZZ_CHECK(value.find_first_of("#\n") == std::string::npos);
            if (section.find('\0') == std::string::npos && key.find('\0') == std::string::npos) {
                ROOK_FUZZ_CHECK(reader.ReadString(section, key, "-") == value);
                ROOK_FUZZ_CHECK(reader.ReadInt32(section, key, -1) == ReferenceInt32(value));
            }
        }
    }

    // The manager's configuration step, which also loads the filter.
    CCffexMdFilter& filter = CCffexMdFilter::GetInstance();
    filter.ResetForTest();
    Peer::U50ConfigInfo(*receiver) = U50CffexConfigInfo{};
    Peer::ConfigFileName(*receiver).UnSafeCopyFrom(file.path.c_str());
    if (Peer::_ReadConfig(*receiver) != 0) {
        // The refusals a readable file can earn: a trusted-digest entry that
        // could never match a code segment, and feed interface keys that leave
        // a line without an interface or name one of neither line.
        std::vector<std::string> digests;
        std::string bad_entry;
        const bool digestsRefused = !ParseDigestList(
            reader.ReadString("config", "code_segment_sha256", ""), digests, bad_entry);
        U50CffexConfigInfo lines;
        std::string linesRefused;
        ResolveFeedInterfaces({reader.ReadString("config", kKeyFeedInterface, ""),
                               reader.ReadString("config", kKeyFeedInterfaceA, ""),
                               reader.ReadString("config", kKeyFeedInterfaceB, "")},
                              lines, linesRefused);
        ROOK_FUZZ_CHECK(digestsRefused || !linesRefused.empty());
        return 0;
    }
    const U50CffexConfigInfo& info = Peer::U50ConfigInfo(*receiver);
    ROOK_FUZZ_CHECK(info.cache_size >= Rook_U50::CffexU50CacheMinSize &&
                    info.cache_size <= Rook_U50::CffexU50CacheMaxSize);

    static const char* const kIds[] = {"IF2403", "IO2403-C-3500", "",
                                       "T2406-ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
    for (int32_t channel = -1; channel <= U50ChannelInfo::CHANNEL_SIZE; ++channel) {
        for (const char* id : kIds) {
            filter.IsSubscribedContract(id, static_cast<uint32_t>(std::strlen(id)), channel);
        }
    }
    filter.ResetForTest();
    // Later inputs must not inherit this one's mask.
    Rook_U50::CCommonLog::GetInstance().SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(31));
    return 0;
}
