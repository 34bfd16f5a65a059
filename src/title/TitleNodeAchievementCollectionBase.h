// TitleNodeAchievementCollectionBase: a nested collection of the page collection whose page marks
// are the parent's: it forwards its mark updates there. Subclasses create the sub-pages. Main
// thread.
#pragma once

#include "pagebase/TitleNodeCollectionBase.h"

class TitleNodePageCollection;

class TitleNodeAchievementCollectionBase : public TitleNodeCollectionBase {
public:
    TitleNodeAchievementCollectionBase();

    // The collection base, the sub-pages, then the first sub-page on screen.
    bool Init() override;
    virtual void InitPageNode() = 0;
    // The parent page collection redraws its marks.
    void UpdatePageMark() override;

    // Also the page's parent collection.
    void SetParentCollection(TitleNodePageCollection* collection);
    // The same when told through the page interface; a collection of another kind clears it.
    void SetParentCollection(TitleNodeCollectionBase* collection) override;
    TitleNodePageCollection* GetParentPageCollection() const { return m_parentPageCollection; }

protected:
    TitleNodePageCollection* m_parentPageCollection;  // not owned
};
