/*
 * Exercises the file access around snapshots on real files, links and a FIFO in a scratch
 * directory. The first test reads files at and beyond the size limit and paths that are no regular
 * file, and expects a failure to name the path and keep the caller's buffer. The second sets
 * modes, links and user ids and expects one finding for each oddity, in a fixed order.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "snapshot/FifoAtPath.h"
#include "snapshot/SnapshotFile.h"
#include "support/ScratchDir.h"

namespace {

using Rook_U50::test::CScratchDir;

TEST(ReadSnapshotFile, ReadsTheWholeFileOrSaysWhyNot) {
    CScratchDir dir;
    // Zeros, CR LF and 0x1A are bytes that string handling or a text mode would cut or change.
    const std::vector<uint8_t> content = {0, 1, 2, 0xFF, 0x0D, 0x0A, 0x1A, 0};
    const std::string good = dir.WriteBytes("good.bin", content);
    const std::string empty = dir.WriteBytes("empty.bin", {});
    const std::string missing = dir.File("missing.bin");
    const std::string atLimit = dir.File("limit.bin");
    const std::string overLimit = dir.File("over.bin");
    // resize_file extends the file with zeros, so the test need not build the large content
    // itself.
    std::filesystem::resize_file(dir.WriteBytes("limit.bin", {}), kSnapshotMaxFileSize);
    std::filesystem::resize_file(dir.WriteBytes("over.bin", {}), kSnapshotMaxFileSize + 1);
    // The alarm counts from here, and the object must live until WaitedForWriter() is asked after
    // the loop.
    const Rook_U50::test::CFifoAtPath fifo(dir.File("fifo.bin"));
    ASSERT_TRUE(fifo.Made());

    struct Case {
        std::string path;
        bool ok;
        size_t size;
        const char* error_part;
    };
    const Case cases[] = {
        {good, true, content.size(), ""},
        {empty, true, 0, ""},
        {atLimit, true, kSnapshotMaxFileSize, ""},
        {missing, false, 0, "cannot open"},
        {overLimit, false, 0, "larger than"},
        {dir.File(""), false, 0, "it is a directory, not a regular file"},
        {dir.File("fifo.bin"), false, 0, "it is a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The leftover 9 must vanish on success, so the empty file gives size 0 and not 1, and
        // must stay on failure.
        std::vector<uint8_t> bytes = {9};
        std::string error;
        ASSERT_EQ(ReadSnapshotFile(c.path, bytes, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(bytes.size(), c.size);
        } else {
            EXPECT_EQ(bytes, std::vector<uint8_t>{9});
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
        }
    }
    EXPECT_FALSE(fifo.WaitedForWriter());
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReadSnapshotFile(good, bytes, error));
    EXPECT_EQ(bytes, content);
}

TEST(SnapshotFileFindings, ReportLinksAndLooseWritePermissions) {
    CScratchDir dir;
    struct Case {
        const char* name;
        mode_t mode;
        bool via_link;
        std::vector<std::string> parts;  // one per expected finding, in order
    };
    const Case cases[] = {
        {"owner-only", 0644, false, {}},
        {"read-only", 0444, false, {}},
        {"group", 0664, false, {"writable by its group"}},
        {"others", 0646, false, {"writable by others"}},
        {"both", 0666, false, {"writable by its group", "writable by others"}},
        {"linked", 0644, true, {"symbolic link"}},
        {"linked-loose", 0602, true, {"symbolic link", "writable by others"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.WriteBytes(c.name, {1, 2, 3});
        // Unlike a mode given at creation, chmod is not reduced by the umask, so the write bits
        // are exactly the row's.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.via_link) {
            const std::string link = dir.File(std::string(c.name) + ".link");
            ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
            // From here on the link is the path under test. Permissions must still come from its
            // target: on Linux a link's own mode reads 0777, which would add two findings to the
            // "linked" row.
            path = link;
        }
        const std::vector<std::string> findings = SnapshotFileFindings(path);
        // Must hold before the loop, which uses one index for both vectors.
        ASSERT_EQ(findings.size(), c.parts.size());
        for (size_t i = 0; i < findings.size(); ++i) {
            EXPECT_NE(findings[i].find(c.parts[i]), std::string::npos) << findings[i];
            EXPECT_NE(findings[i].find(path), std::string::npos) << findings[i];
        }
    }
    EXPECT_TRUE(SnapshotFileFindings(dir.File("missing")).empty());

    const std::string mine = dir.WriteBytes("mine.bin", {1});
    ASSERT_EQ(::chmod(mine.c_str(), 0644), 0);
    EXPECT_TRUE(SnapshotFileFindings(mine, ::geteuid()).empty());
    // Passing another user id produces an owner mismatch without chown, which would need
    // privileges.
    const std::vector<std::string> findings = SnapshotFileFindings(mine, ::geteuid() + 1);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find(mine + " is owned by user " + std::to_string(::geteuid()) +
                               ", not by this process's user " + std::to_string(::geteuid() + 1)),
              std::string::npos)
        << findings[0];
}

}  // namespace
