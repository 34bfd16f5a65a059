// LayerBase: the base of every full-screen scene layer. One finger at a time (GetTouch), the
// lifecycle hooks the application object calls on the running scene's layers, back and menu
// keys (back ends the application unless overridden), the per-frame step of the shared
// background managers, a sound target for action sequences, and through TextureUpdateWrapper
// the textures that stay nearest-neighbour. Subclasses choose their colour, enable touches and
// schedule tick in their own Init. Main thread.
#pragma once

#include "engine/base/RefPtr.h"
#include "engine/core/Touch.h"
#include "engine/scene/ColorLayer.h"
#include "shell/TextureUpdateWrapper.h"

class AdMediationManager;
class CAppInfoDownloadManager;
class TextureUpdateManager;

class LayerBase : public eng::ColorLayer, public TextureUpdateWrapper {
public:
    LayerBase();
    ~LayerBase() override;

    // Drop whatever touch interaction is under way.
    virtual void TouchCancel() {}
    // The host's share screen opened for this layer has closed with the host's result code.
    virtual void SendTweetEnd(int /*result*/) {}
    virtual void OnEnterBackground() {}
    virtual void OnEnterForeground() {}
    // Ends the application.
    virtual void OnBackKey();
    virtual void OnMenuKey() {}
    // Steps the shared background managers; subclasses that schedule tick call it first.
    void tick(float dt) override;

    void TouchesBegan(const eng::TouchSet& /*touches*/) override {}
    void TouchesMoved(const eng::TouchSet& /*touches*/) override {}
    // Frees the layer when its held touch is in the set. Overrides call this after their own
    // handling, so the touch is still held while they run.
    void TouchesEnded(const eng::TouchSet& touches) override;
    // A cancelled touch is handled exactly as an ended one, by this class and every subclass.
    void TouchesCancelled(const eng::TouchSet& touches) override;
    void KeyBackClicked() override { OnBackKey(); }
    void KeyMenuClicked() override { OnMenuKey(); }

    // The touch of the set this layer follows: with allowNew, the first touch of the set becomes
    // the held one when none is held; otherwise only the held touch is returned. Null if none.
    eng::Touch* GetTouch(const eng::TouchSet& touches, bool allowNew);
    eng::Touch* GetHeldTouch() const { return m_heldTouch; }

    // Call-function-with-data target: plays "se%02d" of the heap int data points to, then frees it.
    void PlaySound(eng::Node* node, void* data);

    // The handle the host gets for this layer when it opens the share screen for it
    // (`MyAPI::ShowSendTweetView`); a handle that comes back after the layer is gone is ignored.
    int GetTweetHandle() const { return m_tweetHandle; }

protected:
    TextureUpdateManager* m_textureUpdateManager;
    CAppInfoDownloadManager* m_appInfoDownloadManager;
    AdMediationManager* m_adMediationManager;

private:
    // Held so the identity stays unique while the layer follows it (a freed touch's address could
    // be reused by a new finger).
    eng::RefPtr<eng::Touch> m_heldTouch;
    int m_tweetHandle;
};
