/*
 * Builds the title page's own pictures and labels and adds its touches and refreshes to those of
 * the shared base. A press goes to the base first and the rate and more-apps buttons are tested
 * after it; a release serves these two before the base clears m_pressedButton. Rank changes arrive
 * as a flag from UpdateInfo() and reach the labels at the next tick(). InitTitleItems() has to run
 * once after create(), since the buttons are null until then.
 */
#include "title/TitleNodeTitle.h"

#include "engine/actions/ActionInterval.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "pagebase/TitleUtil.h"

namespace {
// Button hit areas: a little lower than the pictures, where a finger covers them.
const eng::Rect kPlayMargin(0, -5, 0, 5);
const eng::Rect kSideButtonMargin(0, -10, 0, 5);
const eng::Color3B kPressedTint(128, 128, 128);
constexpr float kRankY = 388;
}  // namespace

TitleNodeTitle* TitleNodeTitle::create() {
    // The constructor of TitleNodeTitleBase has already run its own Init(), so only the plain
    // layer part is left. Calling the page's Init() here would add the small buttons and the
    // recommend popup a second time.
    return eng::InitAutoreleased(new TitleNodeTitle(),
                                 [](TitleNodeTitle* page) { return page->eng::Layer::Init(); });
}

TitleNodeTitle::TitleNodeTitle()
    : m_settings(CSettings::sharedSettings()),
      m_artBatch(nullptr),
      m_playButton(nullptr),
      m_rateButton(nullptr),
      m_moreAppsButton(nullptr),
      m_handIcon(nullptr),
      m_rankPlate(nullptr),
      m_prevRankLabel(nullptr),
      m_rankLabel(nullptr),
      m_refreshPending(0) {}

void TitleNodeTitle::InitTitleItems() {
    // The language changes only the y of the source rectangles, so size and place on the page stay
    // the same: the play button is cut at y 670 for Japanese and at 614 otherwise.
    const bool ja = MyAPI::IsLangJapanese();
    m_artBatch = eng::SpriteBatch::create("main.png", kArtBatchCapacity);
    AddChild(m_artBatch, 0);

    TitleUtil::AddBatchSprite(m_artBatch, eng::Rect(0, 488, 320, 332), 160, 166);
    TitleUtil::AddBatchSprite(m_artBatch, eng::Rect(0, ja ? 856 : 904, 320, 48), 160, 268);
    TitleUtil::AddBatchSprite(m_artBatch, eng::Rect(0, 824, 320, 16), 160, 416);
    m_playButton = TitleUtil::AddBatchSprite(m_artBatch, eng::Rect(430, ja ? 670 : 614, 100, 44), 160, 344);
    m_rateButton = TitleUtil::AddBatchSprite(m_artBatch, eng::Rect(534, ja ? 620 : 676, 84, 38), 256, 345);
    m_moreAppsButton = TitleUtil::AddBatchSprite(m_artBatch, eng::Rect(342, ja ? 620 : 676, 84, 38), 64, 345);

    m_rankPlate = AddItemSprite(eng::Rect(248, ja ? 472 : 432, 256, 32), 160, kRankY);

    auto makeRankLabel = [this](float uiX) {
        eng::Label* label = eng::Label::create("", "Arial", 16, eng::Size(64, 20),
                                               eng::TextHAlignment::Center, eng::TextVAlignment::Center);
        label->SetColor(eng::kColorWhite);
        label->SetPosition(TitleUtil::ToGL(uiX, kRankY));
        label->SetVisible(false);
        AddChild(label, 10);
        return label;
    };
    m_prevRankLabel = makeRankLabel(160);
    m_rankLabel = makeRankLabel(248);

    if (!m_settings->m_isTouchedTitleHandIcon) {
        m_handIcon = AddItemSprite(eng::Rect(314, 241, 36, 48), 256, 60);
        // The two moves cancel out, 8 points up and 8 down, so the endless loop does not drift.
        if (m_handIcon) {
            // Points up at the how-to button (GL y grows upwards).
            m_handIcon->RunAction(eng::RepeatForever::create(eng::Sequence::create({
                eng::MoveBy::create(0.2f, eng::Point(0, 8)),
                eng::MoveBy::create(0.35f, eng::Point(0, -8)),
                eng::DelayTime::create(0.25f),
            })));
        }
    }
}

