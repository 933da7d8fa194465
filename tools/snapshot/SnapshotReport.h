// What a snapshot file holds, as one JSON document that both the text and the
// JSON output are printed from. The code segment appears only as its length
// and digest: its bytes are the exchange's and are never shown.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/SnapshotFile.h"

namespace rook::snapshot_tool {

// Books in file order (a key given twice appears once, with the entry that the
// loader keeps), price encodings by key. Absent prices are null.
nlohmann::json DescribeSnapshot(const SSnapshotContent& content);

// The problems that stop a receiver from loading or using this content,
// besides the file's framing, which ParseSnapshot already checked: an address
// of feed line A or B that does not parse (the receiver does not start), an
// address entry in a form other than the exact one frames are matched by (no
// frame of it is ever taken), a code segment length outside 1 to 400 (the
// segment can never run). Empty when there are none.
std::vector<std::string> LoadProblems(const SSnapshotContent& content);

std::string SnapshotText(const nlohmann::json& report);

}  // namespace rook::snapshot_tool
