// AutoreleasePool: the references handed over by Ref::Autorelease, dropped all at once by Drain()
// at the end of every frame (Director::MainLoop). Main thread only. Draining keeps the storage,
// so a steady frame allocates nothing here.
#pragma once

#include <cstddef>
#include <vector>

namespace eng {

class Ref;

class AutoreleasePool {
public:
    static AutoreleasePool& Get();

    void AddObject(Ref* object);
    // Releases every pooled reference; objects autoreleased while draining are released too.
    void Drain();
    bool Contains(const Ref* object) const;
    size_t GetSize() const { return m_objects.size(); }

private:
    std::vector<Ref*> m_objects;
    std::vector<Ref*> m_draining;
};

}  // namespace eng
