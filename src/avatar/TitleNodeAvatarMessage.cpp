/*
 * Shows one text in a box and reports to the delegate when a touch ends. The text is fixed by the
 * constructor and drawn by Init, so another message needs a new box. The start and the moves of a
 * touch are answered with true and change nothing.
 */
#include "avatar/TitleNodeAvatarMessage.h"

#include "engine/base/RefPtr.h"
#include "engine/scene/Label.h"
#include "platform/MyAPI.h"

TitleNodeAvatarMessage* TitleNodeAvatarMessage::create(TitleNodeAvatarDelegate* delegate,
                                                       const std::string& text) {
    return eng::InitAutoreleased(new TitleNodeAvatarMessage(delegate, text));
}

TitleNodeAvatarMessage::TitleNodeAvatarMessage(TitleNodeAvatarDelegate* delegate, const std::string& text)
    : m_delegate(delegate), m_text(text), m_textLabel(nullptr) {}

bool TitleNodeAvatarMessage::Init() {
    TitleNodeAvatarBase::Init();
    AddPicture("avatar_001.png", CentreColumn(176), kItemZ, false);
    AddPicture("avatar_003.png", CentreColumn(124), kItemZ, false);
    m_textLabel = AddLabel(m_text, 16, eng::Size(256, 72), false, CentreColumn(178), kItemZ);
    return true;
}

bool TitleNodeAvatarMessage::ToucheBegan(const eng::TouchSet& /*touches*/) {
    return true;
}

bool TitleNodeAvatarMessage::ToucheMoved(const eng::TouchSet& /*touches*/) {
    return true;
}

// The touch set is not looked at, so an empty one closes the box as well.
bool TitleNodeAvatarMessage::ToucheEnded(const eng::TouchSet& /*touches*/) {
    // The delegate removes this box at once.
    eng::RefPtr<TitleNodeAvatarMessage> keep(this);
    MyAPI::PlayEffectAsync("se00", false);
    if (m_delegate) m_delegate->CloseScreen(0);
    return true;
}
