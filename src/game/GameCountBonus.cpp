/*
 * Builds the play-count bonus screen on top of the layer's result screen and leads its two buttons
 * on to the title or the more-apps page. Everything is added in one tick at opacity 0, and timed
 * actions then reveal it: the white-out peaks at 0.5 s, the prize scene appears beneath it, the
 * white clears by 1.05 s and the buttons are in by 2.1 s. The state, the pressed button, the
 * button sprites and the message box all live in the layer, so its state machine sees them. After
 * the tenth game an online player passes through the review box, whose handler then leaves for the
 * title.
 */
#include "game/GameCountBonus.h"

#include <string>

#include "engine/actions/Actions.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "game/GameMainLayerBase.h"
#include "persistence/CSettings.h"
#include "platform/MessageBoxView.h"
#include "platform/MyAPI.h"

using L = GameMainLayerBase;

namespace {

// The play count whose bonus asks for a review before leaving.
constexpr int kReviewRequestPlayCount = 10;

// One row per rewarded play count, matched by equality; prize is the picture's rectangle in the
// bonus batch's texture.
struct PlayCountBonus {
    int playCount;
    int index;  // of the prize name "playCountBonusName%d"
    eng::Rect prize;
};
const PlayCountBonus kPlayCountBonuses[] = {
    {1, 1, eng::Rect(272, 160, 80, 80)},
    {10, 2, eng::Rect(352, 160, 80, 80)},
    {100, 3, eng::Rect(432, 160, 80, 80)},
};

// Revealed at once when the first flash has washed the screen out.
void ShowAfterFlash(eng::Node* node) {
    // Null is accepted because AddFill and AddBatchSprite return it when a sprite cannot be made.
    if (node)
        node->RunAction(eng::Sequence::create({eng::DelayTime::create(0.5f), eng::FadeTo::create(0, 255)}));
}

}  // namespace

// Runs for a single tick, since its last line moves the state on; a second run would add every
// node again.
void GameCountBonus::tickStateInitGetCountBonus(float /*dt*/) {
    MyAPI::DestroyIconAdView(m_layer.m_iconAdViewId);
    m_layer.RemoveIconAdNode();

    const int playCount = CSettings::sharedSettings()->m_playCount;
    // Any other count does not come here; it would show the first prize.
    const PlayCountBonus* bonus = &kPlayCountBonuses[0];
    // For example, a count of 10 picks index 2 and the picture at (352, 160).
    for (const PlayCountBonus& b : kPlayCountBonuses)
        if (b.playCount == playCount) bonus = &b;

    eng::SpriteBatch* batch = eng::SpriteBatch::create("common_ui.png", 15);
    // A null batch is still passed on: AddBatchSprite then returns null and callers skip that
    // sprite.
    if (batch) m_layer.AddChild(batch, 510);

    AddBackdrop(batch);
    ShowAfterFlash(AddBatchSprite(batch, bonus->prize, 160, 216, 1000));
    AddPrizeName(bonus->index);
    AddButtons(batch);
    // Takes over at 0.5 s, just as the first flash removes itself, so the white has no gap while
    // the scene is swapped under it.
    if (eng::Sprite* flashOut = AddFill(8, 320, 480, 160, 240, 1000))
        flashOut->RunAction(
            eng::Sequence::create({eng::DelayTime::create(0.5f), eng::FadeTo::create(0, 255),
                                   eng::FadeTo::create(0.55f, 0), eng::RemoveSelf::create()}));
    m_layer.m_state = L::kStateGetCountBonus;
}

// As the source is a single texel, the scale is the size in points: 320 by 480 at (160, 240)
// covers the whole screen.
eng::Sprite* GameCountBonus::AddFill(float texelY, float w, float h, float x, float y, int z) {
    eng::Sprite* sprite = eng::Sprite::create("common_ui.png", eng::Rect(208, texelY, 1, 1));
    if (!sprite) return nullptr;
    sprite->SetScaleX(w);
    sprite->SetScaleY(h);
    sprite->SetPosition(L::GL(x, y));
    sprite->SetOpacity(0);
    m_layer.AddChild(sprite, z);
    return sprite;
}

