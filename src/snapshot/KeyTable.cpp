/*
 * Loads a fixed-size binary table into memory, all or nothing. CRegularFile opens the path and
 * refuses other kinds of file. The size is then tested twice, first as fstat gave it and then as
 * the count of bytes read. The rows are filled in a local table, which is copied to the caller
 * only once both tests pass.
 */
#include "snapshot/KeyTable.h"

#include "snapshot/RegularFile.h"

namespace {

std::string KeyTableError(const std::string& path, const std::string& what) {
    return "key table " + path + ": " + what;
}

}  // namespace

bool LoadKeyTable(const std::string& path, SKeyTable& out, std::string& error) {
    if (path.empty()) {
        out = SKeyTable{};
        return true;
    }
    CRegularFile file;
    const std::string expected =
        "expected a regular file of " + std::to_string(kKeyTableFileSize) + " bytes, found ";
    switch (file.Open(path)) {
        case CRegularFile::kCannotOpen:
            error = KeyTableError(path, "cannot open: " + file.Reason());
            return false;
        case CRegularFile::kNotRegular:
            error = KeyTableError(path, expected + file.Reason());
            return false;
        case CRegularFile::kOpened:
            break;
    }
    if (file.Size() != kKeyTableFileSize) {
        error = KeyTableError(path, expected + std::to_string(file.Size()) + " bytes");
        return false;
    }

    SKeyTable table;
    static_assert(sizeof(table.rows) == kKeyTableFileSize, "rows are stored back to back");
    // One read starting at row 0 fills all rows, which works only while they lie without gaps.
    const long long got = file.Read(table.rows[0].data(), kKeyTableFileSize);
    if (got < 0) {
        error = KeyTableError(path, "cannot read: " + file.Reason());
        return false;
    }
    // A file cut short after fstat ends up here, so zero-filled rows never pass as loaded ones.
    if (static_cast<size_t>(got) != kKeyTableFileSize) {
        error = KeyTableError(path, "ended after " + std::to_string(got) + " of " +
                                        std::to_string(kKeyTableFileSize) + " bytes");
        return false;
    }
    table.loaded = true;
    out = table;
    return true;
}
