// rook-send: plays a capture of Ethernet frames onto a network interface, at
// full speed or at the capture's own pace.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FrameSender.h"
#include "Pacing.h"
#include "feedlib/Pcap.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
// An unusable capture ends with the same code as a bad command line; kFailed is for an interface
// that cannot be opened or a frame that cannot be sent.
constexpr int kBadInput = rook::tools::kBadArguments;
constexpr double kNanosPerSecond = 1e9;
// The lower bound lies above zero, so zero and negative speeds fall outside the range given to
// --speed.
constexpr double kMinSpeed = 0.001;
constexpr double kMaxSpeed = 1e6;

// Hands the code back so that main can report and leave in one return statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "rook-send: %s\n", message.c_str());
    return code;
}

// A first of 0 is also a valid index, so it means something only when count is not zero.
struct CutFrames {
    size_t count = 0;
    size_t first = 0;  // index of the first, when there is one
};

CutFrames FindCutFrames(const std::vector<rook::feed::PcapPacket>& frames) {
    CutFrames cut;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].Cut()) continue;
        // The old count is compared, so only the first cut frame sets first: cuts at indexes 4 and
        // 9 give count 2 and first 4.
        if (cut.count++ == 0) cut.first = i;
    }
    return cut;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Plays a capture's frames onto a network interface."};
    std::string pcap;
    std::string interfaceName;
    std::string pace = "max";
    double speed = 1.0;
    bool send_cut = false;
    CLI::Option* capture =
        app.add_option("pcap", pcap, "capture of Ethernet frames")->check(CLI::ExistingFile);
    CLI::Option* iface = app.add_option("--interface", interfaceName,
                                        "interface to write the frames on; the frames carry "
                                        "their own addresses, which rook-send does not check");
    app.add_option("--pace", pace, "max: back to back; recorded: the capture's timing")
        ->check(CLI::IsMember({"max", "recorded"}));
    rook::tools::AddNumberOption(
        app, "--speed", speed, kMinSpeed, kMaxSpeed,
        "with --pace recorded: how much faster than recorded (0.001 to 1e6)");
    app.add_flag("--send-cut", send_cut,
                 "send frames that the capture's snap length cut short, as captured (otherwise "
                 "such a capture is refused)");
    rook::tools::AddVersionFlag(app, "rook-send");
    // Zero or more ends the program with that exit code; a negative result means carry on.
    if (const int code = rook::tools::ParseCommandLine(app, argc, argv, {capture, iface});
        code >= 0) {
        return code;
    }

    int link_type = 0;
    std::string error;
    uint32_t snap_length = 0;
    const auto frames = rook::feed::ReadPcapFile(pcap, &link_type, &error, &snap_length);
    if (!frames) return Fail(kBadInput, error);
    // FrameSender takes the first six bytes of a frame as its destination address, which holds
    // only for frames that start with an Ethernet header.
    if (link_type != rook::feed::kLinkTypeEthernet) {
        return Fail(kBadInput,
                    pcap + ": link type " + std::to_string(link_type) + " is not Ethernet");
    }
    // The whole capture is checked before the interface is opened, so a refused one puts no frame
    // on the wire.
    const CutFrames cut = FindCutFrames(*frames);
    if (cut.count != 0) {
        // One text serves both the refusal and the warning. Frames are numbered from 1 here, so
        // index 4 reads as frame 5.
        const std::string what =
            pcap + ": " + std::to_string(cut.count) + " of " + std::to_string(frames->size()) +
            " frames are cut short by the capture's snap length of " + std::to_string(snap_length) +
            " bytes (the first, frame " + std::to_string(cut.first + 1) + ", holds " +
            std::to_string((*frames)[cut.first].data.size()) + " of its " +
            std::to_string((*frames)[cut.first].orig_len) + " bytes)";
        if (!send_cut) {
            return Fail(kBadInput, what +
                                       "; sent, they would be shorter than on the wire "
                                       "(--send-cut sends them as captured)");
        }
        std::fprintf(stderr, "rook-send: warning: %s; sending them as captured\n", what.c_str());
    }
    // Open also tries to pin the calling thread to its current CPU, so the loop below has to run
    // on this same thread to keep the frames in order.
    rook::send::FrameSender sender;
    if (auto e = sender.Open(interfaceName); !e.empty()) return Fail(kFailed, e);

    using rook::replay::Pace;
    rook::replay::Pacer pacer(pace == "recorded" ? Pace::kRecorded : Pace::kMax, speed);
    // Taken after the capture is read and the interface opened, so the time printed covers pacing
    // and sending alone.
    const uint64_t start = rook::replay::SteadyNanos();
    uint64_t bytes = 0;
    for (size_t i = 0; i < frames->size(); ++i) {
        const auto& frame = (*frames)[i];
        pacer.WaitFor(frame.time.Micros());
        // The first failure ends the run without the summary; the frames before it have already
        // been sent.
        if (auto e = sender.Send(frame.data.data(), frame.data.size()); !e.empty()) {
            return Fail(kFailed, "frame " + std::to_string(i + 1) + ": " + e);
        }
        // Adds the bytes held in the capture, not the original length: a 1500-byte frame cut to 96
        // adds 96.
        bytes += frame.data.size();
    }
    const double seconds = double(rook::replay::SteadyNanos() - start) / kNanosPerSecond;
    std::printf("sent %zu frames (%llu bytes, %zu cut short) on %s in %.3f s\n", frames->size(),
                static_cast<unsigned long long>(bytes), cut.count, interfaceName.c_str(), seconds);
    return kDone;
}
