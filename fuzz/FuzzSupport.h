// What the fuzz targets share: reading an input as a few setting bytes and a
// run of length-prefixed pieces, copying a piece into a buffer of exactly its
// size (so that the address sanitizer reports any read past it), a check that
// ends the run as a finding, and a logger that formats every line but writes
// them nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The entry point every target defines (libFuzzer's, or the replay program's).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace rook::fuzz {

// Reports the broken property and aborts: a finding for libFuzzer and a
// failure for the replay.
[[noreturn]] void Fail(const char* what, const char* file, int line);

#define ROOK_FUZZ_CHECK(condition)                              \
    do {                                                        \
        if (!(condition)) {                                     \
            ::rook::fuzz::Fail(#condition, __FILE__, __LINE__); \
        }                                                       \
    } while (false)

// Pieces are framed by a little-endian 16-bit length.
inline constexpr size_t kPieceLengthBytes = 2;

class CFuzzInput {
  public:
    CFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next byte, 0 once the input is used up.
    uint8_t Byte();
    // The next four bytes as a little-endian number (missing bytes count as 0).
    uint32_t Word();
    // The next piece: its stated length, cut to what remains. False when
    // nothing remains.
    bool NextPiece(const uint8_t*& piece, size_t& size);

    const uint8_t* Rest() const { return m_data + m_pos; }
    size_t RestSize() const { return m_size - m_pos; }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The bytes on the heap, exactly as many as given.
class CExactCopy {
  public:
    CExactCopy(const uint8_t* data, size_t size);
    uint8_t* Data() { return m_bytes.get(); }
    size_t Size() const { return m_size; }

  private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size;
};

// Puts right the IPv4 header and UDP checksums of a frame, where the frame
// holds them (any bytes may be given; nothing outside them is touched).
void RefreshFrameChecksums(uint8_t* frame, size_t size);

// Appends one piece in the framing NextPiece reads; for the seed generator.
void AppendPiece(std::vector<uint8_t>& out, const std::vector<uint8_t>& piece);
void AppendWord(std::vector<uint8_t>& out, uint32_t value);

// Points the process-wide logger at `directory`, lets every level through,
// and sends both its outputs to /dev/null once its file is open: lines are
// still composed in full (a read past a text shows), but a long run fills no
// disk. Call once, before anything else logs.
void QuietLogger(const std::string& directory);

// A fresh directory under the system's temporary directory.
std::string MakeScratchDir(const char* prefix);
void RemoveTree(const std::string& path);

}  // namespace rook::fuzz
