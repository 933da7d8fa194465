"""The dissector over generated days: for every frame, what tshark shows
equals what the generator put in it, and damaged frames are shown as
malformed, with nothing on tshark's standard error but its notice about
running as root."""

import json
import os
import subprocess

import pytest

import feed_frames

TSHARK = os.environ["ROOK_TSHARK"]
FEEDGEN = os.environ["ROOK_FEEDGEN"]
FEED_TRUTH = os.environ["ROOK_FEED_TRUTH"]
DISSECTOR = os.environ["ROOK_DISSECTOR"]

ROOT_NOTICE = 'Running as user "root" and group "root". This could be dangerous.'
MEMBERS = [
    "inst_no", "update_time", "update_msec",
    "bid1_price", "bid1_volume", "ask1_price", "ask1_volume",
    "bid2_price", "bid2_volume", "bid3_price", "bid3_volume",
    "ask2_price", "ask2_volume", "ask3_price", "ask3_volume",
    "bid4_price", "bid4_volume", "bid5_price", "bid5_volume",
    "ask4_price", "ask4_volume", "ask5_price", "ask5_volume",
    "last_price", "volume", "turn_over", "open_interest",
    "open_price", "high_price", "low_price", "close_price",
    "upper_limit_price", "lower_limit_price", "settlement_price", "curr_delta",
    "banding_upper_price", "banding_lower_price",
]
DOUBLES = {"turn_over", "settlement_price", "curr_delta"}
MALFORMED = ["cffex.cut_short", "cffex.field_overrun", "cffex.after_empty"]
# An error of the script, which Wireshark shows in the tree, not on standard error.
SCRIPT_FAULTS = ["_ws.lua.error"]
# Wireshark's own mark of a malformed frame: our malformed expert info, or a
# read past the captured bytes.
WS_MALFORMED = "_ws.malformed"
COLUMNS = ["cffex.seqno", "cffex.field.id", "cffex.field.encrypted", WS_MALFORMED] + \
    SCRIPT_FAULTS + MALFORMED + [
    "cffex." + m for m in MEMBERS]

LOOPBACK = ["--seed", "7", "--datagrams", "300", "--encrypt", "0.2",
            "--line-a", "127.0.0.2:127.0.0.1:40001", "--line-b", "127.0.0.3:127.0.0.1:40002"]

# Days of a few hundred datagrams each: (name, rook-feedgen options).
DAYS = [
    ("both lines", ["--seed", "3", "--datagrams", "400"]),
    ("line A only", ["--seed", "4", "--datagrams", "200", "--lines", "A"]),
    ("loss and reordering", ["--seed", "5", "--datagrams", "600", "--loss-a", "0.1",
                             "--loss-b", "0.15", "--reorder-a", "0.2", "--window-a", "6",
                             "--reorder-b", "0.1", "--window-b", "3"]),
    ("encryption", ["--seed", "6", "--datagrams", "400", "--encrypt", "0.4"]),
    # Ports the dissector does not claim: the heuristic recognises the feed.
    ("loopback lines", LOOPBACK),
    ("duplicates, delays and dense datagrams",
     ["--seed", "8", "--datagrams", "300", "--options", "40", "--seqno-start", "5000",
      "--multi", "0.8", "--rare", "0.2", "--absent", "0.1", "--dup-a", "0.1", "--delay-b", "40",
      "--jitter-b", "30", "--xor-key", "17", "--encrypt", "0.3"]),
]

# Damage applied to every frame whose number (from 1) is n modulo the table's
# length, and the expert info it must bring.
DAMAGE = [
    (feed_frames.cut_body_short, "cffex.cut_short"),
    (feed_frames.cut_header_short, "cffex.cut_short"),
    (feed_frames.overrun_field, "cffex.field_overrun"),
    (feed_frames.after_empty, "cffex.after_empty"),
]
DAMAGE_EVERY = 23


