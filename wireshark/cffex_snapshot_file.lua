-- Opens the start-of-day snapshot file in Wireshark and tshark
-- (`tshark -r .20240105_V2.bin`): one frame per entry, shown under the
-- feed's names where the feed carries the same value (cffex.inst_no,
-- cffex.instrument_id, cffex.bid1_price.value ...) and under cffex.snapshot.*
-- otherwise. The code segment is shown as its length and check code only.
--
-- cffex.lua loads this file from beside itself and calls what it returns
-- with its field table. Loaded on its own, as Wireshark loads every file of
-- its plugin folder, it only returns that function.

local ADDRESS, DAY, CODE, PRICE, BOOK = 1, 2, 3, 4, 5
local KIND_NAMES = { "feed line address", "trading day", "code segment", "price encoding", "book" }
-- Entry widths in the file; of the code segment only its length and check
-- code (8 bytes, 400 bytes in) become a frame.
local WIDTH = { [ADDRESS] = 66, [DAY] = 8, [CODE] = 608, [PRICE] = 68, [BOOK] = 330 }
local CODE_SHOWN_AT, CODE_SHOWN = 400, 8
local COUNT_WIDTH = 8
local MAX_FILE = 64 * 1024 * 1024  -- the receiver refuses larger files
local TWO_TO_32 = 4294967296
local MAX_DOUBLE = 1.7976931348623157e308

