// Days played onto the private namespace's loopback interface and received
// live by rook-listen.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rook::live {

std::string ListenTool();
std::string SendTool();
// Empty when tcpreplay was not found at configure time.
std::string TcpreplayTool();

// Both feed lines on loopback addresses, so the frames never name another
// host.
extern const std::vector<std::string> kLoopbackLines;

// Generates a day into `dir` with the loopback lines and `args`; the
// manager's file (the first returned) gets `interfaceLines` in its section
// config (by default lo as the feed interface of both lines).
std::vector<std::string> GenerateLiveDay(const std::filesystem::path& dir,
                                         const std::vector<std::string>& args,
                                         const std::string& interfaceLines = "feed_interface=lo\n");

enum class Sender { kRookSend, kTcpreplay };

struct LiveRun {
    int listen_exit = -1;
    std::string listen_err;  // its summary and the library's console lines
    std::string records;     // the CSV it wrote
    int send_exit = -1;
    std::string send_err;
};

// Starts rook-listen on the configurations (behind `prefix`, a command such
// as a privilege drop), plays the day's capture onto lo at its recorded pace
// sped up by `speed` once it listens, lets the receivers drain, then stops it
// with SIGINT.
LiveRun PlayAndListen(const std::filesystem::path& dir, const std::vector<std::string>& configs,
                      const std::vector<std::string>& listenArgs, Sender sender,
                      const std::vector<std::string>& prefix = {});

// The kernel's drop count of the summary's interface line; -1 when absent.
long long KernelDrops(const std::string& summary);

// Every channel's records equal the expected ones, in order.
void ExpectSameRecordsByChannel(const std::string& expected, const std::string& actual);

}  // namespace rook::live
