/*
 * Filters a score by range before handing it to the shared socket manager: 1 and 999999 pass, 0
 * and 1000000 do not.
 */
#include "title/MyAPILocal.h"

#include "net/SocketManager.h"

namespace MyAPILocal {

namespace {
constexpr int kMinSentScore = 1;
constexpr int kMaxSentScore = 999999;
}  // namespace

void SendHighscore(int score) {
    if (score < kMinSentScore || score > kMaxSentScore) return;
    SocketManager::sharedSocketManager()->SendScore(score);
}

}  // namespace MyAPILocal
