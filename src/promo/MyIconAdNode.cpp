/*
 * Builds a row of touchable app icons once, in Init, and afterwards only reacts to touches. Init
 * shuffles the catalogue's eligible entries and records the icons it manages to create in m_infos,
 * with their store data copied beside them, so a touch needs no catalogue lookup. ToucheBegan
 * keeps the position of the hit icon in m_pressed and darkens it. ToucheEnded opens the store if
 * the finger is still on that icon, then restores the colour and forgets the press.
 */
#include "promo/MyIconAdNode.h"

#include <stdlib.h>

#include <algorithm>

#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "platform/MyAPI.h"
#include "promo/CAppInfoDownloadManager.h"

namespace {
const eng::Color3B kPressedTint(128, 128, 128);
const eng::Color3B kWhite(255, 255, 255);
}  // namespace

std::vector<int> MyIconAdNode::PickAtRandom(std::vector<int> from, size_t count) {
    std::vector<int> picked;
    while (picked.size() < count && !from.empty()) {
        const double r = eng::RandomUniform();
        // With 5 entries left, r = 0.5 gives trunc(2.5) = 2, the third one. The clamp below keeps
        // the index inside the vector even for an r of 1.
        size_t at = size_t(r * double(from.size()));
        if (at >= from.size()) at = from.size() - 1;
        picked.push_back(from[at]);
        from.erase(from.begin() + long(at));
    }
    return picked;
}

MyIconAdNode* MyIconAdNode::create(const eng::Point& origin, int count) {
    return eng::InitAutoreleased(new MyIconAdNode(origin, count));
}

MyIconAdNode::MyIconAdNode(const eng::Point& origin, int count)
    : m_origin(origin), m_count(count), m_pressed(-1) {}

bool MyIconAdNode::Init() {
    eng::Node::Init();
    CAppInfoDownloadManager* catalogue = CAppInfoDownloadManager::sharedAppInfoDownloadManager();
    std::vector<int> eligible;
    catalogue->GetEnableAppInfoIndex(eligible);
    const std::vector<int> shuffled = PickAtRandom(eligible, eligible.size());

    // A negative count gives an empty row, and a short catalogue a shorter one.
    const int n = std::max(0, std::min(m_count, int(shuffled.size())));
    // Centres the row: 3 icons start at 160 - 2 * 40 = 80 from the origin and stand at 80, 160 and
    // 240.
    const float firstX = m_origin.x + kRowCentreX - float(n - 1) * (kIconSpacing / 2);
    for (int i = 0; i < n; ++i) {
        const int entry = shuffled[size_t(i)];
        std::string path;
        catalogue->GetAppIconFileName(entry, path);
        eng::Sprite* icon = path.empty() ? nullptr : eng::Sprite::create(path);
        // The position comes from i, so a skipped icon leaves a gap in the row, while m_infos
        // stays dense.
        if (!icon) continue;
        icon->SetPosition(eng::Director::Get().ConvertToGL(
            eng::Point(firstX + kIconSpacing * float(i), m_origin.y + kRowY)));
        AddChild(icon);
        MyIconAdNodeInfo info;
        info.icon = icon;
        std::string index;
        catalogue->GetAppInfo(entry, index, info.appID);
        catalogue->GetAppURL(entry, info.storeURL);
        m_infos.push_back(info);
    }
    return true;
}

void MyIconAdNode::ToucheBegan(const eng::TouchSet& touches) {
    eng::Touch* touch = touches.AnyObject();
    if (!touch) return;
    const eng::Point p = ConvertToNodeSpace(touch->GetLocation());
    for (size_t i = 0; i < m_infos.size(); ++i) {
        if (MyAPI::IsHit(m_infos[i].icon, p)) {
            m_pressed = int(i);
            m_infos[i].icon->SetColor(kPressedTint);
            return;
        }
    }
}

void MyIconAdNode::ToucheEnded(const eng::TouchSet* touches) {
    if (m_pressed < 0 || m_pressed >= int(m_infos.size())) {
        m_pressed = -1;
        return;
    }
    const MyIconAdNodeInfo& info = m_infos[size_t(m_pressed)];
    eng::Touch* touch = touches ? touches->AnyObject() : nullptr;
    if (touch && MyAPI::IsHit(info.icon, ConvertToNodeSpace(touch->GetLocation()))) {
        MyAPI::PlayEffectAsync("se00", false);
        MyAPI::OpenAppStore(info.appID, info.storeURL);
    }
    info.icon->SetColor(kWhite);
    m_pressed = -1;
}
