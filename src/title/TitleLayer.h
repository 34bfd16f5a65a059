// TitleLayer: the title scene's only layer, the hub every other scene returns to. It owns the page
// scroller (TitleScrollLayer) and hands it every touch and every frame; the one-finger rule of the
// layer base is not used here, the scroller tracks its own touch. Main thread.
#pragma once

#include "shell/LayerBase.h"

namespace eng {
class Scene;
}
class TitleScrollLayer;

class TitleLayer : public LayerBase {
public:
    // A new scene holding one new TitleLayer.
    static eng::Scene* scene();
    static TitleLayer* create();
    ~TitleLayer() override;

    bool Init() override;
    void tick(float dt) override;

    void TouchesBegan(const eng::TouchSet& touches) override;
    void TouchesMoved(const eng::TouchSet& touches) override;
    void TouchesEnded(const eng::TouchSet& touches) override;
    void TouchesCancelled(const eng::TouchSet& touches) override;

    void SendTweetEnd(int result) override;
    void TouchCancel() override {}

    TitleScrollLayer* GetScrollLayer() const { return m_scrollLayer; }

protected:
    TitleLayer();

private:
    TitleScrollLayer* m_scrollLayer;  // child node
};
