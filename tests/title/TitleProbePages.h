// Pages for the title tests: a leaf page that counts what it hears and can claim touches, and a
// nested collection of such pages. They stand where the game's sub-pages go in the page collection.
#pragma once

#include <vector>

#include "title/TitleNodeCollectionBase.h"

class ProbePage : public TitleNodeBase {
public:
    static ProbePage* create() {
        ProbePage* page = new ProbePage();
        page->Init();
        page->Autorelease();
        return page;
    }
    bool ToucheBegan(const eng::TouchSet&) override {
        ++m_began;
        return m_claimBegan;
    }
    bool ToucheMoved(const eng::TouchSet&) override {
        ++m_moved;
        return m_claimMoved;
    }
    bool ToucheEnded(const eng::TouchSet&) override {
        ++m_ended;
        return false;
    }
    void TouchCancel() override { ++m_cancelled; }
    void SetPage(bool left) override { m_setPage.push_back(left); }

    bool m_claimBegan = false;
    bool m_claimMoved = false;
    int m_began = 0;
    int m_moved = 0;
    int m_ended = 0;
    int m_cancelled = 0;
    std::vector<bool> m_setPage;
};

class ProbeCollection : public TitleNodeCollectionBase {
public:
    static ProbeCollection* create(int pages) {
        ProbeCollection* collection = new ProbeCollection();
        collection->Init();
        for (int i = 0; i < pages; ++i) collection->AddPageNode(ProbePage::create());
        collection->Autorelease();
        return collection;
    }
    ProbePage* Page(size_t i) const { return static_cast<ProbePage*>(GetPageNodes()[i]->node); }
};
