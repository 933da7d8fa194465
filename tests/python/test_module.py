"""The Python module against the tools: its arrays are what rook-replay
writes, record for record, in both work modes; its failures raise with the
reason; the example script draws its picture."""

import csv
import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

import rook_cffex_md as rook

FEEDGEN = os.environ["ROOK_FEEDGEN"]
REPLAY = os.environ["ROOK_REPLAY"]
EXAMPLE = os.environ["ROOK_EXAMPLE"]
# The demo's day (scripts/demo), at a tenth of its length.
DEMO_DAY = ["--seed", "20240105", "--datagrams", "2000", "--loss-a", "0.05", "--loss-b", "0.05",
            "--reorder-a", "0.02", "--reorder-b", "0.02", "--window-a", "4", "--window-b", "4",
            "--encrypt", "0.3", "--channel", "0:all:recv", "--channel",
            "1:IF,IC,IO2401-C-3500:norecv", "--board-segment"]
TEXTS = {"trading_day", "instrument_id"}
HOST_DECODES, CARD_DECODES = 1, 2


@pytest.fixture(scope="module")
def day(tmp_path_factory):
    out = tmp_path_factory.mktemp("demo") / "day"
    subprocess.run([FEEDGEN, "--out", str(out)] + DEMO_DAY, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # As scripts/demo: without the key table the host decodes.
    (out / "host").mkdir()
    for ini in out.glob("ch*.ini"):
        text = "".join("key_table=\n" if line.startswith("key_table=") else line
                       for line in ini.read_text().splitlines(keepends=True))
        (out / "host" / ini.name).write_text(text)
    return out


def configs(directory):
    return sorted(directory.glob("ch*.ini"), key=lambda p: int(p.stem[2:]))


def cell(name, value):
    if name in TEXTS:
        return value.split(b"\0")[0].decode()
    return float(value) if name == "turn_over" else int(value)


@pytest.mark.parametrize("mode,subdir", [(HOST_DECODES, "host"), (CARD_DECODES, ".")],
                         ids=["host decodes", "card decodes"])
def test_records_equal_rook_replay(day, tmp_path, mode, subdir):
    inis = configs(day / subdir)
    csv_path = tmp_path / "records.csv"
    command = [REPLAY, "--pcap", str(day / "feed.pcap"), "--snapshot", str(day / "snapshot.bin"),
               "--records", str(csv_path)]
    for ini in inis:
        command += ["--config", str(ini)]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(csv_path, newline="") as f:
        rows = list(csv.DictReader(f))

    result = rook.replay(day / "feed.pcap", inis, snapshot=day / "snapshot.bin")
    assert [c["work_mode"] for c in result.summary["channels"]] == [mode] * len(inis)
    assert result.summary["feed"]["frames"] == result.summary["feed"]["frames_fed"] > 0
    names = rook.RECORD_DTYPE.names
    for channel, records in result.records.items():
        assert records.dtype.itemsize == 276
        mine = [r for r in rows if int(r["channel"]) == channel]
        assert len(records) == len(mine) > 0
        assert len(result.latency_ns[channel]) == len(records)
        for number, (record, row) in enumerate(zip(records, mine)):
            got = [cell(n, record[n]) for n in names]
            want = [row[n] if n in TEXTS else cell(n, row[n]) for n in names]
            assert got == want, "channel %d record %d" % (channel, number)


def write_bad_key_table(day, tmp_path):
    ini = tmp_path / "ch0.ini"
    text = (day / "ch0.ini").read_text()
    ini.write_text("".join("key_table=%s\n" % (tmp_path / "missing.bin")
                           if line.startswith("key_table=") else line
                           for line in text.splitlines(keepends=True)))
    return ini


FAILURES = [
    ("no capture", lambda day, tmp: (tmp / "missing.pcap", day / "ch0.ini"),
     "missing.pcap: No such file or directory"),
    ("not a capture", lambda day, tmp: (day / "ch0.ini", day / "ch0.ini"), "ch0.ini"),
    ("no configuration", lambda day, tmp: (day / "feed.pcap", tmp / "none.ini"), "none.ini"),
    ("a receiver that does not start", lambda day, tmp: (day / "feed.pcap",
                                                         write_bad_key_table(day, tmp)),
     "did not start: RookStart returned"),
]


@pytest.mark.parametrize("inputs,reason", [(f[1], f[2]) for f in FAILURES],
                         ids=[f[0] for f in FAILURES])
def test_failures_raise_with_the_reason(day, tmp_path, inputs, reason):
    pcap, ini = inputs(day, tmp_path)
    with pytest.raises(rook.ReplayError, match=reason):
        rook.replay(pcap, [ini])


def test_a_receiver_that_does_not_start_names_its_reason(day, tmp_path):
    with pytest.raises(rook.ReplayError) as failure:
        rook.replay(day / "feed.pcap", [write_bad_key_table(day, tmp_path)])
    assert "missing.bin" in str(failure.value)


def test_read_snapshot(day, tmp_path):
    snapshot = rook.read_snapshot(day / "snapshot.bin")
    books = snapshot.report["books"]
    assert [r.decode() for r in snapshot.records["instrument_id"]] == \
        [b["instrument_id"] for b in books]
    assert list(snapshot.records["inst_no"]) == [b["inst_id"] for b in books]
    assert not snapshot.records["trust_flag"].any()
    cut = tmp_path / "cut.bin"
    cut.write_bytes((day / "snapshot.bin").read_bytes()[:100])
    with pytest.raises(rook.SnapshotError, match="cut.bin: snapshot"):
        rook.read_snapshot(cut)


def test_dataframe(day):
    pandas = pytest.importorskip("pandas")
    result = rook.replay(day / "feed.pcap", configs(day), snapshot=day / "snapshot.bin")
    frame = result.dataframe(1)
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame["instrument_id"]) == [r.decode() for r in result.records[1]["instrument_id"]]


def test_example_draws_its_picture(day, tmp_path):
    pytest.importorskip("matplotlib")
    png = tmp_path / "day.png"
    subprocess.run([sys.executable, EXAMPLE, "--day", str(day), "--out", str(png)], check=True,
                   stdout=subprocess.DEVNULL)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
