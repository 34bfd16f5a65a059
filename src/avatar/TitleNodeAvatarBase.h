// TitleNodeAvatarBase: the common frame of every avatar sub-screen: the screen geometry (frame
// origin O, window size), the "avatar_000.png" sheet for small avatars, cursors and 1 x 1 fills,
// the set of sprites that fade in and out together, the caption label and the button hit test
// (a finger covers what it presses, so buttons reach 16 points below their picture).
// Sub-screens answer true from their touch handlers so the title pages cannot be swiped under
// them. Main thread.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Point.h"
#include "engine/base/Size.h"
#include "pagebase/TitleNodeBase.h"

namespace eng {
class Label;
class Node;
}  // namespace eng
class CAvatarInfo;
class CSettings;

class TitleNodeAvatarBase : public TitleNodeBase {
public:
    static constexpr int kSheetCapacity = 20;
    static constexpr int kSheetZ = 10;
    static constexpr float kFadeDuration = 0.15f;
    static constexpr float kButtonReach = 16;  // points below a button picture that still hit
    static constexpr int kFadeActionTag = 0x6101;
    static constexpr float kCaptionFontSize = 18;

    TitleNodeAvatarBase();
    ~TitleNodeAvatarBase() override;

    // Settings, avatar store, geometry and the avatar sheet; not the common UI sheet of pages.
    bool Init() override;
    virtual void CallBackCloseKeyboard(const std::string& text);
    virtual void UpdateAvatarInfo();
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;

    void AddFadeSprite(eng::Node* sprite);
    // A white Arial caption in a 288 x 24 box, centred, at a GL point; z -1 adds it with the
    // default z. Also joins the fade list.
    eng::Label* AddTextLabel(const std::string& text, const eng::Point& position, int z = -1);
    // Every sprite of the fade list starts at (start & 255) and comes to 255 after 0.15 s + 0.15 s.
    void Fadein(int start);
    // Every sprite of the fade list fades to 0 in 0.15 s; with remove the screen then leaves its
    // parent (with cleanup).
    void Fadeout(bool remove);
    // The point (GL) lies on the button picture or up to 16 points below it, edges included.
    bool IsHitButton(eng::Node* sprite, const eng::Point& point) const;

    eng::SpriteBatch* GetAvatarSheet() const { return m_avatarSheet; }
    const std::vector<eng::Node*>& GetFadeList() const { return m_fadeList; }
    const eng::Point& GetOrigin() const { return m_origin; }

protected:
    // GL point of the UI point O + (x, y).
    eng::Point FramePoint(float x, float y) const;
    // GL point of the UI point (W / 2, O.y + y).
    eng::Point CentreColumn(float y) const;
    // UI rectangle (O.x + x, O.y + y, w, h).
    eng::Rect FrameRect(float x, float y, float w, float h) const;
    // A picture of its own file at a GL point, a child of this screen, in the fade list when fade is
    // set. Null when the picture is missing.
    eng::Sprite* AddPicture(const std::string& fileName, const eng::Point& position, int z = -1,
                            bool fade = true);
    // A sprite of the avatar sheet at a GL point (a child of the sheet), in the fade list when fade
    // is set. Null without the sheet.
    eng::Sprite* AddSheetSprite(const eng::Rect& rect, const eng::Point& position, float scale,
                                bool fade = true, int z = 0);
    // A black or coloured label in a box, anchored at its centre, at a GL point.
    eng::Label* AddLabel(const std::string& text, float fontSize, const eng::Size& box, bool leftAligned,
                         const eng::Point& position, int z = -1);
    // Adds a child with z, or with the default z when z is -1.
    void AddWithZ(eng::Node* child, int z);

    // The first touch's view (UI) point and GL point; false for an empty set.
    static bool TouchPoint(const eng::TouchSet& touches, eng::Point* view, eng::Point* gl);
    static std::string Text(const char* key);
    // Friend IDs are the same whatever the case (the server compares them so, and keyboards
    // capitalise the first letter).
    static bool IsSameFriendID(const std::string& a, const std::string& b);

    CSettings* m_settings;
    CAvatarInfo* m_avatarInfo;
    eng::SpriteBatch* m_avatarSheet;  // child at z 10
    eng::Size m_winSize;
    eng::Point m_origin;                 // O in UI points
    std::vector<eng::Node*> m_fadeList;  // children of this screen or of its sheet, not owned
};
