#include "title/HowtoLayerBase.h"

#include <string>

#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "platform/MyAPI.h"

const eng::Rect HowtoLayerBase::kCloseRect(8, 8, 32, 32);

HowtoLayerBase::HowtoLayerBase() : m_closePressed(0), m_picture(nullptr), m_closing(false) {}

bool HowtoLayerBase::Init() {
    if (!InitWithColor(eng::Color4B(255, 255, 255, 255))) return false;
    SetTouchEnabled(true);
    SetKeypadEnabled(true);

    // The picture differs by language; the host's text names it. Without a name the screen
    // stays white and the corner still closes it.
    std::string name;
    MyAPI::GetString("screenHowto", name, -1);
    if (!name.empty()) {
        if (eng::Sprite* picture = eng::Sprite::create(name)) {
            picture->SetPosition(160, 240);
            AddChild(picture);
            m_picture = picture;
        }
    }
    return true;
}

void HowtoLayerBase::TouchesBegan(const eng::TouchSet& touches) {
    if (m_closing) return;
    for (eng::Touch* touch : touches) {
        if (kCloseRect.ContainsPoint(touch->GetLocationInView())) m_closePressed = 1;
    }
}

void HowtoLayerBase::TouchesEnded(const eng::TouchSet& touches) {
    // Where the finger was lifted does not matter: a press in the corner is enough.
    if (!m_closing && m_closePressed == 1) {
        MyAPI::PlayEffectAsync("se00", false);
        eng::Director::Get().PopScene();
        m_closing = true;
    }
    LayerBase::TouchesEnded(touches);
}

void HowtoLayerBase::DumpExtra(eng::DumpWriter& w) const {
    w.Field("closePressed", m_closePressed);
    w.Field("closing", m_closing);
}
