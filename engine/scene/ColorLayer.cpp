/*
 * Draws one solid rectangle the size of the layer. The given colour is split on init, its RGB into
 * the node colour and its alpha into the node opacity, and Draw joins the two again.
 */
#include "engine/scene/ColorLayer.h"

#include "engine/core/Director.h"
#include "engine/gfx/DrawCommand.h"

namespace eng {

ColorLayer* ColorLayer::create(const Color4B& color) {
    return eng::InitAutoreleased(new ColorLayer(),
                                 [&](ColorLayer* layer) { return layer->InitWithColor(color); });
}

ColorLayer* ColorLayer::create(const Color4B& color, float width, float height) {
    return eng::InitAutoreleased(
        new ColorLayer(), [&](ColorLayer* layer) { return layer->InitWithColor(color, width, height); });
}

// Starts as transparent black, which draws nothing while the opacity stays 0.
bool ColorLayer::Init() {
    return InitWithColor(Color4B(0, 0, 0, 0));
}

bool ColorLayer::InitWithColor(const Color4B& color) {
    Size win = Director::Get().GetWinSize();
    return InitWithColor(color, win.width, win.height);
}

bool ColorLayer::InitWithColor(const Color4B& color, float width, float height) {
    // Must come before SetContentSize, because Layer::Init sets the window's size and would
    // overwrite the requested one.
    Layer::Init();
    SetContentSize(Size(width, height));
    m_color = color.Rgb();
    m_opacity = color.a;
    return true;
}

void ColorLayer::Draw(DrawList& list, const AffineTransform& nodeToWorld) const {
    if (m_opacity == 0) return;
    DrawCommand& cmd = list.Add();
    cmd.kind = DrawCommand::Kind::SolidRect;
    cmd.transform = nodeToWorld;
    // In the layer's own coordinates; the transform places it in the world.
    cmd.dest = Rect(0, 0, m_contentSize.width, m_contentSize.height);
    cmd.color = Color4B(m_color, m_opacity);
    cmd.node = this;
}

}  // namespace eng