eng::Sprite* GameCountBonus::AddBatchSprite(eng::SpriteBatch* batch, const eng::Rect& rect, float x, float y,
                                            int z) {
    if (!batch) return nullptr;
    eng::Sprite* sprite = eng::Sprite::createWithTexture(batch->GetTexture(), rect);
    if (!sprite) return nullptr;
    sprite->SetPosition(L::GL(x, y));
    sprite->SetOpacity(0);
    // This z goes to the batch, which itself sits at 510 in the layer.
    batch->AddChild(sprite, z);
    return sprite;
}

void GameCountBonus::AddBackdrop(eng::SpriteBatch* batch) {
    // Drawn at 550, above the batch at 510, so it covers the result screen as it whitens.
    if (eng::Sprite* flashIn = AddFill(8, 320, 480, 160, 240, 550))
        flashIn->RunAction(
            eng::Sequence::create({eng::FadeTo::create(0.5f, 255), eng::RemoveSelf::create()}));
    ShowAfterFlash(AddFill(8, 320, 480, 160, 240, 500));
    // Under the flash the result screen goes away for good, so its buttons neither show through
    // nor lie under the bonus screen's own.
    m_layer.RunAction(eng::Sequence::create({eng::DelayTime::create(0.5f), eng::CallFunc::create([this] {
                                                 // This runs half a second later through the captured
                                                 // pointer, so the bonus object must outlive the
                                                 // action.
                                                 for (eng::Node* item : m_layer.m_resultItems)
                                                     if (item) item->SetVisible(false);
                                             })}));
    // The game's own sky and pitch behind the prize band, so the reward reads as part of the game.
    if (eng::Sprite* backdrop = eng::Sprite::create("main.png", eng::Rect(0, 0, 320, 480))) {
        backdrop->SetPosition(L::GL(160, 240));
        backdrop->SetOpacity(0);
        m_layer.AddChild(backdrop, 500);
        ShowAfterFlash(backdrop);
    }
    if (eng::Sprite* title = eng::Sprite::create("common_ui.png", eng::Rect(0, MyAPI::IsLangJapanese() ? 556 : 284, 232, 32))) {
        title->SetPosition(L::GL(160, 102));
        title->SetOpacity(0);
        m_layer.AddChild(title, 550);
        ShowAfterFlash(title);
    }
    // The band spans y 128 to 304 and so frames the 80-point prize, which spans 176 to 256.
    if (eng::Sprite* band = AddFill(24, 320, 176, 160, 216, 500)) {
        band->SetColor(eng::Color3B(189, 0, 0));
        ShowAfterFlash(band);
    }
    if (eng::Sprite* shine = AddBatchSprite(batch, eng::Rect(400, 240, 112, 112), 160, 216, 1000)) {
        // The turn takes one second to reach 30 degrees and then snaps back to 0, starting while
        // the sprite is still hidden.
        shine->RunAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::RotateTo::create(1, 30), eng::RotateTo::create(0, 0)})));
        ShowAfterFlash(shine);
    }
}

void GameCountBonus::AddPrizeName(int index) {
    std::string name;
    // Index 2 reads the text under the key "playCountBonusName2".
    MyAPI::GetString(L::IndexedTextKey("playCountBonusName%d", index), name, -1);
    eng::Label* nameLabel = eng::Label::create(MyAPI::SafeFormat(name, {}), "Arial", 16, eng::Size(320, 48),
                                               eng::TextHAlignment::Center, eng::TextVAlignment::Center);
    nameLabel->SetColor(L::kNormalTint);
    nameLabel->SetPosition(L::GL(160, 336));
    nameLabel->SetOpacity(0);
    m_layer.AddChild(nameLabel, 1000);
    // Starts and lasts as long as the second flash's fade, so the name comes in while the white
    // goes out.
    nameLabel->RunAction(
        eng::Sequence::create({eng::DelayTime::create(0.5f), eng::FadeTo::create(0.55f, 255)}));
}

