// TitleNodeAvatarDelegate: how an avatar sub-screen tells the node that opened it that it is done.
// The delegate is the node that added the sub-screen as a child, and it removes it. What the value
// means is the implementer's (a start opacity, a chosen avatar, a confirmation). Main thread.
#pragma once

class TitleNodeAvatarDelegate {
public:
    virtual ~TitleNodeAvatarDelegate() = default;
    virtual void CloseScreen(int value) = 0;
};
