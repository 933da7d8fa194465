// Where rook-replay writes the records: standard output, a regular file (or a
// new one) written under a temporary name and renamed into place once
// complete, or anything else - a device, a FIFO, a symbolic link - opened and
// written in place, since a rename would replace it with a regular file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "OutputFiles.h"

namespace rook::replay {

class RecordsOutput {
  public:
    RecordsOutput() = default;
    ~RecordsOutput();
    RecordsOutput(const RecordsOutput&) = delete;
    RecordsOutput& operator=(const RecordsOutput&) = delete;

    // Opens `target` ("-" or the file that is standard output: standard
    // output, with the library's console output moved to standard error so
    // that it cannot mix in) and writes the CSV header. Empty on success, also
    // for no target; else what cannot be written.
    std::string Open(const std::string& target);

    // Null without a target.
    FILE* Stream() const { return out_; }

    // Closes the output. With `complete` and every line written, a staged
    // file is renamed into place; otherwise none is, and the temporary file
    // is removed. Empty on success, else "cannot write NAME: reason".
    std::string Finish(bool complete);

  private:
    FILE* out_ = nullptr;
    std::string name_;
    std::unique_ptr<tools::StagedFile> staged_;
};

}  // namespace rook::replay
