// Shared pieces of the page tests: the title scene fixture with a way to run one page on its own in
// a scene, touches handed to a page directly (pages never hear the dispatcher), and lookups of
// what a page drew by the UI point it sits at.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/core/Touch.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "tests/title/TitleFixture.h"

namespace eng {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}
}  // namespace eng

// One finger at a view point, as a page receives it from its scroller or collection.
class PageTouch {
public:
    PageTouch(float x, float y)
        : m_touch(eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(0, eng::Point(x, y)))) {
        m_set.Add(m_touch.Get());
    }
    void MoveTo(float x, float y) { m_touch->MoveTo(eng::Point(x, y)); }
    const eng::TouchSet& Set() const { return m_set; }

private:
    eng::RefPtr<eng::Touch> m_touch;
    eng::TouchSet m_set;
};

class PageTest : public TitleTest {
protected:
    // Ends the scene of an earlier case, as in a fresh process. Call it before building a page:
    // the director's reset also drops steps a page scheduled while being built.
    void NewStage() {
        if (!eng::Director::Get().GetRunningScene()) return;
        m_scene = nullptr;
        eng::Director::Get().Reset();
    }
    // Runs a scene that holds only this page, and steps one frame.
    void RunAlone(eng::Node* page) {
        ASSERT_EQ(eng::Director::Get().GetRunningScene(), nullptr) << "NewStage() first";
        m_scene = eng::Scene::create();
        m_scene->AddChild(page);
        eng::Director::Get().RunWithScene(m_scene);
        Frames(1);
    }

    static float UiY(const eng::Node* node) { return 480 - node->GetPositionY(); }
    static bool At(const eng::Node* node, float x, float uiY) {
        return node->GetPositionX() == x && UiY(node) == uiY;
    }
    static std::string FileOf(const eng::Sprite* sprite) {
        return sprite->GetTexture() ? sprite->GetTexture()->GetFileName() : std::string();
    }
    template <class T>
    static std::vector<T*> ChildrenOf(const eng::Node* parent) {
        std::vector<T*> out;
        if (!parent) return out;
        for (const eng::RefPtr<eng::Node>& child : parent->GetChildren()) {
            if (T* t = dynamic_cast<T*>(child.Get())) out.push_back(t);
        }
        return out;
    }
    // Direct children of the page that are sprites of this file.
    static std::vector<eng::Sprite*> SpritesOf(const eng::Node* parent, const std::string& file) {
        std::vector<eng::Sprite*> out;
        for (eng::Sprite* s : ChildrenOf<eng::Sprite>(parent)) {
            if (FileOf(s).find(file) != std::string::npos) out.push_back(s);
        }
        return out;
    }
    static eng::SpriteBatch* BatchOf(const eng::Node* parent, const std::string& file) {
        for (eng::SpriteBatch* b : ChildrenOf<eng::SpriteBatch>(parent)) {
            if (b->GetTexture() && b->GetTexture()->GetFileName().find(file) != std::string::npos) return b;
        }
        return nullptr;
    }
    static eng::Label* LabelAt(const eng::Node* parent, float x, float uiY) {
        for (eng::Label* l : ChildrenOf<eng::Label>(parent)) {
            if (At(l, x, uiY)) return l;
        }
        return nullptr;
    }
    static std::vector<eng::Label*> LabelsOnRow(const eng::Node* parent, float uiY) {
        std::vector<eng::Label*> out;
        for (eng::Label* l : ChildrenOf<eng::Label>(parent)) {
            if (UiY(l) == uiY) out.push_back(l);
        }
        return out;
    }
};
