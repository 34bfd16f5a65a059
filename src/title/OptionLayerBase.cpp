/*
 * Shows two switches and a close corner, and turns a press and its release into one action.
 * TouchesBegan records which control was hit, TouchesEnded acts on it, and UpdateState redraws the
 * switches from the shared settings object, which alone holds their state. Init notes both values
 * at open, so that closing can tell whether anything needs saving.
 */
#include "title/OptionLayerBase.h"

#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/core/Touch.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"

const eng::Rect OptionLayerBase::kSwitchOnRect(146, 42, 48, 48);
const eng::Rect OptionLayerBase::kSwitchOffRect(198, 42, 48, 48);
// Tested against GetLocationInView, so y runs down from the top: the corner spans 8 to 40 on both
// axes. The switches are hit-tested with GetLocation instead.
const eng::Rect OptionLayerBase::kCloseRect(8, 8, 32, 32);

namespace {

// Switch positions in UI points (centres).
const eng::Point kMusicSwitchUI(88, 124);
const eng::Point kSoundSwitchUI(232, 124);

// One touch of the set over the sprite is enough, and it need not be the finger that made the
// press.
bool AnyTouchHits(eng::Node* sprite, const eng::TouchSet& touches) {
    for (eng::Touch* touch : touches) {
        if (MyAPI::IsHit(sprite, touch->GetLocation())) return true;
    }
    return false;
}

}  // namespace

OptionLayerBase::OptionLayerBase()
    : m_settings(nullptr),
      m_switchBatch(nullptr),
      m_musicSwitch(nullptr),
      m_soundSwitch(nullptr),
      m_musicAtOpen(false),
      m_soundAtOpen(false),
      m_active(true),
      m_pressed(kPressedNone) {}

bool OptionLayerBase::Init() {
    if (!InitWithColor(eng::Color4B(255, 255, 255, 255))) return false;
    SetTouchEnabled(true);
    SetKeypadEnabled(true);

    // Must be set before UpdateState runs at the end of Init, since that reads both settings
    // through this pointer.
    m_settings = CSettings::sharedSettings();
    m_musicAtOpen = m_settings->m_settingMusic;
    m_soundAtOpen = m_settings->m_settingSound;

    if (eng::Sprite* back = eng::Sprite::create(MyAPI::IsLangJapanese() ? "screen_option_ja.png" : "screen_option.png")) {
        back->SetPosition(160, 240);
        AddChild(back);
    }

    // Without the sheet both switch pointers stay null and UpdateState skips them; the close
    // corner needs no sprite and works regardless.
    m_switchBatch = eng::SpriteBatch::create("common_ui.png", 10);
    if (m_switchBatch) {
        AddChild(m_switchBatch);
        const eng::Director& director = eng::Director::Get();
        eng::Texture* sheet = m_switchBatch->GetTexture();
        // Both switches start with the "on" cut; the UpdateState call below replaces it wherever
        // the setting is off.
        m_musicSwitch = eng::Sprite::createWithTexture(sheet, kSwitchOnRect);
        m_musicSwitch->SetPosition(director.ConvertToGL(kMusicSwitchUI));
        m_switchBatch->AddChild(m_musicSwitch);
        m_soundSwitch = eng::Sprite::createWithTexture(sheet, kSwitchOnRect);
        m_soundSwitch->SetPosition(director.ConvertToGL(kSoundSwitchUI));
        m_switchBatch->AddChild(m_soundSwitch);
    }
    UpdateState();
    return true;
}

void OptionLayerBase::UpdateState() {
    if (m_musicSwitch)
        m_musicSwitch->SetTextureRect(m_settings->m_settingMusic ? kSwitchOnRect : kSwitchOffRect);
    if (m_soundSwitch)
        m_soundSwitch->SetTextureRect(m_settings->m_settingSound ? kSwitchOnRect : kSwitchOffRect);
}

void OptionLayerBase::TouchesBegan(const eng::TouchSet& touches) {
    if (!m_active) return;
    bool music = false, sound = false, close = false;
    for (eng::Touch* touch : touches) {
        music = music || MyAPI::IsHit(m_musicSwitch, touch->GetLocation());
        sound = sound || MyAPI::IsHit(m_soundSwitch, touch->GetLocation());
        close = close || kCloseRect.ContainsPoint(touch->GetLocationInView());
    }
    // Where several are pressed at once, the later test wins: close, then sound, then music.
    if (music) m_pressed = kPressedMusic;
    if (sound) m_pressed = kPressedSound;
    if (close) m_pressed = kPressedClose;
}

void OptionLayerBase::TouchesEnded(const eng::TouchSet& touches) {
    if (m_active) {
        // A switch needs the release on it as well, so sliding off before lifting leaves the
        // setting alone. The close branch has no such test and acts wherever the finger is lifted.
        if (m_pressed == kPressedMusic && AnyTouchHits(m_musicSwitch, touches)) {
            MyAPI::PlayEffectAsync("se00", false);
            m_settings->m_settingMusic = !m_settings->m_settingMusic;
            UpdateState();
        } else if (m_pressed == kPressedSound && AnyTouchHits(m_soundSwitch, touches)) {
            // Flipped before the click, so the click is heard only when sound was just turned on.
            m_settings->m_settingSound = !m_settings->m_settingSound;
            MyAPI::PlayEffectAsync("se00", false);
            UpdateState();
        } else if (m_pressed == kPressedClose) {
            MyAPI::PlayEffectAsync("se00", false);
            // Compares with the values at open rather than counting flips: music turned off and on
            // again ends equal to m_musicAtOpen, so nothing is saved.
            if (m_settings->m_settingMusic != m_musicAtOpen || m_settings->m_settingSound != m_soundAtOpen)
                m_settings->Save();
            eng::Director::Get().PopScene();
            // Touches may still arrive after the pop is asked for; with this cleared they can
            // neither flip a switch nor pop a second scene.
            m_active = false;
        }
        // One press acts at most once: a later release, or a press that hit nothing, must not
        // find the previous press still armed.
        m_pressed = kPressedNone;
    }
    LayerBase::TouchesEnded(touches);
}

void OptionLayerBase::DumpExtra(eng::DumpWriter& w) const {
    w.Field("pressed", m_pressed);
    w.Field("active", m_active);
    w.Field("musicAtOpen", m_musicAtOpen);
    w.Field("soundAtOpen", m_soundAtOpen);
}
