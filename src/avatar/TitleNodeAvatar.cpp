/*
 * Builds the page in two steps: create runs the layer's own Init and then the page's, which adds
 * the title picture first and the account screen after it. From then on the page keeps no touch
 * state of its own: touches and avatar refreshes go straight to m_idle, and the touch handlers
 * answer false while there is none.
 */
#include "avatar/TitleNodeAvatar.h"

#include "avatar/TitleNodeAvatarIdle.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "shell/SpriteUnRetina.h"

TitleNodeAvatar* TitleNodeAvatar::create(PageScroller* scroller, const eng::Rect& titleRect,
                                         const char* titleImage) {
    return eng::InitAutoreleased(
        new TitleNodeAvatar(scroller, titleRect, titleImage),
        [](TitleNodeAvatar* page) { return page->eng::Layer::Init() && page->Init(); });
}

TitleNodeAvatar::TitleNodeAvatar(PageScroller* scroller, const eng::Rect& titleRect,
                                 const char* titleImage)
    : m_scroller(scroller),
      m_titleRect(titleRect),
      m_titleImage(titleImage ? titleImage : "main.png"),
      m_idle(nullptr),
      m_titleSprite(nullptr) {
    m_isEnableShowAd = true;
}

bool TitleNodeAvatar::Init() {
    TitleNodeBase::Init();
    const eng::Director& director = eng::Director::Get();
    // The file name alone picks the branch: a name with "dot" in it is taken for half-resolution
    // art, so renaming a picture can change both its scale and its height on the page.
    if (m_titleImage.find("dot") != std::string::npos) {
        // Half-resolution art: every pixel drawn as a 2 x 2 block.
        SpriteUnRetina* title = SpriteUnRetina::create(m_titleImage, m_titleRect);
        if (title) {
            AddUpdateNeedTexture(title->GetTexture());
            title->SetScale(2);
            title->SetPosition(director.ConvertToGL(eng::Point(160, 31)));
            AddChild(title);
        }
        m_titleSprite = title;
    } else {
        // A missing picture leaves m_titleSprite null and the page still comes up.
        m_titleSprite = eng::Sprite::create(m_titleImage, m_titleRect);
        if (m_titleSprite) {
            m_titleSprite->SetPosition(director.ConvertToGL(eng::Point(160, 24)));
            AddChild(m_titleSprite);
        }
    }
    m_idle = TitleNodeAvatarIdle::create(m_scroller, 0);
    AddChild(m_idle);
    return true;
}

bool TitleNodeAvatar::ToucheBegan(const eng::TouchSet& touches) {
    return m_idle && m_idle->ToucheBegan(touches);
}

bool TitleNodeAvatar::ToucheMoved(const eng::TouchSet& touches) {
    return m_idle && m_idle->ToucheMoved(touches);
}

bool TitleNodeAvatar::ToucheEnded(const eng::TouchSet& touches) {
    return m_idle && m_idle->ToucheEnded(touches);
}

void TitleNodeAvatar::UpdateAvatarInfo() {
    if (m_idle) m_idle->UpdateAvatarInfo();
}
