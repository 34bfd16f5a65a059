/*
 * Pins down who owns an object at each moment: the autorelease pool, a parent node, a RefPtr or a
 * manual Retain. The tests read the reference count while an object is alive and a death counter
 * or the global live count once it may be gone. Draining the pool, directly or at the end of a
 * frame, gives up its references, so the expected counts depend on where the drain falls.
 */
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "tests/engine/EngineFixture.h"

namespace {

// Counts its own destruction so ownership mistakes show up as a wrong count.
struct Probe : eng::Ref {
    explicit Probe(int* deaths) : m_deaths(deaths) {}
    ~Probe() override { ++*m_deaths; }
    // Points to a counter in the test, which must outlive the probe because the destructor writes
    // to it.
    int* m_deaths;
};

using RefCounting = EngineTest;

TEST_F(RefCounting, UnretainedCreateIsGoneAfterTheFrame) {
    int deaths = 0;
    Probe* p = eng::MakeAutoreleased<Probe>(&deaths);
    EXPECT_EQ(p->GetReferenceCount(), 1u);
    EXPECT_TRUE(eng::AutoreleasePool::Get().Contains(p));
    RunScene();
    EXPECT_EQ(deaths, 0) << "alive for the rest of the frame";
    // The pool holds the last reference, so p dangles after this frame and the check uses the
    // counter instead.
    Frames(1);
    EXPECT_EQ(deaths, 1);
}

TEST_F(RefCounting, RetainedObjectOutlivesTheDrainUntilReleased) {
    int deaths = 0;
    Probe* p = eng::MakeAutoreleased<Probe>(&deaths);
    // The count goes to 2, the drain takes the pool's share, and the Release below takes the last
    // one.
    p->Retain();
    eng::AutoreleasePool::Get().Drain();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->GetReferenceCount(), 1u);
    p->Release();
    EXPECT_EQ(deaths, 1);
}

TEST_F(RefCounting, ParentRetainsChildUntilRemoved) {
    RunScene();
    eng::Node* parent = eng::Node::create();
    eng::Node* child = eng::Node::create();
    // The parent is not in the scene, so without this it would go with the pool at the end of the
    // frame.
    parent->Retain();
    parent->AddChild(child);
    // One reference is the pool's and one the parent's.
    EXPECT_EQ(child->GetReferenceCount(), 2u);
    Frames(1);
    EXPECT_EQ(child->GetReferenceCount(), 1u) << "the pool's reference went at frame end";
    eng::RefPtr<eng::Node> watch(child);
    parent->RemoveChild(child);
    EXPECT_EQ(child->GetReferenceCount(), 1u) << "only our handle is left";
    EXPECT_EQ(child->GetParent(), nullptr);
    // Balances the Retain above.
    parent->Release();
}

TEST_F(RefCounting, DestroyingAParentDestroysItsChildren) {
    size_t before = eng::Ref::GetLiveCount();
    {
        eng::RefPtr<eng::Node> parent(eng::Node::create());
        for (int i = 0; i < 3; ++i) parent->AddChild(eng::Node::create());
        // Empties the pool while the parent is still held; otherwise the pool's references would
        // keep the nodes alive past the block. The four are the parent and its three children.
        eng::AutoreleasePool::Get().Drain();
        EXPECT_EQ(eng::Ref::GetLiveCount(), before + 4);
    }
    EXPECT_EQ(eng::Ref::GetLiveCount(), before);
}

TEST_F(RefCounting, ObjectsAutoreleasedWhileDrainingAreDrainedToo) {
    int deaths = 0;
    // An object whose destructor autoreleases another: both go in one drain.
    struct Chain : eng::Ref {
        Chain(int* d, bool spawn) : deaths(d), spawnOnDeath(spawn) {}
        ~Chain() override {
            ++*deaths;
            // Passing false ends the chain after the second object, hence two deaths.
            if (spawnOnDeath) eng::MakeAutoreleased<Chain>(deaths, false);
        }
        int* deaths;
        bool spawnOnDeath;
    };
    eng::MakeAutoreleased<Chain>(&deaths, true);
    eng::AutoreleasePool::Get().Drain();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(eng::AutoreleasePool::Get().GetSize(), 0u);
}

TEST_F(RefCounting, RefPtrCopiesMovesAndResets) {
    int deaths = 0;
    Probe* raw = new Probe(&deaths);
    // Adopt takes over the reference that new created without adding one, so the count stays at 1.
    eng::RefPtr<Probe> a = eng::RefPtr<Probe>::Adopt(raw);
    EXPECT_EQ(raw->GetReferenceCount(), 1u);
    {
        eng::RefPtr<Probe> b = a;
        EXPECT_EQ(raw->GetReferenceCount(), 2u);
        // A move hands the reference over: b becomes null and the count stays at 2 for a and c.
        eng::RefPtr<Probe> c = std::move(b);
        EXPECT_EQ(b.Get(), nullptr);
        EXPECT_EQ(raw->GetReferenceCount(), 2u);
    }
    EXPECT_EQ(raw->GetReferenceCount(), 1u);
    eng::RefPtr<Probe>& same = a;
    // The count is 1 here, so an assignment that released the old object before retaining the new
    // one would destroy it.
    a = same;  // self-assignment keeps the object
    EXPECT_EQ(deaths, 0);
    a.Reset();
    EXPECT_EQ(deaths, 1);
}

}  // namespace
