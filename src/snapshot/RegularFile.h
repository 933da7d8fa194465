// Opening a file that another program or a deployment names, for reading,
// without trusting what kind of file it is: a FIFO or a device at the path
// must not hold the start-up in open() or read(), so only a regular file is
// read (a symbolic link to one counts as one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CRegularFile {
  public:
    enum EOpen { kOpened, kCannotOpen, kNotRegular };

    CRegularFile() = default;
    ~CRegularFile();
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    // Opens without blocking and examines the opened descriptor, so that what
    // is examined is what gets read. On kCannotOpen and kNotRegular Reason()
    // says why: the system's error text, or the kind of file found.
    EOpen Open(const std::string& path);
    const std::string& Reason() const { return m_reason; }
    // The size fstat gave.
    uint64_t Size() const { return m_size; }
    // Reads until `size` bytes are in or the file ends; the count read, or -1
    // (Reason() set) on a read error.
    long long Read(void* into, size_t size);

  private:
    int m_fd = -1;
    uint64_t m_size = 0;
    std::string m_reason;
};

// "a FIFO", "a directory", ... for a st_mode.
const char* FileKindName(unsigned int mode);
