// Ref: the engine's intrusive reference count. An object starts with one reference owned by its
// creator; `create()` functions hand that reference to the autorelease pool, which drops it at the
// end of the frame, so an object nobody retained is gone after the frame. Parents retain their
// children, containers what they hold. Counting is atomic; the autorelease pool is main-thread only.
#pragma once

#include <atomic>
#include <cstddef>

namespace eng {

class Ref {
public:
    Ref();
    virtual ~Ref();
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void Retain();
    // Drops one reference; the object deletes itself when none is left.
    void Release();
    // Hands one reference to the autorelease pool (released at the end of the frame).
    Ref* Autorelease();
    unsigned GetReferenceCount() const { return m_referenceCount.load(std::memory_order_relaxed); }

    // Number of Ref objects alive in the process (leak checks in tests).
    static size_t GetLiveCount();

private:
    std::atomic<unsigned> m_referenceCount;
};

// new T(args...) with its creator's reference handed to the autorelease pool.
template <class T, class... Args>
T* MakeAutoreleased(Args&&... args) {
    T* object = new T(static_cast<Args&&>(args)...);
    object->Autorelease();
    return object;
}

// The one rule of a create() with an initialisation step: the object is autoreleased once
// init(object) succeeds; a failed init releases it and gives null, so no caller holds a half-built
// object. Without init the object's own Init() is the step.
template <class T, class InitFn>
T* InitAutoreleased(T* object, InitFn&& init) {
    if (!init(object)) {
        object->Release();
        return nullptr;
    }
    object->Autorelease();
    return object;
}
template <class T>
T* InitAutoreleased(T* object) {
    return InitAutoreleased(object, [](T* o) { return o->Init(); });
}

}  // namespace eng
