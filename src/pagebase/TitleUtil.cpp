/*
 * Places sprites and reads touches for the title pages, with the director converting between view
 * and GL space and supplying the window size. Nothing is kept between calls.
 */
#include "pagebase/TitleUtil.h"

#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"

namespace TitleUtil {

eng::Point ToGL(float uiX, float uiY) {
    return eng::Director::Get().ConvertToGL(eng::Point(uiX, uiY));
}

bool TouchPoints(const eng::TouchSet& touches, eng::Point* view, eng::Point* gl) {
    eng::Touch* touch = touches.AnyObject();
    if (!touch) return false;
    eng::Point p = touch->GetLocationInView();
    // Either output may be null when the caller needs just one space.
    if (view) *view = p;
    if (gl) *gl = eng::Director::Get().ConvertToGL(p);
    return true;
}

eng::Sprite* AddBatchSprite(eng::SpriteBatch* batch, const eng::Rect& rect, float uiX, float uiY, int z) {
    if (!batch) return nullptr;
    eng::Sprite* sprite = eng::Sprite::createWithTexture(batch->GetTexture(), rect);
    if (!sprite) return nullptr;
    // UI coordinates are converted here, so callers must not pass a point already in GL space.
    sprite->SetPosition(ToGL(uiX, uiY));
    batch->AddChild(sprite, z);
    return sprite;
}

float WinWidth() {
    return eng::Director::Get().GetWinSize().width;
}

float WinHeight() {
    return eng::Director::Get().GetWinSize().height;
}

}  // namespace TitleUtil
