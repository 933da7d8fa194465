-- Wireshark dissector for the exchange's market-data feed (Wireshark 4.0 and
-- later). A UDP payload holds datagrams back to back: a 20-byte big-endian
-- header, then `bodylen` bytes of fields, each a 4-byte header (id, length)
-- and its body. The compact fields' bodies are zig-zag varints and 8-byte
-- big-endian doubles, member by member, in the order of the field table below
-- (the receiver's own descriptors, src/feed/FieldDescribe.cpp).
--
--   tshark -X lua_script:cffex.lua -r feed.pcap -Y cffex
--
-- Every read is checked against the captured bytes first: damaged input is
-- shown with expert info, never as a Lua error.

local proto = Proto("cffex", "CFFEX market data feed")

local HEADER_SIZE = 20
local FIELD_HEADER_SIZE = 4
local DOUBLE_SIZE = 8
local MAX_VARINT_BYTES = 10
local ENCRYPTED_FLAG = 0x10000
-- An encoded price that stands for "no price".
local ABSENT_PRICE = "4294967295"
local DEFAULT_PORTS = "37110"
local MAX_DOUBLE = 1.7976931348623157e308

-- Member kinds: a price in ticks of the instrument's encoding, a plain
-- integer, or a double carried as its 8 bytes.
local PRICE, INT, DOUBLE = 1, 2, 3

-- Field id -> name, whether a datagram flagged as encrypted carries it
-- encrypted, and its members in wire order.
local FIELDS = {
    [0x4432] = { name = "static", encryptable = false, members = {
        { "open_price", PRICE }, { "high_price", PRICE }, { "low_price", PRICE },
        { "close_price", PRICE }, { "upper_limit_price", PRICE },
        { "lower_limit_price", PRICE }, { "settlement_price", DOUBLE },
        { "curr_delta", DOUBLE } } },
    [0x4433] = { name = "last match", encryptable = true, members = {
        { "last_price", PRICE }, { "volume", INT }, { "turn_over", DOUBLE },
        { "open_interest", INT } } },
    [0x4434] = { name = "best", encryptable = true, members = {
        { "bid1_price", PRICE }, { "bid1_volume", INT }, { "ask1_price", PRICE },
        { "ask1_volume", INT } } },
    [0x4435] = { name = "bid 2-3", encryptable = true, members = {
        { "bid2_price", PRICE }, { "bid2_volume", INT }, { "bid3_price", PRICE },
        { "bid3_volume", INT } } },
    [0x4436] = { name = "ask 2-3", encryptable = true, members = {
        { "ask2_price", PRICE }, { "ask2_volume", INT }, { "ask3_price", PRICE },
        { "ask3_volume", INT } } },
    [0x4437] = { name = "bid 4-5", encryptable = true, members = {
        { "bid4_price", PRICE }, { "bid4_volume", INT }, { "bid5_price", PRICE },
        { "bid5_volume", INT } } },
    [0x4438] = { name = "ask 4-5", encryptable = true, members = {
        { "ask4_price", PRICE }, { "ask4_volume", INT }, { "ask5_price", PRICE },
        { "ask5_volume", INT } } },
    [0x4439] = { name = "update time", encryptable = false, members = {
        { "inst_no", INT }, { "update_time", INT }, { "update_msec", INT } } },
    [0x443A] = { name = "price banding", encryptable = true, members = {
        { "banding_upper_price", PRICE }, { "banding_lower_price", PRICE } } },
}
-- The update-time field names the instrument the datagram's later fields are of.
local UPDATE_TIME_FIELD = 0x4439
local field_names = {}
for id, f in pairs(FIELDS) do field_names[id] = f.name end

local hf = {
    datagram = ProtoField.none("cffex.datagram", "Datagram"),
    ver = ProtoField.uint8("cffex.ver", "Version"),
    type = ProtoField.uint8("cffex.type", "Type"),
    topicid = ProtoField.uint16("cffex.topicid", "Topic id"),
    trans_id = ProtoField.uint32("cffex.trans_id", "Transaction id"),
    seqno = ProtoField.uint32("cffex.seqno", "Sequence number"),
    num_fields = ProtoField.uint16("cffex.num_fields", "Fields"),
    bodylen = ProtoField.uint16("cffex.bodylen", "Body length"),
    encrypt = ProtoField.uint32("cffex.encrypt", "Encrypt word", base.HEX),
    encrypted = ProtoField.bool("cffex.encrypted", "Encryptable fields encrypted"),
    field = ProtoField.none("cffex.field", "Field"),
    field_id = ProtoField.uint16("cffex.field.id", "Field id", base.HEX, field_names),
    field_len = ProtoField.uint16("cffex.field.len", "Field length"),
    field_encrypted = ProtoField.bool("cffex.field.encrypted", "Encrypted body"),
    field_body = ProtoField.bytes("cffex.field.body", "Body"),
    trailing = ProtoField.bytes("cffex.trailing", "Bytes after the members"),
    instrument_id = ProtoField.string("cffex.instrument_id", "Instrument"),
}
-- One filterable name per member; a price also as a price where the
-- snapshot gives the instrument's encoding.
for _, f in pairs(FIELDS) do
    for _, m in ipairs(f.members) do
        local name, kind = m[1], m[2]
        if kind == DOUBLE then
            hf[name] = ProtoField.double("cffex." .. name, name)
        else
            hf[name] = ProtoField.int64("cffex." .. name, name)
        end
        if kind == PRICE then
            hf[name .. ".value"] = ProtoField.double("cffex." .. name .. ".value", name .. " (price)")
        end
    end
end
local hf_list = {}
for _, v in pairs(hf) do hf_list[#hf_list + 1] = v end
proto.fields = hf_list

local ef = {
    cut_short = ProtoExpert.new("cffex.cut_short", "Frame cut short",
        expert.group.MALFORMED, expert.severity.ERROR),
    overrun = ProtoExpert.new("cffex.field_overrun", "Field overruns its datagram",
        expert.group.MALFORMED, expert.severity.ERROR),
    after_empty = ProtoExpert.new("cffex.after_empty", "Bytes after an empty datagram",
        expert.group.MALFORMED, expert.severity.ERROR),
    member_cut = ProtoExpert.new("cffex.member_cut_short",
        "Member cut short by the field's end (the receiver takes it and the rest as 0)",
        expert.group.MALFORMED, expert.severity.WARN),
    field_count = ProtoExpert.new("cffex.field_count", "Field count differs from the header's",
        expert.group.PROTOCOL, expert.severity.NOTE),
    no_encoding = ProtoExpert.new("cffex.no_encoding", "Instrument not in the snapshot",
        expert.group.PROTOCOL, expert.severity.NOTE),
}
proto.experts = { ef.cut_short, ef.overrun, ef.after_empty, ef.member_cut, ef.field_count,
    ef.no_encoding }

proto.prefs.ports = Pref.range("UDP ports", DEFAULT_PORTS,
    "Destination ports of the feed lines; other ports are tried by the heuristic", 65535)
proto.prefs.heuristic = Pref.bool("Recognise the feed on any UDP port", true,
    "Claim UDP payloads whose datagram headers and fields frame them exactly")
proto.prefs.snapshot = Pref.string("Snapshot file", "",
    "The day's start-of-day snapshot (.YYYYMMDD_V2.bin): prices are then also shown as prices")
proto.prefs.snapshot_lines = Pref.bool("Claim the snapshot's feed lines", true,
    "Also claim the destination ports of the snapshot's feed lines A and B")

-- ---- The snapshot's price encodings and feed lines

-- instrument number -> { base = price, tick = step, id = text }
local encodings = {}
-- Destination ports of the snapshot's feed lines A and B.
local snapshot_ports = {}

-- The snapshot's reader, in the file beside this one.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local snapshot_reader = dofile(here .. "cffex_snapshot.lua")
-- The snapshot file opened as a capture, under the same names.
dofile(here .. "cffex_snapshot_file.lua")(hf)

local function load_snapshot(path)
    encodings, snapshot_ports = {}, {}
    if path == nil or path == "" then return end
    local file = io.open(path, "rb")
    if file == nil then
        report_failure("cffex: cannot open the snapshot file " .. path)
        return
    end
    -- The receiver refuses snapshot files above this size.
    local size = file:seek("end")
    if size == nil or size > 64 * 1024 * 1024 then
        file:close()
        report_failure("cffex: " .. path .. " is too large for a snapshot file")
        return
    end
    file:seek("set", 0)
    local bytes = file:read("*a")
    file:close()
    local parsed, problem, ports = snapshot_reader(bytes)
    if parsed == nil then
        report_failure("cffex: " .. path .. ": " .. problem)
        return
    end
    encodings, snapshot_ports = parsed, ports
end

-- ---- Varints

-- One zig-zag varint at `pos` before `stop`: its Int64 and byte count, or nil
-- when the field ends first. The tenth byte ends a value whatever its top bit,
-- and only its lowest bit counts, as the receiver decodes it.
local function read_varint(tvb, pos, stop)
    local raw = UInt64(0)
    for i = 0, MAX_VARINT_BYTES - 1 do
        if pos + i >= stop then return nil end
        local b = tvb(pos + i, 1):uint()
        if i == MAX_VARINT_BYTES - 1 then
            raw = raw:bor(UInt64(b % 2):lshift(63))
        else
            raw = raw:bor(UInt64(b % 128):lshift(7 * i))
            if b < 128 then
                local half = raw:rshift(1)
                if raw:band(UInt64(1)) == UInt64(1) then half = half:bnot() end
                return Int64(half:lower(), half:higher()), i + 1
            end
        end
    end
    local half = raw:rshift(1)
    if raw:band(UInt64(1)) == UInt64(1) then half = half:bnot() end
    return Int64(half:lower(), half:higher()), MAX_VARINT_BYTES
end

-- ---- Dissection

-- The members of a clear field's body at [pos, stop). Returns the instrument
-- number when the field names one.
local function add_members(tvb, pinfo, tree, pos, stop, desc, inst)
    local named_inst
    for _, m in ipairs(desc.members) do
        local name, kind = m[1], m[2]
        if kind == DOUBLE then
            if stop - pos < DOUBLE_SIZE then
                tree:add_proto_expert_info(ef.member_cut, name .. " needs 8 bytes")
                return named_inst
            end
            local item = tree:add(hf[name], tvb(pos, DOUBLE_SIZE))
            -- The feed sends the largest double for a value it does not have.
            if tvb(pos, DOUBLE_SIZE):float() == MAX_DOUBLE then item:append_text(" (no value)") end
            pos = pos + DOUBLE_SIZE
        else
            local value, used = read_varint(tvb, pos, stop)
            if value == nil then
                if stop > pos then
                    tree:add_proto_expert_info(ef.member_cut, name .. " runs past the field")
                else
                    tree:add_proto_expert_info(ef.member_cut, name .. " missing")
                end
                return named_inst
            end
            local item = tree:add(hf[name], tvb(pos, used), value)
            if name == "inst_no" then named_inst = value:tonumber() end
            if kind == PRICE then
                local enc = inst and encodings[inst]
                if tostring(value) == ABSENT_PRICE then
                    item:append_text(" (no price)")
                elseif enc then
                    local price = enc.base + enc.tick * value:tonumber()
                    tree:add(hf[name .. ".value"], tvb(pos, used), price):set_generated()
                end
            end
            pos = pos + used
        end
    end
    if pos < stop then tree:add(hf.trailing, tvb(pos, stop - pos)) end
    return named_inst
end

-- The fields of a datagram's body at [pos, stop), all within the captured
-- bytes. With `cut`, the frame ends before the body does: a field reaching
-- past `stop` is then shown as far as it goes, the cut being reported once,
-- for the datagram. Returns the number of fields.
local function add_fields(tvb, pinfo, tree, pos, stop, encrypted, cut)
    local count = 0
    local inst
    while pos < stop do
        if stop - pos < FIELD_HEADER_SIZE then
            if not cut then
                tree:add_proto_expert_info(ef.overrun, "field header needs 4 bytes, " ..
                    (stop - pos) .. " left in the datagram")
            end
            return count
        end
        local id = tvb(pos, 2):uint()
        local len = tvb(pos + 2, 2):uint()
        local body_at = pos + FIELD_HEADER_SIZE
        local left = stop - body_at
        local shown = math.min(len, left)
        local desc = FIELDS[id]
        local ftree = tree:add(hf.field, tvb(pos, FIELD_HEADER_SIZE + shown))
        ftree:set_text(string.format("Field 0x%04x %s, %d bytes", id,
            desc and desc.name or "(unknown)", len))
        ftree:add(hf.field_id, tvb(pos, 2))
        ftree:add(hf.field_len, tvb(pos + 2, 2))
        count = count + 1
        if len > left then
            if not cut then
                ftree:add_proto_expert_info(ef.overrun, string.format(
                    "field length %d, %d bytes left in the datagram", len, left))
            end
            if shown > 0 then ftree:add(hf.field_body, tvb(body_at, shown)) end
            return count
        end
        local is_encrypted = encrypted and desc ~= nil and desc.encryptable
        if desc then
            ftree:add(hf.field_encrypted, is_encrypted):set_generated()
        end
        if len > 0 then
            if desc == nil or is_encrypted then
                ftree:add(hf.field_body, tvb(body_at, len))
            else
                local named = add_members(tvb, pinfo, ftree, body_at, body_at + len, desc, inst)
                if id == UPDATE_TIME_FIELD and named then
                    inst = named
                    local enc = encodings[inst]
                    if enc then
                        ftree:add(hf.instrument_id, enc.id):set_generated()
                    elseif next(encodings) ~= nil then
                        ftree:add_proto_expert_info(ef.no_encoding)
                    end
                end
            end
        end
        pos = body_at + len
    end
    return count
end

local function dissect(tvb, pinfo, tree)
    local size = tvb:len()
    pinfo.cols.protocol = "CFFEX"
    local root = tree:add(proto, tvb())
    local seqnos = {}
    local pos = 0
    while pos < size do
        local left = size - pos
        if left < HEADER_SIZE then
            root:add_proto_expert_info(ef.cut_short, string.format(
                "datagram header needs 20 bytes, %d left", left))
            break
        end
        local bodylen = tvb(pos + 14, 2):uint()
        local body_left = left - HEADER_SIZE
        local shown = math.min(bodylen, body_left)
        local dg = root:add(hf.datagram, tvb(pos, HEADER_SIZE + shown))
        local seqno = tvb(pos + 8, 4):uint()
        local encrypt = tvb(pos + 16, 4):uint()
        local encrypted = encrypt >= ENCRYPTED_FLAG and math.floor(encrypt / ENCRYPTED_FLAG) % 2 == 1
        dg:set_text(string.format("Datagram seq %d, %d bytes%s", seqno, bodylen,
            encrypted and ", encrypted" or ""))
        dg:add(hf.ver, tvb(pos, 1))
        dg:add(hf.type, tvb(pos + 1, 1))
        dg:add(hf.topicid, tvb(pos + 2, 2))
        dg:add(hf.trans_id, tvb(pos + 4, 4))
        dg:add(hf.seqno, tvb(pos + 8, 4))
        local nf_item = dg:add(hf.num_fields, tvb(pos + 12, 2))
        dg:add(hf.bodylen, tvb(pos + 14, 2))
        dg:add(hf.encrypt, tvb(pos + 16, 4))
        dg:add(hf.encrypted, encrypted):set_generated()
        seqnos[#seqnos + 1] = tostring(seqno)
        local body_at = pos + HEADER_SIZE
        local count = add_fields(tvb, pinfo, dg, body_at, body_at + shown, encrypted,
            bodylen > body_left)
        if bodylen > body_left then
            dg:add_proto_expert_info(ef.cut_short, string.format(
                "body length %d, %d bytes in the frame", bodylen, body_left))
            break
        end
        if count ~= tvb(pos + 12, 2):uint() then
            nf_item:add_proto_expert_info(ef.field_count, count .. " fields in the body")
        end
        pos = body_at + bodylen
        if bodylen == 0 and pos < size then
            root:add_proto_expert_info(ef.after_empty, string.format(
                "%d bytes after a datagram without a body", size - pos))
            break
        end
    end
    if tvb:reported_len() > size then
        root:add_proto_expert_info(ef.cut_short, string.format(
            "%d of %d bytes captured", size, tvb:reported_len()))
    end
    pinfo.cols.info = #seqnos > 0 and "Seq " .. table.concat(seqnos, ",") or "No whole datagram"
    return size
end

function proto.dissector(tvb, pinfo, tree)
    return dissect(tvb, pinfo, tree)
end

-- Whether the payload is datagrams whose fields fill their bodies exactly,
-- each a known compact field, with an encrypt word the feed uses.
local function looks_like_feed(tvb)
    local size = tvb:len()
    if size < HEADER_SIZE or tvb:reported_len() ~= size then return false end
    local pos = 0
    while pos < size do
        if size - pos < HEADER_SIZE then return false end
        local bodylen = tvb(pos + 14, 2):uint()
        local encrypt = tvb(pos + 16, 4):uint()
        local stop = pos + HEADER_SIZE + bodylen
        if bodylen == 0 or stop > size or (encrypt ~= 0 and encrypt ~= ENCRYPTED_FLAG) then
            return false
        end
        local at, count = pos + HEADER_SIZE, 0
        while at < stop do
            if stop - at < FIELD_HEADER_SIZE or FIELDS[tvb(at, 2):uint()] == nil then
                return false
            end
            at = at + FIELD_HEADER_SIZE + tvb(at + 2, 2):uint()
            count = count + 1
        end
        if at ~= stop or count ~= tvb(pos + 12, 2):uint() then return false end
        pos = stop
    end
    return true
end

local function heuristic(tvb, pinfo, tree)
    if not proto.prefs.heuristic or not looks_like_feed(tvb) then return false end
    dissect(tvb, pinfo, tree)
    return true
end

local udp_ports = DissectorTable.get("udp.port")
local claimed_ports = DEFAULT_PORTS
udp_ports:add(claimed_ports, proto)
proto:register_heuristic("udp", heuristic)

local loaded_snapshot
function proto.prefs_changed()
    if proto.prefs.snapshot ~= loaded_snapshot then
        loaded_snapshot = proto.prefs.snapshot
        load_snapshot(loaded_snapshot)
    end
    local claims = { tostring(proto.prefs.ports) }
    if proto.prefs.snapshot_lines then
        for _, port in ipairs(snapshot_ports) do claims[#claims + 1] = port end
    end
    local ports = table.concat(claims, ","):gsub("^,+", ""):gsub(",+$", "")
    if ports ~= claimed_ports then
        if claimed_ports ~= "" then udp_ports:remove(claimed_ports, proto) end
        if ports ~= "" then udp_ports:add(ports, proto) end
        claimed_ports = ports
    end
end
