/*
 * Reads the decode settings through an unchecked downcast, so the object must really be a
 * CRookCffexMdApiImpl.
 */
#include "ReceiverWorkMode.h"

#include "receiver/RookCffexMdApiImpl.h"

namespace rook::replay {

ReceiverWorkMode WorkModeOf(const CRookCffexMdApi& started) {
    const auto& receiver = static_cast<const CRookCffexMdApiImpl&>(started);
    return {receiver.WorkMode(), receiver.KeyType()};
}

}  // namespace rook::replay
