/*
 * Ties a nested collection to the page collection around it, whose marks it has redrawn in place
 * of its own.
 */
#include "title/TitleNodeAchievementCollectionBase.h"

#include "title/TitleNodePageCollection.h"

TitleNodeAchievementCollectionBase::TitleNodeAchievementCollectionBase() : m_parentPageCollection(nullptr) {}

bool TitleNodeAchievementCollectionBase::Init() {
    TitleNodeCollectionBase::Init();
    InitPageNode();
    // Comes after InitPageNode, so the sub-pages exist when one is chosen.
    SetPage(false);
    return true;
}

void TitleNodeAchievementCollectionBase::UpdatePageMark() {
    if (m_parentPageCollection) m_parentPageCollection->UpdatePageMark();
}

void TitleNodeAchievementCollectionBase::SetParentCollection(TitleNodePageCollection* collection) {
    m_parentPageCollection = collection;
    TitleNodeBase::SetParentCollection(collection);
}

void TitleNodeAchievementCollectionBase::SetParentCollection(TitleNodeCollectionBase* collection) {
    // The cast gives null for another kind of collection, after which UpdatePageMark does nothing.
    m_parentPageCollection = dynamic_cast<TitleNodePageCollection*>(collection);
    TitleNodeBase::SetParentCollection(collection);
}
