// An optional reference: one pointer, null when empty.
#pragma once

namespace Rook_U50 {

template <class T>
class CUSTOptional {
  public:
    CUSTOptional() = default;
    explicit CUSTOptional(T& ref) : m_pointer(&ref) {}

    // The held object's address, and `has` set when one is held. An address
    // rather than a reference: binding a reference to nothing is undefined.
    T* GetData(bool& has) const {
        has = m_pointer != nullptr;
        return m_pointer;
    }
    bool HasValue() const { return m_pointer != nullptr; }

  private:
    T* m_pointer = nullptr;
};

}  // namespace Rook_U50