def generate(tmp_path, options):
    out = tmp_path / "day"
    subprocess.run([FEEDGEN, "--out", str(out)] + options, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    truth = subprocess.run([FEED_TRUTH, "--pcap", str(out / "feed.pcap")] + options,
                           check=True, capture_output=True, text=True).stdout
    return out, [json.loads(line) for line in truth.splitlines()]


def dissect(pcap, *extra):
    command = [TSHARK, "-n", "-r", str(pcap), "-X", "lua_script:" + DISSECTOR, *extra,
               "-T", "fields", "-E", "occurrence=a", "-E", "aggregator=|", "-E", "separator=/t"]
    for column in COLUMNS:
        command += ["-e", column]
    run = subprocess.run(command, capture_output=True, text=True)
    stray = [line for line in run.stderr.splitlines() if line.strip() and line != ROOT_NOTICE]
    assert run.returncode == 0 and stray == [], run.stderr
    frames = []
    for line in run.stdout.splitlines():
        cells = line.split("\t")
        frames.append({c: (v.split("|") if v else []) for c, v in zip(COLUMNS, cells)})
    faults = [(n, f[c]) for n, f in enumerate(frames, start=1) for c in SCRIPT_FAULTS if f[c]]
    assert faults == []
    return frames


def shown_double(value):
    """A double at the 15 significant digits tshark 4.0 prints (later ones print more)."""
    return float("%.15g" % float(value))


def flag(text):
    return text in ("1", "True")


def check_frame(number, shown, datagrams):
    where = "frame %d" % number
    fields = [f for d in datagrams for f in d["fields"]]
    assert [int(s) for s in shown["cffex.seqno"]] == [d["seqno"] for d in datagrams], where
    assert [int(i, 0) for i in shown["cffex.field.id"]] == [f["id"] for f in fields], where
    assert [flag(e) for e in shown["cffex.field.encrypted"]] == [f["encrypted"] for f in fields], \
        where
    for member in MEMBERS:
        expected = [f["members"][member] for f in fields
                    if not f["encrypted"] and member in f["members"]]
        got = shown["cffex." + member]
        if member in DOUBLES:
            assert [shown_double(v) for v in got] == [shown_double(v) for v in expected], \
                (where, member)
        else:
            assert [int(v) for v in got] == expected, (where, member)


@pytest.mark.parametrize("options", [d[1] for d in DAYS], ids=[d[0] for d in DAYS])
def test_every_frame_as_generated(tmp_path, options):
    day, truth = generate(tmp_path, options)
    shown = dissect(day / "feed.pcap")
    assert len(shown) == len(truth)
    for number, (frame, expected) in enumerate(zip(shown, truth), start=1):
        assert not any(frame[m] for m in MALFORMED + [WS_MALFORMED]), "frame %d" % number
        check_frame(number, frame, [expected])


def test_damaged_frames_are_malformed(tmp_path):
    day, truth = generate(tmp_path, DAYS[3][1])
    header, frames = feed_frames.read_pcap(day / "feed.pcap")
    damaged = {}
    for index, (_, frame) in enumerate(frames):
        if index % DAMAGE_EVERY == DAMAGE_EVERY - 1:
            damage, expert = DAMAGE[(index // DAMAGE_EVERY) % len(DAMAGE)]
            data = damage(feed_frames.payload(frame))
            frames[index][1] = feed_frames.with_payload(frame, data)
            damaged[index] = expert
    # Two datagrams in one frame are no damage: both are shown.
    joined = 1
    frames[joined][1] = feed_frames.with_payload(
        frames[joined][1], feed_frames.payload(frames[joined][1]) +
        feed_frames.payload(frames[joined + 1][1]))
    # A frame the capture kept short of its length.
    snapped = DAMAGE_EVERY // 2
    damaged[snapped] = "cffex.cut_short"
    pcap = tmp_path / "damaged.pcap"
    feed_frames.write_pcap(pcap, header, frames, snapped={snapped})

    shown = dissect(pcap)
    assert len(shown) == len(truth)
    for index, frame in enumerate(shown):
        marked = [m for m in MALFORMED if frame[m]]
        assert bool(frame[WS_MALFORMED]) == (index in damaged), "frame %d" % (index + 1)
        if index in damaged:
            assert marked == [damaged[index]], "frame %d" % (index + 1)
            if damaged[index] != "cffex.cut_short" or frame["cffex.seqno"]:
                assert [int(s) for s in frame["cffex.seqno"]] == [truth[index]["seqno"]]
        else:
            assert marked == [], "frame %d" % (index + 1)
            datagrams = [truth[index]] + ([truth[index + 1]] if index == joined else [])
            check_frame(index + 1, frame, datagrams)


def test_prices_from_the_snapshot(tmp_path):
    day, truth = generate(tmp_path, DAYS[0][1])
    report = subprocess.run([os.environ["ROOK_SNAPSHOT"], "--json", str(day / "snapshot.bin")],
                            check=True, capture_output=True, text=True).stdout
    encodings = {e["ins_int_id"]: e for e in json.loads(report)["price_encodings"]}
    command = [TSHARK, "-n", "-r", str(day / "feed.pcap"), "-X", "lua_script:" + DISSECTOR,
               "-o", "cffex.snapshot:" + str(day / "snapshot.bin"), "-T", "fields",
               "-E", "occurrence=a", "-E", "aggregator=|",
               "-e", "cffex.instrument_id", "-e", "cffex.bid1_price.value"]
    run = subprocess.run(command, capture_output=True, text=True, check=True)
    checked = 0
    for line, expected in zip(run.stdout.splitlines(), truth):
        ids, prices = (cell.split("|") if cell else [] for cell in line.split("\t"))
        insts = [f["members"]["inst_no"] for f in expected["fields"] if f["id"] == 0x4439]
        # The generator also names instruments the snapshot does not know.
        assert ids == [encodings[i]["instrument_id"] for i in insts if i in encodings]
        # Each best field follows the update-time field of its instrument.
        want, inst = [], None
        for f in expected["fields"]:
            if f["id"] == 0x4439:
                inst = encodings.get(f["members"]["inst_no"])
            elif (f["id"] == 0x4434 and inst is not None and not f["encrypted"]
                  and f["members"]["bid1_price"] != 4294967295):
                want.append(inst["base_price"] + inst["price_tick"] * f["members"]["bid1_price"])
        assert [float(p) for p in prices] == pytest.approx(want, rel=1e-12)
        checked += len(want)
    assert checked > 0


# Which frames of the loopback day are shown, by the dissector's preferences
# (SNAPSHOT stands for the day's snapshot file).
SNAPSHOT = object()
HEURISTIC_OFF = ["-o", "cffex.heuristic:FALSE"]
CLAIMS = [
    ("heuristic on", [], True),
    ("heuristic off", HEURISTIC_OFF, False),
    ("ports claimed", HEURISTIC_OFF + ["-o", "cffex.ports:40001-40002"], True),
    ("the snapshot's lines", HEURISTIC_OFF + ["-o", SNAPSHOT], True),
    ("the snapshot's lines not claimed",
     HEURISTIC_OFF + ["-o", SNAPSHOT, "-o", "cffex.snapshot_lines:FALSE"], False),
]


@pytest.mark.parametrize("prefs,shown", [c[1:] for c in CLAIMS], ids=[c[0] for c in CLAIMS])
def test_what_the_dissector_claims(tmp_path, prefs, shown):
    day, truth = generate(tmp_path, LOOPBACK)
    snapshot = "cffex.snapshot:" + str(day / "snapshot.bin")
    frames = dissect(day / "feed.pcap", *[snapshot if p is SNAPSHOT else p for p in prefs])
    seqnos = [[int(s) for s in f["cffex.seqno"]] for f in frames]
    assert seqnos == ([[t["seqno"]] for t in truth] if shown else [[]] * len(truth))


def test_installed_plugin_loads(tmp_path):
    """cmake --install puts both files in one folder, from which Wireshark
    loads them as plugins (here the personal folder of a scratch HOME)."""
    stage = tmp_path / "stage"
    subprocess.run([os.environ["ROOK_CMAKE"], "--install", os.environ["ROOK_BUILD_DIR"],
                    "--component", "wireshark", "--prefix", str(stage)], check=True,
                   stdout=subprocess.DEVNULL)
    personal = tmp_path / "home" / ".local" / "lib" / "wireshark"
    personal.mkdir(parents=True)
    (personal / "plugins").symlink_to(stage / os.environ["ROOK_LUA_DIR"])
    day, truth = generate(tmp_path, DAYS[1][1])
    run = subprocess.run([TSHARK, "-n", "-r", str(day / "feed.pcap"),
                          "-o", "cffex.snapshot:" + str(day / "snapshot.bin"), "-T", "fields",
                          "-e", "cffex.seqno", "-e", "cffex.instrument_id", "-E", "occurrence=f"],
                         capture_output=True, text=True, check=True,
                         env=dict(os.environ, HOME=str(tmp_path / "home")))
    shown = [line.split("\t") for line in run.stdout.splitlines()]
    assert [int(s) for s, _ in shown] == [t["seqno"] for t in truth]
    assert any(instrument for _, instrument in shown)  # the snapshot was read


def test_snapshot_file_opens_under_the_same_names(tmp_path):
    day, _ = generate(tmp_path, DAYS[1][1])
    report = json.loads(subprocess.run(
        [os.environ["ROOK_SNAPSHOT"], "--json", str(day / "snapshot.bin")],
        check=True, capture_output=True, text=True).stdout)
    columns = ["cffex.snapshot.entry", "cffex.snapshot.multi_address",
               "cffex.snapshot.trade_date", "cffex.snapshot.last_md_seqno",
               "cffex.snapshot.code_len", "cffex.inst_no", "cffex.instrument_id",
               "cffex.snapshot.base_price", "cffex.snapshot.price_tick",
               "cffex.bid1_price.value", "cffex.ask5_volume", "_ws.lua.error"]
    command = [TSHARK, "-n", "-r", str(day / "snapshot.bin"), "-X", "lua_script:" + DISSECTOR,
               "-T", "fields", "-E", "separator=/t"]
    for column in columns:
        command += ["-e", column]
    run = subprocess.run(command, capture_output=True, text=True, check=True)
    rows = [dict(zip(columns, line.split("\t"))) for line in run.stdout.splitlines()]
    assert all(r["_ws.lua.error"] == "" for r in rows)
    by_kind = {}
    for r in rows:
        by_kind.setdefault(r["cffex.snapshot.entry"], []).append(r)

    assert [r["cffex.snapshot.multi_address"] for r in by_kind["feed line address"]] == \
        [line["multi_address"] for line in report["feed_lines"]]
    (day_row,) = by_kind["trading day"]
    assert (int(day_row["cffex.snapshot.trade_date"]),
            int(day_row["cffex.snapshot.last_md_seqno"])) == \
        (report["trading_day"], report["last_md_seqno"])
    (code,) = by_kind["code segment"]
    assert int(code["cffex.snapshot.code_len"]) == report["code_segment"]["code_len"]
    encodings = sorted((int(r["cffex.inst_no"]), r["cffex.instrument_id"],
                        float(r["cffex.snapshot.base_price"]), float(r["cffex.snapshot.price_tick"]))
                       for r in by_kind["price encoding"])
    assert encodings == sorted((e["ins_int_id"], e["instrument_id"], e["base_price"],
                                e["price_tick"]) for e in report["price_encodings"])
    books = [(int(r["cffex.inst_no"]), r["cffex.instrument_id"],
              shown_double(r["cffex.bid1_price.value"]), int(r["cffex.ask5_volume"]))
             for r in by_kind["book"]]
    assert books == [(b["inst_id"], b["instrument_id"],
                      shown_double(b["bids"][0]["price"] if b["bids"][0]["price"] is not None
                                   else 1.7976931348623157e308),
                      b["asks"][4]["volume"]) for b in report["books"]]


def test_damaged_snapshot_is_not_taken_for_one(tmp_path):
    day, _ = generate(tmp_path, DAYS[1][1])
    cut = tmp_path / "cut.bin"
    cut.write_bytes((day / "snapshot.bin").read_bytes()[:-1])
    run = subprocess.run([TSHARK, "-n", "-r", str(cut), "-X", "lua_script:" + DISSECTOR],
                         capture_output=True, text=True)
    assert run.returncode != 0 and run.stdout == ""
    assert "Lua Error" not in run.stderr and "cffex" not in run.stderr
