// TitleUtil: small helpers the title pages share for placing sprites at UI points and reading the
// point of a touch set. Main thread.
#pragma once

#include "engine/base/Point.h"
#include "engine/base/Rect.h"
#include "engine/core/Touch.h"

namespace eng {
class Node;
class Sprite;
class SpriteBatch;
}  // namespace eng

namespace TitleUtil {

// UI point (origin top left, y down) to the GL space nodes are placed in.
eng::Point ToGL(float uiX, float uiY);
// The view-space point of any touch of the set (the first) and that point in GL space; false
// for an empty set.
bool TouchPoints(const eng::TouchSet& touches, eng::Point* view, eng::Point* gl);
// A sprite of the batch node's texture at a UI point, added to the batch with z; null without a
// batch (a sheet that could not be loaded).
eng::Sprite* AddBatchSprite(eng::SpriteBatch* batch, const eng::Rect& rect, float uiX, float uiY, int z = 0);
// Window width and height in points.
float WinWidth();
float WinHeight();

}  // namespace TitleUtil
