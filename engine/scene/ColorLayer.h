// ColorLayer: a layer filled with one colour (its node colour and opacity).
#pragma once

#include "engine/base/Color.h"
#include "engine/scene/Layer.h"

namespace eng {

class ColorLayer : public Layer {
public:
    // Covers the window unless a size is given.
    static ColorLayer* create(const Color4B& color);
    static ColorLayer* create(const Color4B& color, float width, float height);
    bool Init() override;
    virtual bool InitWithColor(const Color4B& color);
    virtual bool InitWithColor(const Color4B& color, float width, float height);

    void Draw(DrawList& list, const AffineTransform& nodeToWorld) const override;
};

}  // namespace eng
