/*
 * Turns the saved match history into a static list. Three sprite batches, one per texture, take
 * the row backs, the avatars and the result icons, while the nicknames and scores are separate
 * labels above them. create() sets up the layer and then runs Init(), which reads the history from
 * the shared settings once; nothing here reads it again, so a match added later does not appear on
 * a page already built.
 */
#include "title/TitleNodeLog.h"

#include <string>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "pagebase/TitleUtil.h"

namespace {
// Row positions are UI points counted down from the top: row i is centred on 72 + 24 * i, so the
// third row is at 120.
constexpr float kFirstRowY = 72;
constexpr float kRowHeight = 24;
// Above the batches, which are added at 2, 3 and 4, so the text is not covered by a row's back.
constexpr int kLabelZ = 10;
// Result codes with an icon: 0 won, 1 lost, 2 draw.
constexpr int kResultCount = 3;
}  // namespace

TitleNodeLog* TitleNodeLog::create() {
    // The qualified call runs the plain layer setup, not the page's own override of Init(). If it
    // fails, && skips building the page.
    return eng::InitAutoreleased(new TitleNodeLog(),
                                 [](TitleNodeLog* page) { return page->eng::Layer::Init() && page->Init(); });
}

TitleNodeLog::TitleNodeLog() {
    m_isEnableShowAd = true;
}

bool TitleNodeLog::Init() {
    TitleNodeBase::Init();

    eng::SpriteBatch* backBatch = eng::SpriteBatch::create("screen_log_back.png", kBatchCapacity);
    eng::SpriteBatch* avatarBatch = eng::SpriteBatch::create("avatar_000.png", kBatchCapacity);
    eng::SpriteBatch* vsBatch = eng::SpriteBatch::create("vs_mode.png", kBatchCapacity);
    AddChild(backBatch, 2);
    AddChild(avatarBatch, 3);
    AddChild(vsBatch, 4);
    if (backBatch) AddUpdateNeedTexture(backBatch->GetTexture());
    if (avatarBatch) AddUpdateNeedTexture(avatarBatch->GetTexture());

    if (eng::Sprite* header = eng::Sprite::create("main.png", MyAPI::IsLangJapanese() ? eng::Rect(660, 500, 320, 38) : eng::Rect(328, 86, 320, 38))) {
        header->SetPosition(TitleUtil::ToGL(160, 24));
        AddChild(header);
    }

    CAvatarInfo* avatarInfo = CSettings::sharedSettings()->m_avatarInfo.get();
    const int n = avatarInfo->GetHistoryInfoCount();
    for (int i = 0; i < n; ++i) {
        // Reads the history from its end, so the last entry comes first: with n = 3, rows 0, 1 and
        // 2 take entries 2, 1 and 0. A skipped null entry leaves its row blank, because y follows
        // i.
        const HistoryInfo* entry = avatarInfo->GetHistoryInfo(n - 1 - i);
        if (!entry) continue;
        const float y = kFirstRowY + kRowHeight * float(i);
        TitleUtil::AddBatchSprite(backBatch, eng::Rect(0, 0, 228, 20), 160, y);
        // A result code the game does not know (a damaged save) would cut some other picture.
        if (entry->result >= 0 && entry->result < kResultCount) {
            // The icons are 16 pixels wide and stand side by side from column 19: results 0, 1 and
            // 2 are cut at x 304, 320 and 336.
            TitleUtil::AddBatchSprite(vsBatch, eng::Rect(float((entry->result + 19) * 16), 128, 16, 16), 56,
                                      y);
        }
        eng::Rect avatarRect;
        CAvatarInfo::GetAvatarRect(entry->avatarType, &avatarRect);
        TitleUtil::AddBatchSprite(avatarBatch, avatarRect, 72, y);

        eng::Label* nickname = eng::Label::create(entry->nickName, "Arial", 12, eng::Size(0, 0),
                                                  eng::TextHAlignment::Left, eng::TextVAlignment::Center);
        nickname->SetAnchorPoint(eng::Point(0, 0.5f));
        nickname->SetColor(eng::kColorWhite);
        nickname->SetPosition(TitleUtil::ToGL(86, y));
        AddChild(nickname, kLabelZ);

        // A score of zero or less leaves the column blank instead of printing a number.
        if (entry->score > 0) {
            eng::Label* score =
                eng::Label::create(std::to_string(entry->score), "Arial", 13, eng::Size(48, 18),
                                   eng::TextHAlignment::Right, eng::TextVAlignment::Center);
            // The box is 48 wide and starts at x 222, so the right-aligned digits of all rows end
            // at x 270.
            score->SetAnchorPoint(eng::Point(0, 0.5f));
            score->SetColor(eng::kColorWhite);
            score->SetPosition(TitleUtil::ToGL(222, y));
            AddChild(score, kLabelZ);
        }
    }
    if (n == 0) {
        // An empty list says why it is empty instead of showing nothing.
        std::string hint = "No games yet";
        MyAPI::GetString("logEmptyHint", hint, -1);
        eng::Label* label = eng::Label::create(hint, "Arial", 13, eng::Size(228, 20),
                                               eng::TextHAlignment::Center, eng::TextVAlignment::Center);
        label->SetColor(eng::kColorWhite);
        label->SetPosition(TitleUtil::ToGL(160, kFirstRowY));
        AddChild(label, kLabelZ);
    }
    return true;
}
