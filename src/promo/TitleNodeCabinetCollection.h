// TitleNodeCabinetCollection: the other-apps cabinet, the first sub-page strip of the page
// collection: one TitleNodeCabinet shelf page per nine apps of catalogue group 1, built once half
// a second after it is made. Where the host's icon ad view is available it is made here, and shown
// only while the cabinet is the page in view. Its page marks are the parent's. Main thread.
#pragma once

#include "pagebase/TitleNodeCollectionBase.h"

class TitleNodeCabinetCollection : public TitleNodeCollectionBase {
public:
    enum State {
        kStateIdle = 0,
        kStateWait = 1,
        kStateBuildPages = 2,
    };
    static constexpr float kBuildDelay = 0.5f;
    static constexpr int kCabinetGroup = 1;

    // Autoreleased, with the layer set up; the page collection tells it its parent, then Init().
    static TitleNodeCabinetCollection* create();
    ~TitleNodeCabinetCollection() override;

    // The collection base, the host's icon ad view (hidden), the first page on screen.
    bool Init() override;
    void tick(float dt) override;
    void ScrollStart() override;
    void ScrollEnd() override;
    // The parent page collection redraws its marks.
    void UpdatePageMark() override;
    void SetParentCollection(TitleNodeCollectionBase* collection) override;

    int GetState() const { return m_state; }
    int GetIconAdViewId() const { return m_iconAdViewId; }

    void DumpExtra(eng::DumpWriter& w) const override;

protected:
    TitleNodeCabinetCollection();

private:
    void tickStateBuildPages();
    // This collection and its parent stand at x 0: the cabinet is the page in view.
    bool IsInView() const;

    TitleNodeCollectionBase* m_parentPageCollection;  // not owned
    int m_iconAdViewId;                                   // host view handle, 0 none
    int m_state;
    float m_waitTimer;
};
