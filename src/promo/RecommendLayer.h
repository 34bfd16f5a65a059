// RecommendLayer: the small advertisement in the top-left corner of the title page: one of the
// maker's apps (half of the time the newest) with a message picture beside it; touching either
// reports the click and opens the app's store page. The title page ticks it and hands it its
// touches as UI points. Filled once, a quarter second after it is made. Main thread.
#pragma once

#include <string>

#include "engine/base/Point.h"
#include "engine/scene/ColorLayer.h"

namespace eng {
class Sprite;
}  // namespace eng

class RecommendLayer : public eng::ColorLayer {
public:
    enum State {
        kStateIdle = 0,
        kStateInitWait = 1,
        kStateWaitSendCommand = 2,
    };
    enum Pressed { kPressedNone = 0, kPressedIcon = 1, kPressedMessage = 2 };
    static constexpr float kFillDelay = 0.25f;
    static constexpr float kSendDelay = 0.25f;
    static constexpr float kFadeDuration = 0.1f;
    static constexpr float kIconScale = 0.68f;
    static constexpr int kClickPlace = 1;  // click report place of the recommend popup
    static constexpr const char* kShadowFile = "recommend_shadow.png";
    static constexpr const char* kNewMessageFile = "recommend_msg_new.png";

    // Autoreleased; null when the colour layer cannot be set up.
    static RecommendLayer* create();

    void tick(float dt) override;
    void tickStateInitWait(float dt);
    void tickStateWaitSendCommand(float dt);
    void ToucheBegan(const eng::Point& ui);
    void ToucheEnded(const eng::Point& ui);

    int GetState() const { return m_state; }
    int GetPressed() const { return m_pressed; }
    int GetIndexNo() const { return m_indexNo; }
    eng::Sprite* GetIcon() const { return m_icon; }
    eng::Sprite* GetMessage() const { return m_message; }
    const std::string& GetAppID() const { return m_appID; }
    const std::string& GetStoreURL() const { return m_storeURL; }

    void DumpExtra(eng::DumpWriter& w) const override;

protected:
    RecommendLayer();

private:
    // A picture at a UI point, see-through, fading in.
    eng::Sprite* AddFadingPicture(const std::string& fileName, float uiX, float uiY, float scale);

    int m_state;
    int m_pressed;
    int m_indexNo;
    eng::Sprite* m_icon;     // child, or null
    eng::Sprite* m_message;  // child, or null
    std::string m_storeURL;
    std::string m_appID;
    float m_timer;
};
