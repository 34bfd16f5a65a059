/*
 * Gives avatar screens a shared frame: a centred origin, helpers that build sprites and labels,
 * and one list of nodes that fade together. Init() must run first, since the geometry helpers read
 * the window size and origin and AddSheetSprite() needs the sheet. The Add helpers place a node,
 * and those that fade also enter it in the list, which Fadein() and Fadeout() then walk. The touch
 * handlers here take nothing; derived screens override them.
 */
#include "avatar/TitleNodeAvatarBase.h"

#include <cctype>

#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"

TitleNodeAvatarBase::TitleNodeAvatarBase()
    : m_settings(nullptr), m_avatarInfo(nullptr), m_avatarSheet(nullptr) {}

TitleNodeAvatarBase::~TitleNodeAvatarBase() = default;

bool TitleNodeAvatarBase::Init() {
    eng::Layer::Init();
    m_settings = CSettings::sharedSettings();
    m_avatarInfo = m_settings->m_avatarInfo.get();
    m_winSize = eng::Director::Get().GetWinSize();
    // Centres the frame in the window: a 320 x 480 window gives the origin (0, 56), and a wider or
    // taller one moves the whole frame along.
    m_origin = eng::Point(m_winSize.width * 0.5f - 160, m_winSize.height * 0.5f - 184);
    m_avatarSheet = eng::SpriteBatch::create("avatar_000.png", kSheetCapacity);
    if (m_avatarSheet) {
        AddUpdateNeedTexture(m_avatarSheet->GetTexture());
        AddChild(m_avatarSheet, kSheetZ);
    }
    return true;
}

void TitleNodeAvatarBase::CallBackCloseKeyboard(const std::string& /*text*/) {}

void TitleNodeAvatarBase::UpdateAvatarInfo() {}

bool TitleNodeAvatarBase::ToucheBegan(const eng::TouchSet& /*touches*/) {
    return false;
}

bool TitleNodeAvatarBase::ToucheMoved(const eng::TouchSet& /*touches*/) {
    return false;
}

bool TitleNodeAvatarBase::ToucheEnded(const eng::TouchSet& /*touches*/) {
    return false;
}

// Null is skipped, so a missing picture needs no test by the caller. The list holds plain
// pointers: a node in it must stay alive for as long as the screen may fade.
void TitleNodeAvatarBase::AddFadeSprite(eng::Node* sprite) {
    if (sprite) m_fadeList.push_back(sprite);
}

eng::Label* TitleNodeAvatarBase::AddTextLabel(const std::string& text, const eng::Point& position, int z) {
    eng::Label* label = eng::Label::create(text, "Arial", kCaptionFontSize, eng::Size(288, 24),
                                           eng::TextHAlignment::Center, eng::TextVAlignment::Center);
    label->SetColor(eng::kColorWhite);
    label->SetPosition(position);
    AddWithZ(label, z);
    AddFadeSprite(label);
    return label;
}

void TitleNodeAvatarBase::Fadein(int start) {
    const uint8_t from = static_cast<uint8_t>(start & 255);
    for (eng::Node* sprite : m_fadeList) {
        // A fade still under way (a fade-out a moment ago) would fight this one.
        sprite->StopActionByTag(kFadeActionTag);
        sprite->SetOpacity(from);
        // The delay holds the starting opacity for 0.15 s before the rise begins. The tag is what
        // lets the next Fadein() or Fadeout() find and stop this action.
        eng::Action* fade = eng::Sequence::create(
            {eng::DelayTime::create(kFadeDuration), eng::FadeTo::create(kFadeDuration, 255)});
        fade->SetTag(kFadeActionTag);
        sprite->RunAction(fade);
    }
}

void TitleNodeAvatarBase::Fadeout(bool remove) {
    for (eng::Node* sprite : m_fadeList) {
        sprite->StopActionByTag(kFadeActionTag);
        eng::Action* fade = eng::FadeTo::create(kFadeDuration, 0);
        fade->SetTag(kFadeActionTag);
        sprite->RunAction(fade);
    }
    // The delay equals the fade time, so the screen leaves just as its sprites reach 0. This
    // action runs on the screen itself and has no fade tag, so a later Fadein() does not cancel
    // the removal.
    if (remove)
        RunAction(eng::Sequence::create({eng::DelayTime::create(kFadeDuration), eng::RemoveSelf::create()}));
}

