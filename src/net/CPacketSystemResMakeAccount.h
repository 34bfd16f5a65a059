// Account created (system 1, 5), sent by the server: the new account ID and friend ID.
#pragma once

#include <string>

#include "net/CPacketBase.h"

class CPacketSystemResMakeAccount : public CPacketBase {
public:
    // Starts with empty IDs, ready for SetPacket to fill.
    CPacketSystemResMakeAccount() : CPacketBase(kCategorySystem, kSystemResMakeAccount) {}
    CPacketSystemResMakeAccount(std::string accountID, std::string friendID)
        : CPacketBase(kCategorySystem, kSystemResMakeAccount),
          m_accountID(std::move(accountID)),
          m_friendID(std::move(friendID)) {}

    int Create() override;
    const std::string& GetAccountID() const { return m_accountID; }
    const std::string& GetFriendID() const { return m_friendID; }
    // Bytes that Create built earlier keep the old ID until it runs again.
    void SetAccountID(const std::string& id) { m_accountID = id; }
    void SetFriendID(const std::string& id) { m_friendID = id; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    // After a failed SetPacket this may already hold the new ID while m_friendID still has its old
    // value.
    std::string m_accountID;
    std::string m_friendID;
};
