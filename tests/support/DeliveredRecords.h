// What a test reads back of the records the library delivers: every record
// the callback saw, where it lay, and copies of its packed fields.
#pragma once

#include <vector>

#include "rook/RookCffexMdApi.h"

namespace Rook_U50::test {

// A copy of a field of a packed record: assertions take their values by
// reference, which a packed field cannot give.
template <class T>
T Value(T field) {
    return field;
}

// Records what reaches the callback: where each record lay and a copy of it.
class CRecordingSpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType* pMarketData) override {
        addresses.push_back(pMarketData);
        records.push_back(*pMarketData);
    }
    std::vector<const RookCffexMdType*> addresses;
    std::vector<RookCffexMdType> records;
};

}  // namespace Rook_U50::test
