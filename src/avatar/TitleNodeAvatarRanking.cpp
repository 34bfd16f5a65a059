#include "avatar/TitleNodeAvatarRanking.h"

#include <string>

TitleNodeAvatarRanking* TitleNodeAvatarRanking::create(TitleNodeAvatarDelegate* delegate) {
    TitleNodeAvatarRanking* screen = new TitleNodeAvatarRanking(delegate);
    screen->Init();
    screen->Autorelease();
    return screen;
}

void TitleNodeAvatarRanking::GetScoreString(int score, std::string& out) {
    out = std::to_string(score);
}

bool TitleNodeAvatarRanking::IsSortTypeDesc() {
    return true;
}
