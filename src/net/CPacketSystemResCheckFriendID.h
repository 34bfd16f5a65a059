// Friend ID result (system 1, 7), sent by the server: the friend's nickname (empty when none)
// and the result (0 = no such friend ID, non-zero = found).
#pragma once

#include <string>

#include "net/CPacketBase.h"

class CPacketSystemResCheckFriendID : public CPacketBase {
public:
    CPacketSystemResCheckFriendID() : CPacketBase(kCategorySystem, kSystemResCheckFriendID) {}
    CPacketSystemResCheckFriendID(std::string nickname, int result)
        : CPacketBase(kCategorySystem, kSystemResCheckFriendID),
          m_nickname(std::move(nickname)),
          m_result(result) {}

    int Create() override;
    const std::string& GetNickname() const { return m_nickname; }
    int GetResult() const { return m_result; }
    void SetNickname(const std::string& nickname) { m_nickname = nickname; }
    void SetResult(int result) { m_result = result; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::string m_nickname;
    int32_t m_result = 0;
};
