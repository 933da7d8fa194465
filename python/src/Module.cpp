// rook_cffex_md._native: the receive library's records in NumPy. replay()
// runs a capture through the library's own receive path on the simulated
// board; read_snapshot() reads a snapshot with the receiver's own parser.
// The package's __init__.py wraps both in plain Python objects.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildReplay.h"
#include "SnapshotReport.h"
#include "feed/BookConvert.h"
#include "rook/RookCffexMdStruct.h"
#include "snapshot/SnapshotFile.h"

namespace py = pybind11;

namespace {

// A type of its own, so that the module can register it as a Python exception separate from
// ReplayFailure.
class SnapshotFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One field of the NumPy dtype. The strings are literals, so the pointers stay valid for the life
// of the module.
struct RecordMember {
    const char* name;
    const char* format;  // NumPy's: little-endian integers and doubles, NUL-padded bytes
    size_t offset;
};

// Name and offset come from the same token and can't disagree. The format is written by hand and
// must match the member's type and size: "S31" at offset 13 ends at 44, where UpdateTime begins.
#define ROOK_MEMBER(name, format)                      \
    RecordMember {                                     \
#name, format, offsetof(RookCffexMdType, name) \
    }
// Every member of the packed record, in declaration order.
const RecordMember kRecordMembers[] = {
    ROOK_MEMBER(inst_no, "<i4"),           ROOK_MEMBER(trading_day, "S9"),
    ROOK_MEMBER(instrument_id, "S31"),     ROOK_MEMBER(UpdateTime, "<i8"),
    ROOK_MEMBER(update_msec, "<i4"),       ROOK_MEMBER(volume, "<i4"),
    ROOK_MEMBER(last_price, "<i8"),        ROOK_MEMBER(turn_over, "<f8"),
    ROOK_MEMBER(open_interest, "<i8"),     ROOK_MEMBER(bid1_volume, "<i4"),
    ROOK_MEMBER(ask1_volume, "<i4"),       ROOK_MEMBER(bid2_volume, "<i4"),
    ROOK_MEMBER(ask2_volume, "<i4"),       ROOK_MEMBER(bid3_volume, "<i4"),
    ROOK_MEMBER(ask3_volume, "<i4"),       ROOK_MEMBER(bid4_volume, "<i4"),
    ROOK_MEMBER(ask4_volume, "<i4"),       ROOK_MEMBER(bid5_volume, "<i4"),
    ROOK_MEMBER(ask5_volume, "<i4"),       ROOK_MEMBER(bid1_price, "<i8"),
    ROOK_MEMBER(ask1_price, "<i8"),        ROOK_MEMBER(bid2_price, "<i8"),
    ROOK_MEMBER(ask2_price, "<i8"),        ROOK_MEMBER(bid3_price, "<i8"),
    ROOK_MEMBER(ask3_price, "<i8"),        ROOK_MEMBER(bid4_price, "<i8"),
    ROOK_MEMBER(ask4_price, "<i8"),        ROOK_MEMBER(bid5_price, "<i8"),
    ROOK_MEMBER(ask5_price, "<i8"),        ROOK_MEMBER(high_price, "<i8"),
    ROOK_MEMBER(low_price, "<i8"),         ROOK_MEMBER(open_price, "<i8"),
    ROOK_MEMBER(close_price, "<i8"),       ROOK_MEMBER(upper_limit_price, "<i8"),
    ROOK_MEMBER(lower_limit_price, "<i8"), ROOK_MEMBER(settlement_price, "<i8"),
    ROOK_MEMBER(curr_delta, "<i8"),        ROOK_MEMBER(trust_flag, "<i8"),
};
#undef ROOK_MEMBER

// The record's layout as a NumPy dtype of itemsize 276 with the members at
// their offsets, so an array's bytes are the records' bytes.
py::dtype RecordDtype() {
    // NumPy's dictionary form of a dtype takes parallel lists, so entry i of each list describes
    // the same member.
    py::list names;
    py::list formats;
    py::list offsets;
    for (const RecordMember& m : kRecordMembers) {
        names.append(m.name);
        formats.append(m.format);
        // Explicit offsets are needed because the record is packed: last_price, an 8-byte integer,
        // sits at 60, which natural alignment would not allow.
        offsets.append(m.offset);
    }
    py::dict layout;
    layout["names"] = names;
    layout["formats"] = formats;
    layout["offsets"] = offsets;
    // The last member starts at 268 and takes 8 bytes, which gives 276. The item size must equal
    // the struct's size, or every array element after the first would be read from the wrong
    // place.
    layout["itemsize"] = sizeof(RookCffexMdType);
    return py::dtype::from_args(layout);
}

// Returns a one-dimensional array with memory of its own, so the vector may go away afterwards.
// The single memcpy works because the dtype matches the struct byte for byte. An empty vector
// gives an array of length 0 and skips the copy, since its data pointer may be null.
py::array Records(const std::vector<RookCffexMdType>& records) {
    py::array out(RecordDtype(),
                  std::vector<py::ssize_t>{static_cast<py::ssize_t>(records.size())});
    if (!records.empty()) {
        std::memcpy(out.mutable_data(), records.data(), records.size() * sizeof(RookCffexMdType));
    }
    return out;
}

// Copies in the same way as Records and keeps the order, so element i is the latency of record i
// of the same channel.
py::array_t<uint64_t> Latencies(const std::vector<uint64_t>& values) {
    py::array_t<uint64_t> out(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) {
        std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(uint64_t));
    }
    return out;
}

