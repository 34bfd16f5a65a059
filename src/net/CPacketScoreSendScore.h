// Send score (score 3, 1), sent by the game: account ID and best score. No answer.
#pragma once

#include <string>

#include "net/CPacketBase.h"

class CPacketScoreSendScore : public CPacketBase {
public:
    CPacketScoreSendScore() : CPacketBase(kCategoryScore, kScoreSendScore) {}
    CPacketScoreSendScore(std::string accountID, int score)
        : CPacketBase(kCategoryScore, kScoreSendScore), m_accountID(std::move(accountID)), m_score(score) {}

    int Create() override;
    const std::string& GetAccountID() const { return m_accountID; }
    int GetScore() const { return m_score; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::string m_accountID;
    int32_t m_score = 0;
};
