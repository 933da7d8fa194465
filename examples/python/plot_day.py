#!/usr/bin/python3
"""Replays a generated trading day through the receive library and draws one
instrument's last price and best bid and ask over the day, and the latency
from each frame's hand-over to the callback, into a PNG.

    PYTHONPATH=build/release/python examples/python/plot_day.py \\
        --day build/release/demo-day --instrument IF2401 --out day.png

DAY is a directory as rook-feedgen writes it (scripts/demo leaves one in
build/release/demo-day): feed.pcap, snapshot.bin and ch*.ini.
"""

import argparse
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # a file, no display
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import rook_cffex_md as rook  # noqa: E402

THOUSANDTHS = 1000.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--day", required=True, type=pathlib.Path)
    parser.add_argument("--instrument", default="IF2401")
    parser.add_argument("--channel", type=int, default=0)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    configs = sorted(args.day.glob("ch*.ini"), key=lambda p: int(p.stem[2:]))
    day = rook.replay(args.day / "feed.pcap", configs, snapshot=args.day / "snapshot.bin")
    records = day.records[args.channel]
    mine = records[records["instrument_id"] == args.instrument.encode()]
    if len(mine) == 0:
        sys.exit("plot_day: channel %d delivered no record of %s" % (args.channel, args.instrument))

    seconds = mine["UpdateTime"] + mine["update_msec"] / 1000.0
    start = int(seconds.min())
    since = seconds - start
    figure, (prices, latency) = plt.subplots(2, 1, figsize=(10, 8))
    for name, label in (("ask1_price", "ask"), ("last_price", "last"), ("bid1_price", "bid")):
        # 0 stands for no price.
        values = np.where(mine[name] == 0, np.nan, mine[name] / THOUSANDTHS)
        prices.step(since, values, where="post", label=label, linewidth=0.8)
    prices.set_title("%s on channel %d: %d records" % (args.instrument, args.channel, len(mine)))
    prices.set_xlabel("exchange time: seconds after %02d:%02d:%02d"
                      % (start // 3600, start // 60 % 60, start % 60))
    prices.set_ylabel("price")
    prices.legend()

    nanos = np.concatenate(list(day.latency_ns.values()))
    micros = nanos / 1000.0
    latency.hist(micros, bins=np.logspace(np.log10(max(micros.min(), 0.1)),
                                          np.log10(micros.max() + 1), 80))
    latency.set_xscale("log")
    latency.set_yscale("log")  # the tail is a few records
    stats = day.summary["latency_ns"]
    latency.set_title("frame hand-over to callback, all channels: p50 %.1f us, p99 %.1f us"
                      % (stats["p50"] / 1000.0, stats["p99"] / 1000.0))
    latency.set_xlabel("microseconds")
    latency.set_ylabel("records")
    figure.tight_layout()
    figure.savefig(args.out, dpi=100)
    print("plot_day: wrote %s" % args.out)


if __name__ == "__main__":
    main()
