/*
 * Pairs a mutex with its holder's id, which is what lets misuse be refused before the mutex is
 * touched.
 */
#include "CoreLock.h"

#include <cerrno>

namespace rook::sim {

int CoreLock::Lock() {
    if (HeldByCaller()) {
        errno = EDEADLK;
        return -1;
    }
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id(), std::memory_order_release);
    return 0;
}

int CoreLock::Unlock() {
    if (!HeldByCaller()) {
        errno = EPERM;
        return -1;
    }
    // Cleared before the unlock; afterwards it could wipe the next holder's id.
    m_owner.store(std::thread::id{}, std::memory_order_release);
    m_mutex.unlock();
    return 0;
}

}  // namespace rook::sim
