-- The start-of-day snapshot file's price encodings and feed lines, for the
-- feed's dissector (cffex.lua, which loads this file from beside itself).
-- Loaded on its own, as Wireshark loads every file of its plugin folder, it
-- only returns the reader.
--
-- The file is little-endian: address entries (a 64-bit count, 66 bytes
-- each), trading day and last sequence number (32 bits each), the code
-- segment (608 bytes), price encodings (a 64-bit count, 68 bytes each: key,
-- 30-byte instrument id, instrument number, 10-byte product, base price and
-- tick as doubles, volume multiple), then the books, which are not needed.

local TWO_TO_32 = 4294967296
local ADDRESS_ENTRY, DAY_AND_SEQNO, CODE_SEGMENT, PRICE_ENTRY = 66, 8, 608, 68
local INSTRUMENT_ID_WIDTH = 30
-- An address entry: channel number (16 bits), then "udp://group:port/source"
-- in 60 NUL-padded bytes. Lines A and B are the first two entries.
local ADDRESS_TEXT_AT, ADDRESS_TEXT_WIDTH, FEED_LINES = 2, 60, 2

-- The file's bytes as { [instrument number] = { base, tick, id } }, nil and
-- the destination ports of lines A and B; or nil and what is wrong.
local function read_snapshot(bytes)
    local size = #bytes
    local pos = 1  -- Struct positions count from 1
    local function count_at(what)
        if size - pos + 1 < 8 then return nil, what .. " count cut short" end
        local low, high = Struct.unpack("<I4I4", bytes, pos)
        pos = pos + 8
        return high * TWO_TO_32 + low
    end
    local addresses, problem = count_at("address")
    if addresses == nil then return nil, problem end
    local skip = addresses * ADDRESS_ENTRY + DAY_AND_SEQNO + CODE_SEGMENT
    if size - pos + 1 < skip then return nil, "cut short before the price encodings" end
    local ports = {}
    for i = 0, math.min(addresses, FEED_LINES) - 1 do
        local at = pos + i * ADDRESS_ENTRY + ADDRESS_TEXT_AT
        local text = bytes:sub(at, at + ADDRESS_TEXT_WIDTH - 1):gsub("%z.*", "")
        ports[#ports + 1] = text:match("^%a+://[^:/]+:(%d+)/")
    end
    pos = pos + skip
    local prices
    prices, problem = count_at("price encoding")
    if prices == nil then return nil, problem end
    if (size - pos + 1) / PRICE_ENTRY < prices then return nil, "price encodings cut short" end
    local parsed = {}
    for _ = 1, prices do
        local id = bytes:sub(pos + 4, pos + 3 + INSTRUMENT_ID_WIDTH):gsub("%z.*", "")
        local inst = Struct.unpack("<i4", bytes, pos + 4 + INSTRUMENT_ID_WIDTH)
        local base, tick = Struct.unpack("<dd", bytes, pos + 8 + INSTRUMENT_ID_WIDTH + 10)
        parsed[inst] = { base = base, tick = tick, id = id }
        pos = pos + PRICE_ENTRY
    end
    return parsed, nil, ports
end

return read_snapshot