// Goes through JSON text so that Python's own parser builds the dicts, lists and numbers. It calls
// into Python, so the caller must hold the GIL.
py::object FromJson(const nlohmann::json& value) {
    return py::module_::import("json").attr("loads")(value.dump());
}

py::dict Replay(const std::string& pcap, const std::vector<std::string>& configs,
                const std::string& snapshot, bool force) {
    rook::python::ReplayResult result;
    {
        // Other Python threads can run while this one waits for the child process. No Python
        // object may be touched inside this block; the arguments are already C++ values, and
        // result is declared outside so it survives the block. If the replay throws, the GIL is
        // taken back during unwinding, before the exception is translated.
        py::gil_scoped_release unlocked;
        // The braces fill ReplayRequest by position, so the values must follow the order of its
        // members.
        result = rook::python::Replay({pcap, configs, snapshot, force});
    }
    py::dict records;
    py::dict latency;
    for (const rook::python::ChannelRecords& c : result.channels) {
        // Keyed by channel number, not by position in the start order. The latencies below use the
        // same key, so both can be looked up together.
        records[py::int_(c.channel)] = Records(c.records);
        latency[py::int_(c.channel)] = Latencies(c.latency_ns);
    }
    py::dict out;
    out["records"] = records;
    out["latency_ns"] = latency;
    out["summary"] = FromJson(result.summary);
    return out;
}

py::dict ReadSnapshot(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadSnapshotFile(path, bytes, error)) throw SnapshotFailure(error);
    SSnapshotContent content;
    std::string warning;
    // A warning can come with a successful parse. It is passed on in the result, while an error
    // ends the call.
    if (!ParseSnapshot(bytes.data(), bytes.size(), content, error, &warning)) {
        throw SnapshotFailure(path + ": " + error);
    }
    // One record per instrument, as a receiver hands over its start-of-day book.
    std::vector<RookCffexMdType> books;
    std::set<int32_t> shown;
    for (const int32_t key : content.book_keys) {
        // A key may occur more than once in book_keys. Only its first occurrence gives a record,
        // so keys 5, 7, 5 give records for 5 and 7, in that order.
        if (!shown.insert(key).second) continue;
        // Value-initialised, so any byte the fill leaves alone is zero when the record is copied
        // into the array.
        RookCffexMdType record{};
        FillUserRecord(record, content.books.at(key), false);
        books.push_back(record);
    }
    py::dict out;
    out["records"] = Records(books);
    out["report"] = FromJson(rook::snapshot_tool::DescribeSnapshot(content));
    out["warning"] = warning;
    return out;
}

}  // namespace

// The name here must match the name of the built extension file, or Python can't import it.
PYBIND11_MODULE(_native, m) {
    m.doc() = "The receive library's records as NumPy arrays";
    // Both exceptions derive from RuntimeError, so Python code can catch either one by its own
    // name or both through the base class.
    py::register_exception<rook::python::ReplayFailure>(m, "ReplayError", PyExc_RuntimeError);
    py::register_exception<SnapshotFailure>(m, "SnapshotError", PyExc_RuntimeError);
    // The same layout as the returned arrays have, so callers can build or check compatible arrays
    // without running a replay.
    m.attr("record_dtype") = RecordDtype();
    // force matters only when a snapshot is given, because it is used only when installing one.
    m.def("replay", &Replay, py::arg("pcap"), py::arg("configs"), py::arg("snapshot") = "",
          py::arg("force") = false);
    m.def("read_snapshot", &ReadSnapshot, py::arg("path"));
}
