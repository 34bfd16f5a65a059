/*
 * Supplies the base ranking with its two choices: scores written as bare decimal digits, and the
 * sorted order reversed.
 */
#include "avatar/TitleNodeAvatarRanking.h"

#include <string>

TitleNodeAvatarRanking* TitleNodeAvatarRanking::create(TitleNodeAvatarDelegate* delegate) {
    return eng::InitAutoreleased(new TitleNodeAvatarRanking(delegate));
}

void TitleNodeAvatarRanking::GetScoreString(int score, std::string& out) {
    out = std::to_string(score);
}

bool TitleNodeAvatarRanking::IsSortTypeDesc() {
    return true;
}
