/*
 * Shows one advertised app and sends the player to its store page. The state runs from waiting,
 * through a single fill, to idle; an accepted tap starts a second wait, after which the store
 * opens and the state is idle again. Both waits count up in m_timer, so the tap resets it. Touches
 * count only while idle, and the app's ID and URL are stored at fill time for the later opening.
 */
#include "promo/RecommendLayer.h"

#include <stdlib.h>

#include <vector>

#include "engine/actions/ActionInterval.h"
#include "engine/base/DumpWriter.h"
#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "platform/MyAPI.h"
#include "promo/CAppInfoDownloadManager.h"
#include "promo/TitleNodeApps.h"

RecommendLayer* RecommendLayer::create() {
    auto* layer = new RecommendLayer();
    return eng::InitAutoreleased(
        layer, [&](RecommendLayer* o) { return o->InitWithColor(eng::Color4B(0, 0, 0, 0)); });
}

RecommendLayer::RecommendLayer()
    : m_state(kStateInitWait),
      m_pressed(kPressedNone),
      m_indexNo(0),
      m_icon(nullptr),
      m_message(nullptr),
      m_timer(0) {}

void RecommendLayer::tick(float dt) {
    switch (m_state) {
        case kStateInitWait:
            tickStateInitWait(dt);
            break;
        case kStateWaitSendCommand:
            tickStateWaitSendCommand(dt);
            break;
        default:
            break;
    }
}

void RecommendLayer::tickStateInitWait(float dt) {
    m_timer += dt;
    if (m_timer < kFillDelay) return;
    // Set before the early return below, so an empty catalogue also ends the wait; the layer then
    // stays without pictures and the fill is not tried again.
    m_state = kStateIdle;

    CAppInfoDownloadManager* catalogue = CAppInfoDownloadManager::sharedAppInfoDownloadManager();
    std::vector<int> eligible;
    catalogue->GetEnableAppInfoIndex(eligible);
    if (eligible.empty()) return;

    // Half of the time the newest app: the catalogue lists apps oldest first.
    const int r = int(100 * eng::RandomUniform());
    int chosen = eligible.back();
    // r runs from 0 to 99, so 50 of 100 values draw from the whole list, which may pick the last
    // entry again. With 4 eligible apps the last one comes up 50% + 12.5% = 62.5% of the time.
    if (r <= 49) {
        size_t at = size_t(eng::RandomUniform() * double(eligible.size()));
        if (at >= eligible.size()) at = eligible.size() - 1;
        chosen = eligible[at];
    }

    std::string messageFile = kNewMessageFile;
    // The "new" picture is only for the last entry of the whole catalogue, not the last eligible
    // one. With 10 entries of which number 9 is installed, the choice is at most 8 and takes its
    // picture name from the string table.
    if (chosen != catalogue->GetAppInfoCount() - 1) {
        messageFile.clear();
        MyAPI::GetString("RecommendMsgFileName", messageFile);
    }
    std::string iconFile;
    catalogue->GetAppIconFileName(chosen, iconFile);
    catalogue->GetAppURL(chosen, m_storeURL);
    std::string index;
    catalogue->GetAppInfo(chosen, index, m_appID);
    m_indexNo = TitleNodeApps::IndexNumber(index);

    AddFadingPicture(kShadowFile, 29, 29, 1);
    if (!iconFile.empty()) m_icon = AddFadingPicture(iconFile, 28, 28, kIconScale);
    m_message = AddFadingPicture(messageFile, 88, 28, 1);
}

eng::Sprite* RecommendLayer::AddFadingPicture(const std::string& fileName, float uiX, float uiY,
                                              float scale) {
    // No name or no sprite gives null and adds nothing, so one absent picture does not stop the
    // others.
    eng::Sprite* sprite = fileName.empty() ? nullptr : eng::Sprite::create(fileName);
    if (!sprite) return nullptr;
    sprite->SetScale(scale);
    sprite->SetPosition(eng::Director::Get().ConvertToGL(eng::Point(uiX, uiY)));
    sprite->SetOpacity(0);
    sprite->RunAction(eng::FadeTo::create(kFadeDuration, 255));
    AddChild(sprite);
    return sprite;
}

void RecommendLayer::tickStateWaitSendCommand(float dt) {
    m_timer += dt;
    if (m_timer < kSendDelay) return;
    MyAPI::OpenAppStore(m_appID, m_storeURL);
    m_state = kStateIdle;
}

void RecommendLayer::ToucheBegan(const eng::Point& ui) {
    // Ignoring touches during the send delay keeps a second tap from reporting another click or
    // restarting the timer.
    if (m_state != kStateIdle) return;
    const eng::Point p = ConvertToNodeSpace(eng::Director::Get().ConvertToGL(ui));
    m_pressed = kPressedNone;
    if (MyAPI::IsHit(m_icon, p)) m_pressed = kPressedIcon;
    // Tested last, so the message wins where the two pictures overlap.
    if (MyAPI::IsHit(m_message, p)) m_pressed = kPressedMessage;
}

void RecommendLayer::ToucheEnded(const eng::Point& ui) {
    if (m_state != kStateIdle) return;
    const eng::Point p = ConvertToNodeSpace(eng::Director::Get().ConvertToGL(ui));
    // The release must be on the picture that was pressed; sliding from the icon to the message
    // does nothing.
    if ((m_pressed == kPressedIcon && MyAPI::IsHit(m_icon, p)) ||
        (m_pressed == kPressedMessage && MyAPI::IsHit(m_message, p))) {
        MyAPI::PlayEffectAsync("se00", false);
        MyAPI::SendAppIconClick(kClickPlace, m_indexNo);
        m_timer = 0;
        m_state = kStateWaitSendCommand;
    }
    m_pressed = kPressedNone;
}

void RecommendLayer::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
}
