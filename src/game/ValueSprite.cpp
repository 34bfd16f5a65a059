/*
 * Builds a row of digit sprites once, in the batch node the caller supplies, and shows a number by
 * changing which digit each sprite's texture rectangle cuts from the sheet. SetValue takes the
 * number apart from its last digit, picks the sprite for each digit according to the type, and
 * hides the sprites left over. It also records the digit count that SetVisible uses for a
 * left-aligned row, so SetVisible has nothing to show there until SetValue has run.
 */
#include "game/ValueSprite.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Director.h"
#include "engine/scene/SpriteBatch.h"
#include "shell/SpriteUnRetina.h"

ValueSprite* ValueSprite::create(Type type, eng::SpriteBatch* batchNode, const eng::Point& position,
                                 int zOrder, int digitCount, int pitch, int maximum,
                                 const eng::Rect& digitRect, float scale, bool halfResolution) {
    auto* value = new ValueSprite();
    value->m_type = type;
    value->m_batchNode = batchNode;
    value->m_position = position;
    value->m_zOrder = zOrder;
    value->m_digitCount = digitCount;
    value->m_pitch = pitch;
    value->m_maximum = maximum;
    value->m_digitRect = digitRect;
    // A failed Init may already have added some digits; deleting the object takes them out of the
    // batch again.
    if (!value->Init(scale, halfResolution)) {
        delete value;
        return nullptr;
    }
    return value;
}

ValueSprite::~ValueSprite() {
    for (auto& sprite : m_digitSprites) sprite->RemoveFromParent();
}

bool ValueSprite::Init(float scale, bool halfResolution) {
    if (!m_batchNode) return false;
    eng::Texture* texture = m_batchNode->GetTexture();
    const eng::Director& director = eng::Director::Get();
    for (int i = 0; i < m_digitCount; ++i) {
        eng::Sprite* sprite = halfResolution ? SpriteUnRetina::createWithTexture(texture, m_digitRect)
                                             : eng::Sprite::createWithTexture(texture, m_digitRect);
        if (!sprite) return false;
        sprite->SetScale(scale);
        sprite->SetPosition(
            director.ConvertToGL(eng::Point(m_position.x + float(i * m_pitch), m_position.y)));
        m_batchNode->AddChild(sprite, m_zOrder);
        m_digitSprites.push_back(sprite);
    }
    return true;
}

void ValueSprite::SetValue(int value) {
    // log10 of 0 is -infinity, which no int can hold: 0 (and anything below) has one digit.
    int a = std::max(0, std::min(value, m_maximum));
    // 250 gives a log10 of about 2.4, plus 1 and truncated: 3 digits.
    int n = a > 0 ? static_cast<int>(std::log10(static_cast<double>(a)) + 1) : 1;
    if (n < 1) n = 1;
    m_significantDigits = n;
    const int count = m_digitCount;
    const int shown = std::min(m_type == kTypeFixed ? count : n, count);
    const eng::Director& director = eng::Director::Get();
    for (int i = 0; i < shown; ++i) {
        // Digits come last first. In a row of five, 42 puts its 2 at index 4 and its 4 at index 3
        // when right-aligned, at 1 and 0 when left-aligned.
        const int index = m_type == kTypeRight ? count - 1 - i : shown - 1 - i;
        const int digit = i < n ? a % 10 : 0;
        eng::Sprite* sprite = m_digitSprites[size_t(index)];
        sprite->SetTextureRect(eng::Rect(m_digitRect.origin.x + digit * m_digitRect.size.width,
                                         m_digitRect.origin.y, m_digitRect.size.width,
                                         m_digitRect.size.height));
        // With x 100, pitch 10, five sprites and two digits, the last digit stands at 100 + 20 + 5
        // = 125 and the first at 115, either side of 120.
        if (m_type == kTypeCenter) {
            // The least significant digit right of the row's middle by half the number's width.
            const float x =
                m_position.x + m_pitch * (count - 1) / 2.0f + m_pitch * (n - 1) / 2.0f - float(i * m_pitch);
            sprite->SetPosition(director.ConvertToGL(eng::Point(x, m_position.y)));
        }
        a /= 10;
    }
    for (int k = 0; k < count; ++k) {
        const bool visible = m_type == kTypeRight ? k >= count - shown : k < shown;
        m_digitSprites[size_t(k)]->SetVisible(visible);
    }
}

void ValueSprite::SetVisible(bool visible) {
    const int limit = m_type == kTypeLeft ? m_significantDigits : m_digitCount;
    for (int i = 0; i < m_digitCount; ++i) m_digitSprites[size_t(i)]->SetVisible(visible && i < limit);
}

void ValueSprite::SetOpacity(int opacity) {
    // Clamped before the cast, since 256 would wrap to 0.
    const auto o = static_cast<uint8_t>(std::clamp(opacity, 0, 255));
    for (auto& sprite : m_digitSprites) sprite->SetOpacity(o);
}