-- A book entry after its key, in file order: name, kind (text width, "i32"
-- or "f64"), and whether the feed names the value (as a price: name.value).
local BOOK_MEMBERS = {
    { "trading_day", 8 }, { "settlement_group_id", 8 }, { "settlement_id", "i32" },
    { "pre_settlement_price", "f64" }, { "pre_close_price", "f64" },
    { "pre_open_interest", "f64" }, { "pre_delta", "f64" },
    { "open_price", "f64", "price" }, { "high_price", "f64", "price" },
    { "low_price", "f64", "price" }, { "close_price", "f64", "price" },
    { "upper_limit_price", "f64", "price" }, { "lower_limit_price", "f64", "price" },
    { "settlement_price", "f64", "same" }, { "curr_delta", "f64", "same" },
    { "last_price", "f64", "price" }, { "volume", "i32", "same" },
    { "turn_over", "f64", "same" }, { "open_interest", "f64" },
}
for level = 1, 5 do
    for _, side in ipairs({ "bid", "ask" }) do
        local name = side .. level
        BOOK_MEMBERS[#BOOK_MEMBERS + 1] = { name .. "_price", "f64", "price" }
        BOOK_MEMBERS[#BOOK_MEMBERS + 1] = { name .. "_volume", "i32", "same" }
    end
end
for _, m in ipairs({ { "update_time", 8 }, { "update_msec", "i32", "same" },
    { "instrument_id", 30, "same" }, { "inst_no", "i32", "same" },
    { "banding_upper_price", "f64", "price" }, { "banding_lower_price", "f64", "price" } }) do
    BOOK_MEMBERS[#BOOK_MEMBERS + 1] = m
end

local function text_of(range)
    return (range:raw():gsub("%z.*", ""))
end

-- The entries' offsets and kinds, or nil when the bytes are no snapshot: the
-- sections must follow one another and end exactly at the end of the file.
local function layout(file)
    local size = file:seek("end")
    if size == nil or size > MAX_FILE then return nil end
    local entries, pos = {}, 0
    local function count()
        file:seek("set", pos)
        local bytes = file:read(COUNT_WIDTH)
        if bytes == nil or #bytes < COUNT_WIDTH then return nil end
        local low, high = Struct.unpack("<I4I4", bytes)
        pos = pos + COUNT_WIDTH
        return high * TWO_TO_32 + low
    end
    local function add(kind, n)
        if n == nil or (size - pos) / WIDTH[kind] < n then return false end
        for _ = 1, n do
            entries[#entries + 1] = { at = pos, kind = kind }
            pos = pos + WIDTH[kind]
        end
        return true
    end
    if not add(ADDRESS, count()) or not add(DAY, 1) or not add(CODE, 1)
        or not add(PRICE, count()) or not add(BOOK, count()) or pos ~= size then
        return nil
    end
    return entries
end

return function(hf)
    local proto = Proto("cffex_snapshot", "CFFEX start-of-day snapshot")
    local sf = {
        kind = ProtoField.string("cffex.snapshot.entry", "Entry"),
        channel_no = ProtoField.int16("cffex.snapshot.channel_no", "Channel number"),
        multi_address = ProtoField.string("cffex.snapshot.multi_address", "Address"),
        md_topicid = ProtoField.uint16("cffex.snapshot.md_topicid", "Topic id"),
        source = ProtoField.int8("cffex.snapshot.source", "Source"),
        status = ProtoField.int8("cffex.snapshot.status", "Status"),
        trade_date = ProtoField.int32("cffex.snapshot.trade_date", "Trading day"),
        last_md_seqno = ProtoField.int32("cffex.snapshot.last_md_seqno", "Last sequence number"),
        code_len = ProtoField.int32("cffex.snapshot.code_len", "Code length"),
        check_code = ProtoField.int32("cffex.snapshot.check_code", "Check code"),
        key = ProtoField.int32("cffex.snapshot.key", "Key"),
        product_id = ProtoField.string("cffex.snapshot.product_id", "Product"),
        base_price = ProtoField.double("cffex.snapshot.base_price", "Base price"),
        price_tick = ProtoField.double("cffex.snapshot.price_tick", "Price tick"),
        volume_multiple = ProtoField.int32("cffex.snapshot.volume_multiple", "Volume multiple"),
    }
    -- Book members the feed does not carry as such.
    for _, m in ipairs(BOOK_MEMBERS) do
        if m[3] == nil then
            local abbrev = "cffex.snapshot." .. m[1]
            sf[m[1]] = type(m[2]) == "number" and ProtoField.string(abbrev, m[1])
                or m[2] == "i32" and ProtoField.int32(abbrev, m[1])
                or ProtoField.double(abbrev, m[1])
        end
    end
    local list = {}
    for _, f in pairs(sf) do list[#list + 1] = f end
    proto.fields = list

    -- Returns the book's instrument id.
    local function add_book(tree, tvb)
        local pos, instrument = 4, ""
        for _, m in ipairs(BOOK_MEMBERS) do
            local name, kind, feed = m[1], m[2], m[3]
            local width = type(kind) == "number" and kind or (kind == "i32" and 4 or 8)
            local range = tvb(pos, width)
            local field = feed == "price" and hf[name .. ".value"] or feed and hf[name] or sf[name]
            if type(kind) == "number" then
                tree:add(field, range, text_of(range))
                if name == "instrument_id" then instrument = text_of(range) end
            elseif kind == "i32" then
                -- The feed's integers are 64 bits wide, and take an Int64.
                tree:add(field, range, feed and Int64(range:le_int()) or range:le_int())
            else
                local item = tree:add(field, range, range:le_float())
                if range:le_float() == MAX_DOUBLE then item:append_text(" (no price)") end
            end
            pos = pos + width
        end
        return instrument
    end

    function proto.dissector(tvb, pinfo, tree)
        local kind = tvb(0, 1):uint()
        local body = tvb(1):tvb()
        pinfo.cols.protocol = "CFFEX snapshot"
        pinfo.cols.info = KIND_NAMES[kind] or "?"
        local t = tree:add(proto, body)
        t:add(sf.kind, tvb(0, 1), KIND_NAMES[kind] or "?")
        if kind == ADDRESS then
            t:add_le(sf.channel_no, body(0, 2))
            t:add(sf.multi_address, body(2, 60), text_of(body(2, 60)))
            t:add_le(sf.md_topicid, body(62, 2))
            t:add(sf.source, body(64, 1))
            t:add(sf.status, body(65, 1))
        elseif kind == DAY then
            t:add_le(sf.trade_date, body(0, 4))
            t:add_le(sf.last_md_seqno, body(4, 4))
        elseif kind == CODE then
            t:add_le(sf.code_len, body(0, 4))
            t:add_le(sf.check_code, body(4, 4))
        elseif kind == PRICE then
            t:add_le(sf.key, body(0, 4))
            t:add(hf.instrument_id, body(4, 30), text_of(body(4, 30)))
            t:add(hf.inst_no, body(34, 4), Int64(body(34, 4):le_int()))
            t:add(sf.product_id, body(38, 10), text_of(body(38, 10)))
            t:add_le(sf.base_price, body(48, 8))
            t:add_le(sf.price_tick, body(56, 8))
            t:add_le(sf.volume_multiple, body(64, 4))
            pinfo.cols.info:append(" " .. text_of(body(4, 30)))
        elseif kind == BOOK then
            t:add_le(sf.key, body(0, 4))
            pinfo.cols.info:append(" " .. add_book(t, body))
        end
        return tvb:len()
    end
    DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, proto)

    -- ---- The file reader: each frame is one byte of kind, then the entry.
    local reader = FileHandler.new("CFFEX snapshot", "cffex_snapshot",
        "The exchange's start-of-day snapshot, one frame per entry", "r")

    local function read_entry(file, frame, entry)
        local at, width = entry.at, WIDTH[entry.kind]
        if entry.kind == CODE then at, width = at + CODE_SHOWN_AT, CODE_SHOWN end
        file:seek("set", at)
        local bytes = file:read(width)
        if bytes == nil or #bytes < width then return false end
        frame.rec_type = wtap_rec_types.PACKET
        frame.flags = wtap_presence_flags.CAP_LEN
        frame.time = NSTime(0, 0)
        frame.data = string.char(entry.kind) .. bytes
        frame.captured_length = width + 1
        frame.original_length = width + 1
        return true
    end

    function reader.read_open(file, capture)
        local entries = layout(file)
        if entries == nil then return false end
        local by_offset = {}
        for i, e in ipairs(entries) do by_offset[e.at] = i end
        capture.private_table = { entries = entries, by_offset = by_offset, next = 1 }
        capture.encap = wtap_encaps.USER0
        capture.time_precision = wtap_tsprecs.SEC
        capture.snapshot_length = 0
        return true
    end

    function reader.read(file, capture, frame)
        local state = capture.private_table
        local entry = state.entries[state.next]
        if entry == nil or not read_entry(file, frame, entry) then return false end
        state.next = state.next + 1
        return entry.at
    end

    function reader.seek_read(file, capture, frame, offset)
        local state = capture.private_table
        local index = state.by_offset[offset]
        return index ~= nil and read_entry(file, frame, state.entries[index])
    end

    function reader.read_close(file, capture)
        return true
    end

    register_filehandler(reader)
end