void GameCountBonus::AddButtons(eng::SpriteBatch* batch) {
    // The result screen's buttons stay under the bonus; these two take their place.
    const bool online = MyAPI::IsInternetConnection();
    // Connectivity is read once here, so the opacity chosen for this button does not follow a
    // later change.
    m_layer.m_button3 =
        AddBatchSprite(batch, eng::Rect(MyAPI::IsLangJapanese() ? 0 : 136, 204, 136, 40), 80, 400, 100);
    if (m_layer.m_button3)
        m_layer.m_button3->RunAction(eng::Sequence::create(
            {eng::DelayTime::create(1.9f), eng::FadeTo::create(0.2f, online ? 255 : L::kDimmedOpacity)}));
    m_layer.m_button1 = AddBatchSprite(batch, eng::Rect(0, MyAPI::IsLangJapanese() ? 512 : 244, 136, 40), 240, 400, 0);
    if (m_layer.m_button1)
        m_layer.m_button1->RunAction(
            eng::Sequence::create({eng::DelayTime::create(1.9f), eng::FadeTo::create(0.2f, 255)}));
}

void GameCountBonus::TouchesEndedStateGetCountBonus(const eng::TouchSet& touches) {
    eng::Touch* touch = touches.AnyObject();
    const int pressed = m_layer.m_pressedButton;
    // The release must land on the same button that was pressed; sliding off it cancels the press.
    const bool onButton = touch && (pressed == L::kButton1 || pressed == L::kButton3) &&
                          m_layer.IsHitButton(pressed, touch->GetLocation());
    // Comes before the early return, so a cancelled press loses its tint too.
    m_layer.ResetButtonTint();
    if (!onButton) return;
    MyAPI::PlayEffectAsync("se00", false);
    if (pressed == L::kButton3) {
        m_layer.OpenMoreApps();
        return;
    }
    // While the box is open the state stays as it is; offline, the tenth game goes straight to the
    // title.
    if (CSettings::sharedSettings()->m_playCount == kReviewRequestPlayCount && MyAPI::IsInternetConnection())
        OpenReviewRequest();  // its buttons lead on (OnReviewRequestButton)
    else
        m_layer.m_state = L::kStateInitFadeToTitle;
}

void GameCountBonus::OpenReviewRequest() {
    MessageBoxView* box = MessageBoxView::create(&m_layer);
    std::string text;
    MyAPI::GetString("ReviewRequestMessage", text, -1);
    box->m_text = MyAPI::SafeFormat(text, {});
    box->m_type = kReviewRequestBoxType;
    box->m_boxCenter = eng::Point(160, 212);
    box->m_boxSize = eng::Size(288, 112);
    m_layer.AddChild(box, 800);
    box->Show();
    // Kept so that OnReviewRequestButton can take the box down.
    m_layer.m_messageBox = box;
}

void GameCountBonus::OnReviewRequestButton(int id) {
    if (id == kReviewButtonId) {
        // Checked again because the connection may have dropped while the box was open.
        if (MyAPI::IsInternetConnection()) MyAPI::ShowAppReviewScreen();
    } else if (id == kShareButtonId) {
        if (MyAPI::IsInternetConnection()) {
            std::string text;
            CSettings::sharedSettings()->GetTweetTextFormat(true, false, false, text);
            MyAPI::ShowSendTweetView(true, m_layer.GetTweetHandle(), text);
        }
    }
    // Reached for any id, so closing, or choosing an action while offline, also removes the box
    // and leaves for the title.
    if (m_layer.m_messageBox) {
        m_layer.m_messageBox->RemoveFromParent();
        m_layer.m_messageBox = nullptr;
    }
    m_layer.m_state = L::kStateInitFadeToTitle;
}
