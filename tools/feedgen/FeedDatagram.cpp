/*
 * Turns a datagram's values into its wire bytes. EncodeDatagram opens one builder with the
 * sequence number, the encryption flag and the key, lets FieldAdder append each field in list
 * order, and takes the bytes from Finish.
 */
#include "FeedDatagram.h"

#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"

namespace rook::feedgen {

namespace {

// The four depth groups share one body layout, so the field id alone tells the receiver which side
// and levels the two pairs belong to. The return after the switch only serves a value outside the
// enumeration.
uint16_t DepthFieldId(DepthGroup group) {
    switch (group) {
        case DepthGroup::kBid23:
            return feed::kFieldBid23;
        case DepthGroup::kAsk23:
            return feed::kFieldAsk23;
        case DepthGroup::kBid45:
            return feed::kFieldBid45;
        case DepthGroup::kAsk45:
            return feed::kFieldAsk45;
    }
    return feed::kFieldBid23;
}

// std::visit picks the overload for the type a field holds, so a new FeedField alternative without
// an overload here does not compile. The builder is held by reference and must outlive the adder.
struct FieldAdder {
    feed::DatagramBuilder& builder;

    void operator()(const UpdateTimeField& f) const {
        builder.AddField(feed::kFieldUpdateTime, feed::UpdateTimeBody(f.inst, f.seconds, f.msec));
    }
    void operator()(const BestField& f) const {
        builder.AddField(feed::kFieldBest,
                         feed::BestBody(f.bid, f.bid_volume, f.ask, f.ask_volume));
    }
    void operator()(const DepthField& f) const {
        builder.AddField(DepthFieldId(f.group),
                         feed::DepthBody(f.price1, f.volume1, f.price2, f.volume2));
    }
    void operator()(const LastMatchField& f) const {
        builder.AddField(feed::kFieldLastMatch,
                         feed::LastMatchBody(f.last, f.volume, f.turnover, f.open_interest));
    }
    void operator()(const StaticField& f) const {
        builder.AddField(feed::kFieldStatic,
                         feed::StaticBody(f.open, f.high, f.low, f.close, f.upper_limit,
                                          f.lower_limit, f.settlement, f.delta));
    }
    void operator()(const BandingField& f) const {
        builder.AddField(feed::kFieldBanding, feed::BandingBody(f.upper, f.lower));
    }
};

}  // namespace

std::vector<uint8_t> EncodeDatagram(const FeedDatagram& datagram, uint8_t xor_key) {
    feed::DatagramBuilder builder(datagram.seqno, datagram.encrypted, xor_key);
    const FieldAdder adder{builder};
    for (const FeedField& field : datagram.fields) std::visit(adder, field);
    return builder.Finish();
}

}  // namespace rook::feedgen
