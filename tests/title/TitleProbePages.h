// Pages for the title tests: a leaf page that counts what it hears and can claim touches, a
// nested collection of such pages, and a page collection holding such pages in place of the game's
// sub-pages (its base still appends the apps page), for the base's own mechanics.
#pragma once

#include <vector>

#include "pagebase/TitleNodeCollectionBase.h"
#include "title/TitleNodePageCollectionBase.h"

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

class ProbePageCollection : public TitleNodePageCollectionBase {
public:
    // Leaf probes first, then a nested collection of nestedPages probes when there are any; the
    // base appends the apps page. Not in a scroller.
    static ProbePageCollection* create(int leaves, int nestedPages = 0) {
        ProbePageCollection* collection = new ProbePageCollection(leaves, nestedPages);
        collection->eng::Layer::Init();
        collection->Init();
        collection->Autorelease();
        return collection;
    }
    void InitPageNode() override {
        for (int i = 0; i < m_leaves; ++i) AddPageNode(ProbePage::create());
        if (m_nestedPages > 0) AddPageNode(ProbeCollection::create(m_nestedPages));
    }
    TitleNodeBase* Sub(size_t i) const { return GetPageNodes()[i]->node; }

private:
    ProbePageCollection(int leaves, int nestedPages)
        : TitleNodePageCollectionBase(nullptr), m_leaves(leaves), m_nestedPages(nestedPages) {}
    int m_leaves;
    int m_nestedPages;
};