// The base calls this at touch-down and again at release, so a release over the button tints it
// once more.
bool TitleNodeTitle::IsHitPlayButton(const eng::TouchSet& touches) {
    eng::Point gl;
    if (!TitleUtil::TouchPoints(touches, nullptr, &gl)) return false;
    if (!MyAPI::IsHit(m_playButton, gl, kPlayMargin)) return false;
    m_playButton->SetColor(kPressedTint);
    return true;
}

bool TitleNodeTitle::ToucheBeganStateIdle(const eng::TouchSet& touches) {
    TitleNodeTitleBase::ToucheBeganStateIdle(touches);
    eng::Point gl;
    if (!TitleUtil::TouchPoints(touches, nullptr, &gl)) return false;
    if (MyAPI::IsHit(m_rateButton, gl, kSideButtonMargin)) {
        m_rateButton->SetColor(kPressedTint);
        m_pressedButton = kButtonRate;
    } else if (MyAPI::IsHit(m_moreAppsButton, gl, kSideButtonMargin)) {
        m_moreAppsButton->SetColor(kPressedTint);
        m_pressedButton = kButtonMoreApps;
    }
    return false;
}

bool TitleNodeTitle::ToucheEndedStateIdle(const eng::TouchSet& touches) {
    eng::Point gl;
    TitleUtil::TouchPoints(touches, nullptr, &gl);
    if (m_pressedButton == kButtonRate && MyAPI::IsHit(m_rateButton, gl, kSideButtonMargin)) {
        MyAPI::PlayEffectAsync("se00", false);
        MyAPI::ShowAppReviewScreen();
    } else if (m_pressedButton == kButtonMoreApps && MyAPI::IsHit(m_moreAppsButton, gl, kSideButtonMargin)) {
        MyAPI::PlayEffectAsync("se00", false);
        if (MyAPI::IsEnableGameFeat()) {
            MyAPI::ShowGameFeatAdView();
        } else {
            MyAPI::ShowMyAppWebView();
        }
        MyAPI::ShowAdFurikunPopup(true);
    }
    // Comes before the base call, which clears m_pressedButton. The play button can then be tinted
    // again by IsHitPlayButton() and stays dark during the fade to the game.
    if (m_pressedButton != kButtonNone) ResetButtonTint();
    return TitleNodeTitleBase::ToucheEndedStateIdle(touches);
}

void TitleNodeTitle::ResetButtonTint() {
    for (eng::Sprite* button : {m_playButton, m_rateButton, m_moreAppsButton}) {
        if (button) button->SetColor(eng::kColorWhite);
    }
}

void TitleNodeTitle::tick(float dt) {
    TitleNodeTitleBase::tick(dt);
    // Several UpdateInfo() calls between two steps lead to a single redraw.
    if (m_refreshPending) {
        UpdateRank();
        m_refreshPending = 0;
    }
}

void TitleNodeTitle::GetInitTweetText(std::string& text) {
    m_settings->GetTweetTextFormat(true, true, MyAPI::IsLangJapanese(), text);
}

void TitleNodeTitle::BeforeHowtoLayer() {
    if (!m_handIcon) return;
    m_settings->m_isTouchedTitleHandIcon = true;
    m_settings->Save();
    m_handIcon->RemoveFromParent();
    m_handIcon = nullptr;
}

// A sideways move clears m_pressedButton in ToucheMoved(), so the release no longer resets the
// tint; the start of the slide does it instead.
void TitleNodeTitle::ScrollStart() {
    ResetButtonTint();
    m_pressedButton = kButtonNone;
}

void TitleNodeTitle::UpdateInfo() {
    m_refreshPending = 1;
}

void TitleNodeTitle::UpdateRank() {
    const int rank = m_settings->m_worldRank;
    const int diff = m_settings->GetWorldRankDiff();
    if (m_prevRankLabel && m_rankLabel) {
        // The difference is the new rank minus the old one: rank 120 with a difference of -30
        // gives 150 on the left and 120 on the right. Without a change both labels show the same
        // number.
        m_prevRankLabel->SetString(std::to_string(diff != 0 ? rank - diff : rank));
        m_rankLabel->SetString(std::to_string(rank));
    }
    // Rank 0 is treated as no rank; the plate is hidden together with the numbers, also when
    // offline.
    const bool shown = MyAPI::IsInternetConnection() && rank != 0;
    for (eng::Node* node : {static_cast<eng::Node*>(m_prevRankLabel), static_cast<eng::Node*>(m_rankLabel),
                            static_cast<eng::Node*>(m_rankPlate)}) {
        if (node) node->SetVisible(shown);
    }
}
