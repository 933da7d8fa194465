#!/bin/sh
# Run inside a private network namespace (unshare -n) by NetBoardLive.cmake:
# only its own lo exists, with IPv6 off before lo comes up. Starts the
# application, waits for both receivers to start, plays the day onto lo,
# lets them drain and stops the application with SIGINT.
#   NetBoardLive.sh APP SEND DAY
set -e
app=$1 send=$2 day=$3
echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6
echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6
ip link set lo up
"$app" "$day/ch0.ini" "$day/ch1.ini" > "$day/app.out" 2>&1 &
pid=$!
tries=0
until grep -q "instruments," "$day/app.out"; do
  tries=$((tries + 1))
  if [ $tries -gt 300 ] || ! kill -0 $pid 2>/dev/null; then
    echo "the application did not start" >&2
    kill -INT $pid 2>/dev/null || true
    wait $pid || true
    exit 1
  fi
  sleep 0.1
done
"$send" "$day/feed.pcap" --interface lo --pace recorded --speed 4
sleep 1
kill -INT $pid
wait $pid
