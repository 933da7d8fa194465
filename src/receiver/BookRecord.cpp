// The book as the application receives it.
#include "feed/BookConvert.h"
#include "receiver/BookValues.h"
#include "receiver/RookCffexMdApiImpl.h"

using book_values::kTrustAll;

bool CRookCffexMdApiImpl::convert_data(RookCffexMdType& updatebuf, depth_market_data_field& refmd,
                                       CRookCffexMdApiImpl& refCffexMdApiImpl) {
    const bool trusted =
        GetTrustFlag(refCffexMdApiImpl.m_depth_market_trust_flag, refmd.inst_id) == kTrustAll;
    FillUserRecord(updatebuf, refmd, trusted);
    return trusted;
}

int32_t CRookCffexMdApiImpl::GetTrustFlag(CInstrumentMap<int32_t>& refTrustFlagMap,
                                          int32_t inst_no) {
    const int32_t* trust = refTrustFlagMap.Find(inst_no);
    return trust == nullptr ? 0 : *trust;
}
