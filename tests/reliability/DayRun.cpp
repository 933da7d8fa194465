/*
 * Turns a generated day into the files and frames a receiver needs, and what it delivers back into
 * the generator's form. WriteDayFiles supplies the configuration paths, CStartedReceiver starts
 * from one of them, and FeedAndPoll then passes it the frames of InOrderFrames or ArrivalFrames
 * one at a time. The board, the register driver and the filter are shared by the whole process, so
 * ResetBoardState has to run before the next day's receiver starts. Delivered records go through
 * AsExpected before they are compared with the model.
 */
#include "DayRun.h"

#include "BoardKeyTable.h"
#include "DayWriter.h"
#include "board/DriveRegEnyx.h"
#include "board_sim/SimBoard.h"
#include "feedlib/Frame.h"
#include "filter/CffexMdFilter.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace reliability_test {

namespace {

constexpr uint32_t kBoard = 0;

// Up to the first NUL, within the field's width.
template <size_t N>
std::string Text(const char (&field)[N]) {
    // A field filled to its last byte has no NUL, so the scan also stops at N: eight characters in
    // a char[8] give all eight, without reading past the field.
    size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return std::string(field, length);
}

}  // namespace

std::vector<std::string> WriteDayFiles(const receiver_test::CScratchDir& dir,
                                       const rook::feedgen::GeneratedDay& day) {
    // The name is derived from the same fixed clock that CStartedReceiver installs; with another
    // clock the receiver would look for another file.
    dir.WriteBytes(receiver_test::SnapshotNameFor(receiver_test::FixedClock()),
                   rook::feed::EncodeSnapshot(day.snapshot));
    std::string keyTable;
    if (day.options.board_segment) {
        keyTable = dir.WriteBytes(rook::feedgen::kKeyTableFileName,
                                  rook::feedgen::BoardKeyTable(day.snapshot.code_segment));
    }
    std::vector<std::string> configs;
    for (const rook::feedgen::ChannelResult& channel : day.channels) {
        const int number = channel.channel.channel;
        configs.push_back(dir.WriteText(
            "ch" + std::to_string(number) + ".ini",
            rook::feedgen::ConfigText(day, number, dir.Path(), dir.Path(), keyTable)));
    }
    return configs;
}

void ResetBoardState() {
    CCffexMdFilter::GetInstance().ResetForTest();
    rook::sim::ResetBoards();
    Rook_U50::CDrvRegEnyx::GetInstance().ResetForTest();
}

CStartedReceiver::CStartedReceiver(const std::string& config)
    : m_api(CRookCffexMdApi::CreateRookCffexMdApi()) {
    // The clock has to be replaced before RookStart, which finds the day's snapshot by a name made
    // from it.
    Peer::Clock(Impl()) = &receiver_test::FixedClock;
    m_log = std::make_unique<CDeliveryLog>(Impl());
    m_startResult = m_api.RookStart(*m_log, config.c_str());
}

// The destroyer runs in the destructor's body, before the members go, so the log passed to
// RookStart outlives the receiver.
CStartedReceiver::~CStartedReceiver() {
    CRookCffexMdApi::DestroyRookCffexMdApi(m_api);
}

bool FeedAndPoll(CStartedReceiver& receiver, const std::vector<uint8_t>& frame) {
    // Any count but 1 returns before the poll, so the receiver is not polled for a frame that was
    // not queued or was queued more than once.
    if (rook::sim::FeedFrame(kBoard, frame.data(), frame.size()) != 1) {
        return false;
    }
    receiver.Api().RookRecv();
    return true;
}

std::vector<std::vector<uint8_t>> InOrderFrames(const rook::feedgen::GeneratedDay& day) {
    const rook::feed::FrameAddr lineA = rook::feedgen::AddressOf(rook::feedgen::Line::kA).frame;
    std::vector<std::vector<uint8_t>> frames;
    frames.reserve(day.datagrams.size());
    for (const rook::feedgen::FeedDatagram& datagram : day.datagrams) {
        frames.push_back(rook::feed::BuildFrame(
            lineA, rook::feedgen::EncodeDatagram(datagram, day.options.xor_key)));
    }
    return frames;
}

std::vector<std::vector<uint8_t>> ArrivalFrames(const rook::feedgen::GeneratedDay& day) {
    std::vector<std::vector<uint8_t>> frames;
    frames.reserve(day.lines.arrivals.size());
    // The arrivals set the number and order of the frames, not the datagrams: a duplicate adds a
    // frame and a lost copy adds none.
    for (const rook::feedgen::Arrival& arrival : day.lines.arrivals) {
        frames.push_back(rook::feedgen::FrameOf(day, arrival));
    }
    return frames;
}

// The numbered levels become array positions counted from 0, so bid3_price is bid_price[2]. The
// channel is the caller's to supply.
rook::feedgen::ExpectedRecord AsExpected(const RookCffexMdType& r, int channel) {
    rook::feedgen::ExpectedRecord e;
    e.channel = channel;
    e.inst_no = r.inst_no;
    e.trading_day = Text(r.trading_day);
    e.instrument_id = Text(r.instrument_id);
    e.update_time = r.UpdateTime;
    e.update_msec = r.update_msec;
    e.volume = r.volume;
    e.last_price = r.last_price;
    e.turn_over = r.turn_over;
    e.open_interest = r.open_interest;
    e.bid_volume = {r.bid1_volume, r.bid2_volume, r.bid3_volume, r.bid4_volume, r.bid5_volume};
    e.ask_volume = {r.ask1_volume, r.ask2_volume, r.ask3_volume, r.ask4_volume, r.ask5_volume};
    e.bid_price = {r.bid1_price, r.bid2_price, r.bid3_price, r.bid4_price, r.bid5_price};
    e.ask_price = {r.ask1_price, r.ask2_price, r.ask3_price, r.ask4_price, r.ask5_price};
    e.high_price = r.high_price;
    e.low_price = r.low_price;
    e.open_price = r.open_price;
    e.close_price = r.close_price;
    e.upper_limit_price = r.upper_limit_price;
    e.lower_limit_price = r.lower_limit_price;
    e.settlement_price = r.settlement_price;
    e.curr_delta = r.curr_delta;
    e.trust_flag = r.trust_flag;
    return e;
}

}  // namespace reliability_test
