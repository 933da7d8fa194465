// rook-snapshot: shows what a start-of-day snapshot file holds and checks it
// with the receiver's own loading rules.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "SnapshotReport.h"
#include "snapshot/SnapshotFile.h"

namespace {

constexpr int kDone = 0;
// Means the content was read but does not parse or, with --check, has problems. A file that cannot
// be read counts as a bad argument.
constexpr int kNotLoadable = 1;
constexpr int kBadArguments = rook::tools::kBadArguments;

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Shows what a snapshot file holds: counts, trading day, last sequence number, "
        "feed lines, the code segment's length and SHA-256 (never its bytes), price "
        "encodings and books."};
    std::string path;
    bool json = false;
    bool check = false;
    CLI::Option* file = app.add_option("FILE", path, "snapshot file");
    app.add_flag("--json", json, "print the report as JSON");
    app.add_flag("--check", check,
                 "also check the file as a receiver loads it; exit 1 with the reason if it "
                 "would not load");
    rook::tools::AddVersionFlag(app, "rook-snapshot");
    if (const int code = rook::tools::ParseCommandLine(app, argc, argv, {file}); code >= 0) {
        return code;
    }

    std::vector<uint8_t> bytes;
    std::string error;
    // The loader reads a directory as a file it cannot read; say what it is.
    if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
        // Uses the system's own words for EISDIR. When the directory test itself fails, it yields
        // false and the loader below reports the path.
        std::fprintf(stderr, "rook-snapshot: cannot read %s: %s\n", path.c_str(),
                     std::strerror(EISDIR));
        return kBadArguments;
    }
    // The loader's text names the file.
    if (!ReadSnapshotFile(path, bytes, error)) {
        std::fprintf(stderr, "rook-snapshot: %s\n", error.c_str());
        return kBadArguments;
    }
    SSnapshotContent content;
    std::string warning;
    // Content that does not parse ends here with or without --check, before anything is written to
    // standard output.
    if (!ParseSnapshot(bytes.data(), bytes.size(), content, error, &warning)) {
        std::fprintf(stderr, "rook-snapshot: %s: %s\n", path.c_str(), error.c_str());
        return kNotLoadable;
    }

    nlohmann::json report = rook::snapshot_tool::DescribeSnapshot(content);
    report["file"] = path;
    report["size"] = bytes.size();
    std::vector<std::string> warnings = SnapshotFileFindings(path);
    if (!warning.empty()) warnings.push_back(warning);
    // Worked out on each run but reported only with --check; without it, a file with problems
    // still prints its report and exits 0.
    const std::vector<std::string> problems = rook::snapshot_tool::LoadProblems(content);
    report["warnings"] = warnings;
    if (check) report["problems"] = problems;

    if (json) {
        // Strings from the file may not be valid UTF-8, on which dump throws by default; the
        // replace handler puts U+FFFD in place of the bad bytes.
        std::cout << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << "file             " << path << " (" << bytes.size() << " bytes)\n"
                  << rook::snapshot_tool::SnapshotText(report);
    }
    // Warnings go to standard error, so standard output stays one valid JSON document with --json.
    // They do not change the exit code.
    for (const std::string& w : warnings)
        std::fprintf(stderr, "rook-snapshot: warning: %s\n", w.c_str());
    if (!check) return kDone;
    // Prints the whole list before the exit code is chosen, so one run shows every problem found.
    for (const std::string& p : problems) {
        std::fprintf(stderr, "rook-snapshot: %s: %s\n", path.c_str(), p.c_str());
    }
    if (!problems.empty()) return kNotLoadable;
    std::fprintf(stderr, "rook-snapshot: %s loads\n", path.c_str());
    return kDone;
}
