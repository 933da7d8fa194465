// Writes whole Ethernet frames onto a network interface with an AF_PACKET
// socket, as they are: the frames say where they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rook::send {

class FrameSender {
  public:
    FrameSender() = default;
    ~FrameSender();
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

    // Empty on success, else why the interface cannot be written.
    std::string Open(const std::string& interfaceName);
    // Empty on success; waits while the interface's queue is full.
    std::string Send(const uint8_t* frame, std::size_t size);

  private:
    int fd_ = -1;
    int ifindex_ = 0;
};

}  // namespace rook::send
