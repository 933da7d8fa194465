"""Reading, damaging and writing the feed's captures (classic pcap, Ethernet,
IPv4/UDP), with the IPv4 and UDP lengths and checksums made right again, so
that a damaged frame is damaged in its feed payload only."""

import struct

PCAP_HEADER = 24
RECORD_HEADER = 16
ETHERNET = 14
UDP_HEADER = 8
FEED_HEADER = 20
FIELD_HEADER = 4
BODYLEN_AT = 14
NUM_FIELDS_AT = 12


def read_pcap(path):
    """The global header and a list of [record header fields, frame bytes]."""
    data = open(path, "rb").read()
    header, pos, frames = data[:PCAP_HEADER], PCAP_HEADER, []
    while pos < len(data):
        sec, usec, incl, orig = struct.unpack_from("<IIII", data, pos)
        pos += RECORD_HEADER
        frames.append([(sec, usec), data[pos:pos + incl]])
        pos += incl
    return header, frames


def write_pcap(path, header, frames, snapped=()):
    """Frames whose index is in `snapped` are written without their last
    byte, as a capture with a short snapshot length keeps them."""
    with open(path, "wb") as out:
        out.write(header)
        for index, ((sec, usec), frame) in enumerate(frames):
            kept = frame[:-1] if index in snapped else frame
            out.write(struct.pack("<IIII", sec, usec, len(kept), len(frame)))
            out.write(kept)


def _checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def payload(frame):
    ihl = (frame[ETHERNET] & 0x0F) * 4
    return frame[ETHERNET + ihl + UDP_HEADER:]


def with_payload(frame, new_payload):
    """The frame carrying `new_payload`, lengths and checksums refreshed."""
    ihl = (frame[ETHERNET] & 0x0F) * 4
    ip = bytearray(frame[ETHERNET:ETHERNET + ihl])
    udp = bytearray(frame[ETHERNET + ihl:ETHERNET + ihl + UDP_HEADER])
    struct.pack_into("!H", ip, 2, ihl + UDP_HEADER + len(new_payload))
    struct.pack_into("!H", ip, 10, 0)
    struct.pack_into("!H", ip, 10, _checksum(bytes(ip)))
    struct.pack_into("!H", udp, 4, UDP_HEADER + len(new_payload))
    struct.pack_into("!H", udp, 6, 0)
    pseudo = ip[12:20] + struct.pack("!BBH", 0, 17, UDP_HEADER + len(new_payload))
    udp_sum = _checksum(bytes(pseudo + udp) + new_payload) or 0xFFFF
    struct.pack_into("!H", udp, 6, udp_sum)
    return frame[:ETHERNET] + bytes(ip) + bytes(udp) + new_payload


# ---- Damage to one datagram's payload, each as the receiver's framing
# rules see it, with the expert info the dissector must show for it.

def cut_body_short(data):
    """The last byte of the body missing."""
    return data[:-1]


def cut_header_short(data):
    """Less than a datagram header."""
    return data[:FEED_HEADER - 3]


def overrun_field(data):
    """The first field's length one byte past the datagram's body."""
    body = struct.unpack_from("!H", data, BODYLEN_AT)[0]
    out = bytearray(data)
    struct.pack_into("!H", out, FEED_HEADER + 2, body - FIELD_HEADER + 1)
    return bytes(out)


def after_empty(data):
    """An empty datagram of the same sequence number, then the datagram."""
    empty = bytearray(data[:FEED_HEADER])
    struct.pack_into("!HH", empty, NUM_FIELDS_AT, 0, 0)
    return bytes(empty) + data