// GL y grows upward, so moving the bottom down by 16 and adding 16 to the height leaves the top
// edge in place. A picture from y 100 to 140 is hit from 84 to 140.
bool TitleNodeAvatarBase::IsHitButton(eng::Node* sprite, const eng::Point& point) const {
    return MyAPI::IsHit(sprite, point, eng::Rect(0, -kButtonReach, 0, kButtonReach));
}

eng::Point TitleNodeAvatarBase::FramePoint(float x, float y) const {
    return eng::Director::Get().ConvertToGL(eng::Point(m_origin.x + x, m_origin.y + y));
}

eng::Point TitleNodeAvatarBase::CentreColumn(float y) const {
    return eng::Director::Get().ConvertToGL(eng::Point(m_winSize.width * 0.5f, m_origin.y + y));
}

// Stays in UI points, unlike the two point helpers above, so test it against the view point of a
// touch and not the GL one.
eng::Rect TitleNodeAvatarBase::FrameRect(float x, float y, float w, float h) const {
    return eng::Rect(m_origin.x + x, m_origin.y + y, w, h);
}

// -1 is the mark for the default order and so cannot be asked for as a real z.
void TitleNodeAvatarBase::AddWithZ(eng::Node* child, int z) {
    if (z == -1)
        AddChild(child);
    else
        AddChild(child, z);
}

eng::Sprite* TitleNodeAvatarBase::AddPicture(const std::string& fileName, const eng::Point& position, int z,
                                             bool fade) {
    eng::Sprite* sprite = eng::Sprite::create(fileName);
    if (!sprite) return nullptr;
    sprite->SetPosition(position);
    AddWithZ(sprite, z);
    if (fade) AddFadeSprite(sprite);
    return sprite;
}

eng::Sprite* TitleNodeAvatarBase::AddSheetSprite(const eng::Rect& rect, const eng::Point& position,
                                                 float scale, bool fade, int z) {
    if (!m_avatarSheet) return nullptr;
    // Uses the sheet's own texture because the sprite becomes a child of that batch, which draws
    // its children from one texture.
    eng::Sprite* sprite = eng::Sprite::createWithTexture(m_avatarSheet->GetTexture(), rect);
    if (!sprite) return nullptr;
    sprite->SetScale(scale);
    sprite->SetPosition(position);
    m_avatarSheet->AddChild(sprite, z);
    if (fade) AddFadeSprite(sprite);
    return sprite;
}

// Does not join the fade list, unlike AddTextLabel(); a caller that wants the label to fade passes
// it to AddFadeSprite().
eng::Label* TitleNodeAvatarBase::AddLabel(const std::string& text, float fontSize, const eng::Size& box,
                                          bool leftAligned, const eng::Point& position, int z) {
    eng::Label* label = eng::Label::create(
        text, "Arial", fontSize, box, leftAligned ? eng::TextHAlignment::Left : eng::TextHAlignment::Center,
        eng::TextVAlignment::Center);
    label->SetColor(eng::kColorBlack);
    label->SetPosition(position);
    AddWithZ(label, z);
    return label;
}

// Either output may be null when the caller does not need it. On an empty set neither is written.
bool TitleNodeAvatarBase::TouchPoint(const eng::TouchSet& touches, eng::Point* view, eng::Point* gl) {
    eng::Touch* touch = touches.AnyObject();
    if (!touch) return false;
    const eng::Point p = touch->GetLocationInView();
    if (view) *view = p;
    if (gl) *gl = eng::Director::Get().ConvertToGL(p);
    return true;
}

std::string TitleNodeAvatarBase::Text(const char* key) {
    std::string out;
    MyAPI::GetString(key, out);
    return out;
}

bool TitleNodeAvatarBase::IsSameFriendID(const std::string& a, const std::string& b) {
    return CAvatarInfo::SameFriendID(a, b);
}
