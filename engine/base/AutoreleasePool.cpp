#include "engine/base/AutoreleasePool.h"

#include <algorithm>

#include "engine/base/Ref.h"

namespace eng {

AutoreleasePool& AutoreleasePool::Get() {
    // Never destroyed: objects may still be autoreleased while the process ends.
    static AutoreleasePool* pool = new AutoreleasePool();
    return *pool;
}

void AutoreleasePool::AddObject(Ref* object) {
    if (m_objects.capacity() == 0) m_objects.reserve(256);
    m_objects.push_back(object);
}

void AutoreleasePool::Drain() {
    // Releasing may destroy objects whose destructors autorelease others: keep going until empty.
    while (!m_objects.empty()) {
        m_draining.swap(m_objects);
        for (Ref* object : m_draining) object->Release();
        m_draining.clear();
    }
}

bool AutoreleasePool::Contains(const Ref* object) const {
    return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
}

}  // namespace eng
