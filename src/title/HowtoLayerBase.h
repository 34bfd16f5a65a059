// HowtoLayerBase: the how-to screen pushed over the title scene: one full-screen picture named by
// the localized text "screenHowto", closed by a press in the top-left corner. No per-frame step;
// the back key keeps the layer base's behaviour. Main thread.
#pragma once

#include "engine/base/Rect.h"
#include "shell/LayerBase.h"

class HowtoLayerBase : public LayerBase {
public:
    // The close corner in view space (origin top left).
    static const eng::Rect kCloseRect;

    HowtoLayerBase();

    bool Init() override;
    void TouchesBegan(const eng::TouchSet& touches) override;
    void TouchesEnded(const eng::TouchSet& touches) override;
    void DumpExtra(eng::DumpWriter& w) const override;

    int GetClosePressed() const { return m_closePressed; }
    // The picture, or null when the text or the file is missing.
    eng::Node* GetPicture() const { return m_picture; }

protected:
    int m_closePressed;

private:
    eng::Node* m_picture;  // a child of this layer
    // Set once the pop is asked for: touches that still arrive before the scene changes must not
    // pop the title scene too.
    bool m_closing;
};
