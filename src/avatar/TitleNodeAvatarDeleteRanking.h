// TitleNodeAvatarDeleteRanking: the box that asks whether to remove a friend from the ranking;
// Done tells the delegate CloseScreen(1), Cancel CloseScreen(0). Main thread.
#pragma once

#include <string>

#include "avatar/TitleNodeAvatarBase.h"
#include "avatar/TitleNodeAvatarDelegate.h"

class TitleNodeAvatarDeleteRanking : public TitleNodeAvatarBase {
public:
    enum Item { kItemNone = 0, kItemDone = 1, kItemCancel = 2 };
    static constexpr int kItemZ = 100;

    // Autoreleased and initialised; nickname names the friend in the question.
    static TitleNodeAvatarDeleteRanking* create(TitleNodeAvatarDelegate* delegate,
                                                const std::string& nickname);

    bool Init() override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;

    int GetPressedItem() const { return m_pressedItem; }
    eng::Sprite* GetDoneButton() const { return m_doneButton; }
    eng::Sprite* GetCancelButton() const { return m_cancelButton; }
    eng::Label* GetQuestionLabel() const { return m_questionLabel; }

protected:
    TitleNodeAvatarDeleteRanking(TitleNodeAvatarDelegate* delegate, const std::string& nickname);
    void ClearPress();

    TitleNodeAvatarDelegate* m_delegate;  // not owned
    std::string m_nickname;
    eng::Sprite* m_doneButton;
    eng::Sprite* m_cancelButton;
    eng::Sprite* m_pressHighlight;
    eng::Label* m_questionLabel;
    int m_pressedItem;
};
