// The book as the application receives it, and the price of an encoded value
// outside the field handler.
#include "feed/BookConvert.h"
#include "receiver/BookValues.h"
#include "receiver/RookCffexMdApiImpl.h"

using book_values::kAbsentEncodedPrice;
using book_values::kTrustAll;

double CRookCffexMdApiImpl::get_price(const int64_t* src_price,
                                      CRookCffexMdApiImpl& refCffexMdApiImpl) {
    const int64_t encoded = *src_price;
    if (encoded == kAbsentEncodedPrice) {
        return kAbsentPriceMarker;
    }
    return book_values::PriceOf(
        encoded, refCffexMdApiImpl.m_ins_price_infos.Entry(refCffexMdApiImpl.m_last_inst_id));
}

void CRookCffexMdApiImpl::convert_data(RookCffexMdType& updatebuf, depth_market_data_field& refmd,
                                       CRookCffexMdApiImpl& refCffexMdApiImpl) {
    const bool trusted =
        GetTrustFlag(refCffexMdApiImpl.m_depth_market_trust_flag, refmd.inst_id) == kTrustAll;
    FillUserRecord(updatebuf, refmd, trusted);
}

int32_t CRookCffexMdApiImpl::GetTrustFlag(CInstrumentMap<int32_t>& refTrustFlagMap,
                                          int32_t inst_no) {
    const int32_t* trust = refTrustFlagMap.Find(inst_no);
    return trust == nullptr ? 0 : *trust;
}
