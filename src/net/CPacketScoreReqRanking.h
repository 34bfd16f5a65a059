// Ranking request (score 3, 2), sent by the game: the player's account ID.
#pragma once

#include <string>

#include "net/CPacketBase.h"

class CPacketScoreReqRanking : public CPacketBase {
public:
    explicit CPacketScoreReqRanking(std::string accountID = std::string())
        : CPacketBase(kCategoryScore, kScoreReqRanking), m_accountID(std::move(accountID)) {}

    int Create() override;
    const std::string& GetAccountID() const { return m_accountID; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::string m_accountID;
};
