/*
 * Keeps each object's reference count and a process-wide tally of live objects, which the
 * constructor and destructor adjust.
 */
#include "engine/base/Ref.h"

#include "engine/base/Assert.h"
#include "engine/base/AutoreleasePool.h"

namespace eng {

namespace {
std::atomic<size_t> g_liveRefs{0};
}

Ref::Ref() : m_referenceCount(1) {
    g_liveRefs.fetch_add(1, std::memory_order_relaxed);
}

Ref::~Ref() {
    g_liveRefs.fetch_sub(1, std::memory_order_relaxed);
}

void Ref::Retain() {
    DH_ASSERT(GetReferenceCount() > 0, "retain of a released object");
    m_referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void Ref::Release() {
    // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
    // acquire-release order makes other threads' earlier writes visible before the delete.
    unsigned before = m_referenceCount.fetch_sub(1, std::memory_order_acq_rel);
    DH_ASSERT(before > 0, "release of a released object");
    if (before == 1) delete this;
}

Ref* Ref::Autorelease() {
    AutoreleasePool::Get().AddObject(this);
    return this;
}

size_t Ref::GetLiveCount() {
    return g_liveRefs.load(std::memory_order_relaxed);
}

}  // namespace eng
