/*
 * Gives every scene layer its shared services: the managers it steps each frame, the one finger it
 * follows and a share result target. A subclass claims a finger through GetTouch, and TouchesEnded
 * lets it go so that the next one can be claimed.
 */
#include "shell/LayerBase.h"

#include <cstdio>

#include "engine/core/Director.h"
#include "net/SocketManager.h"
#include "platform/MyAPI.h"
#include "promo/AdMediationManager.h"
#include "promo/CAppInfoDownloadManager.h"
#include "shell/TextureUpdateManager.h"

LayerBase::LayerBase()
    : m_textureUpdateManager(nullptr),
      m_appInfoDownloadManager(nullptr),
      m_adMediationManager(nullptr),
      m_tweetHandle(MyAPI::kNoHandle) {
    SetKeypadEnabled(true);
    m_textureUpdateManager = TextureUpdateManager::sharedTextureUpdateManager();
    m_appInfoDownloadManager = CAppInfoDownloadManager::sharedAppInfoDownloadManager();
    m_adMediationManager = AdMediationManager::sharedAdMediationManager();
    // The callback captures this, so the destructor has to unregister it before the layer's memory
    // goes.
    m_tweetHandle = MyAPI::RegisterSendTweetTarget([this](int result) { SendTweetEnd(result); });
}

LayerBase::~LayerBase() {
    MyAPI::UnregisterSendTweetTarget(m_tweetHandle);
}

void LayerBase::OnBackKey() {
    eng::Director::Get().End();
}

void LayerBase::tick(float dt) {
    m_textureUpdateManager->tick(dt);
    m_adMediationManager->tick(dt);
    m_appInfoDownloadManager->tick(dt);
    // Retries what the player changed and the server has not confirmed yet.
    SocketManager::sharedSocketManager()->tick(dt);
}

eng::Touch* LayerBase::GetTouch(const eng::TouchSet& touches, bool allowNew) {
    for (eng::Touch* touch : touches) {
        if (allowNew && !m_heldTouch) {
            m_heldTouch = touch;
            return touch;
        }
        // A second finger is passed over, while the held one is still found later in the set.
        if (touch == m_heldTouch.Get()) return touch;
    }
    return nullptr;
}

void LayerBase::TouchesEnded(const eng::TouchSet& touches) {
    for (eng::Touch* touch : touches) {
        if (m_heldTouch && touch == m_heldTouch.Get()) {
            m_heldTouch = nullptr;
            return;
        }
    }
}

void LayerBase::TouchesCancelled(const eng::TouchSet& touches) {
    TouchesEnded(touches);
}

// Each call consumes its int, so an action must not run twice with the same pointer. The value 7
// plays "se07"; null plays nothing.
void LayerBase::PlaySound(eng::Node* /*node*/, void* data) {
    int* number = static_cast<int*>(data);
    if (!number) return;
    char name[16];
    std::snprintf(name, sizeof(name), "se%02d", *number);
    delete number;
    MyAPI::PlayEffectAsync(name, false);
}
