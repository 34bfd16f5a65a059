// TitleNodeAvatarMessage: a message box of one text over an avatar screen; the next touch closes
// it (the delegate hears CloseScreen(0) and removes it). Main thread.
#pragma once

#include <string>

#include "avatar/TitleNodeAvatarBase.h"
#include "avatar/TitleNodeAvatarDelegate.h"

class TitleNodeAvatarMessage : public TitleNodeAvatarBase {
public:
    static constexpr int kItemZ = 100;

    // Autoreleased and initialised; the text is copied.
    static TitleNodeAvatarMessage* create(TitleNodeAvatarDelegate* delegate, const std::string& text);

    bool Init() override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;

    const std::string& GetText() const { return m_text; }
    eng::Label* GetTextLabel() const { return m_textLabel; }

protected:
    TitleNodeAvatarMessage(TitleNodeAvatarDelegate* delegate, const std::string& text);

    TitleNodeAvatarDelegate* m_delegate;  // not owned
    std::string m_text;
    eng::Label* m_textLabel;
};
