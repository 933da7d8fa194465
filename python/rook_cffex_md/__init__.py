"""The receive library's records in Python.

    import rook_cffex_md as rook
    day = rook.replay("feed.pcap", ["ch0.ini", "ch1.ini"], snapshot="snapshot.bin")
    day.records[0]          # channel 0's records: a NumPy array of RECORD_DTYPE
    day.summary["feed"]     # the replay summary's counters
    day.dataframe(0)        # the same records as a pandas DataFrame

replay() runs the capture through librook_cffex_md.so on the simulated board,
as `rook-replay` does without --threads: the records are the library's own,
byte for byte, in delivery order. Failures raise ReplayError or SnapshotError
with the reason the tools and the library give.
"""

import os

from ._native import ReplayError, SnapshotError, record_dtype as RECORD_DTYPE
from . import _native

__all__ = ["replay", "read_snapshot", "Replay", "Snapshot", "RECORD_DTYPE", "ReplayError",
           "SnapshotError"]

# The texts of the record, NUL-padded bytes in the array.
TEXT_FIELDS = ("trading_day", "instrument_id")


def _dataframe(records):
    import pandas  # only where it is installed

    frame = pandas.DataFrame(records)
    for name in TEXT_FIELDS:
        frame[name] = frame[name].str.decode("ascii", errors="replace")
    return frame


class Replay:
    """What a replay delivered.

    records:    {channel: array of RECORD_DTYPE}, each in delivery order
    latency_ns: {channel: uint64 array}, each record's time from its frame's
                hand-over to the board to the callback
    console:    what the library printed on its console while it ran
    summary:    the counters of rook-replay's summary: "feed" (frames,
                datagrams, repeats, gaps, missing, late, ...), "channels"
                (records, trusted, work_mode, key_type, dropped, pending, in
                start order) and "latency_ns" (count, p50 ... max)
    """

    def __init__(self, native):
        self.records = native["records"]
        self.latency_ns = native["latency_ns"]
        summary = dict(native["summary"])
        self.console = summary.pop("console")
        channels = summary.pop("channels")
        latency = summary.pop("latency_ns")
        self.summary = {"feed": summary, "channels": channels, "latency_ns": latency}

    def dataframe(self, channel):
        """The channel's records as a pandas DataFrame (texts decoded)."""
        return _dataframe(self.records[channel])


class Snapshot:
    """A snapshot file as the receiver reads it.

    records: one RECORD_DTYPE record per instrument's book, as the library
             converts a book for the application (trust_flag 0)
    report:  what `rook-snapshot --json` prints for the file
    """

    def __init__(self, native):
        self.records = native["records"]
        self.report = native["report"]
        self.warning = native["warning"]

    def dataframe(self):
        return _dataframe(self.records)


def replay(pcap, configs, snapshot=None, force=False):
    """Replays `pcap` through receivers started from `configs` (paths, the
    manager's first). `snapshot` is installed first as today's snapshot in
    every configured snapshot_dir; `force` as rook-replay's --force."""
    if isinstance(configs, (str, os.PathLike)):
        configs = [configs]
    return Replay(_native.replay(os.fspath(pcap), [os.fspath(c) for c in configs],
                                 os.fspath(snapshot) if snapshot is not None else "", force))


def read_snapshot(path):
    """The snapshot file's books as records, with its report."""
    return Snapshot(_native.read_snapshot(os.fspath(path)))
