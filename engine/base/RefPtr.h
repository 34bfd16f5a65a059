// RefPtr<T>: an owning handle on a Ref object (retains on take, releases on drop). Prefer it over
// bare Retain/Release pairs in new code. Converts implicitly to T* for calls.
#pragma once

#include <utility>

namespace eng {

template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* object) : m_object(object) {  // NOLINT: implicit by design
        if (m_object) m_object->Retain();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_object) {}
    RefPtr(RefPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    template <class U>
    RefPtr(const RefPtr<U>& other) : RefPtr(other.Get()) {}
    ~RefPtr() { Reset(); }

    RefPtr& operator=(const RefPtr& other) {
        Reset(other.m_object);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    RefPtr& operator=(T* object) {
        Reset(object);
        return *this;
    }

    // Takes over a reference the caller already owns (no extra retain).
    static RefPtr Adopt(T* object) {
        RefPtr p;
        p.m_object = object;
        return p;
    }

    void Reset(T* object = nullptr) {
        if (object) object->Retain();
        T* old = m_object;
        m_object = object;
        if (old) old->Release();  // after the swap: releasing may destroy things that look at us
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    operator T*() const { return m_object; }  // NOLINT: implicit by design

private:
    T* m_object = nullptr;
};

}  // namespace eng
