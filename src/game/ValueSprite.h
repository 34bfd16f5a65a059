// ValueSprite: a non-negative whole number shown as a row of digit sprites cut from a sheet whose
// ten digits stand side by side, each the same width. A plain object owned by its creator; the
// digits live in a batch node the owner supplies and leave it with this object. Main thread.
#pragma once

#include <vector>

#include "engine/base/Point.h"
#include "engine/base/Rect.h"
#include "engine/base/RefPtr.h"

namespace eng {
class Sprite;
class SpriteBatch;
}  // namespace eng

class ValueSprite {
public:
    enum Type {
        kTypeFixed = 0,   // every digit shown, zero-padded
        kTypeLeft = 1,    // the first n digits
        kTypeRight = 2,   // the last n digits
        kTypeCenter = 3,  // n digits centred on the row's middle
    };

    // position: the first digit's UI point. Owned by the caller (delete it).
    static ValueSprite* create(Type type, eng::SpriteBatch* batchNode, const eng::Point& position, int zOrder,
                               int digitCount, int pitch, int maximum, const eng::Rect& digitRect,
                               float scale, bool halfResolution);
    virtual ~ValueSprite();

    // Values above the maximum show the maximum; negative ones show 0.
    void SetValue(int value);
    void SetVisible(bool visible);
    void SetOpacity(int opacity);

    int GetSignificantDigits() const { return m_significantDigits; }
    const std::vector<eng::RefPtr<eng::Sprite>>& GetDigitSprites() const { return m_digitSprites; }

private:
    ValueSprite() = default;
    bool Init(float scale, bool halfResolution);

    eng::SpriteBatch* m_batchNode = nullptr;  // not owned
    eng::Point m_position;
    eng::Rect m_digitRect;
    int m_type = kTypeFixed;
    int m_zOrder = 0;
    int m_digitCount = 0;
    int m_pitch = 0;
    int m_maximum = 0;
    int m_significantDigits = 0;
    std::vector<eng::RefPtr<eng::Sprite>> m_digitSprites;
};
