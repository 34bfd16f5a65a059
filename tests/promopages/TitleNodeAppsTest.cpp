// The apps page: up to 12 random, distinct, not-installed apps with their icon on the device,
// empty tiles in the other slots, filled once after the catalogue's quarter second; a touch that
// begins and ends on one icon reports the click and opens the store a quarter second later.
#include <set>

#include "promo/TitleNodeApps.h"
#include "tests/promopages/PromoPagesFixture.h"

// Builds the page on a fresh director, steps it by hand and reads its slots, touch results and
// host calls. Frames alone do not move the page's clock here: Step pairs each director frame with
// one tick. A page fills on its first tick if the shared catalogue is idle, so most tests step
// once and then look. Because the choice of apps is random, tests recover which app a slot shows
// from its icon file name instead of expecting a fixed one.
class TitleNodeAppsTest : public PromoPagesTest {
protected:
    // The director is reset first, since a reset drains the release pool and a page made before it
    // could be lost. Init's 212 sets the height of the grid: the first row starts at 212 - 126 =
    // 86.
    TitleNodeApps* MakePage() {
        FreshDirector();
        TitleNodeApps* page = TitleNodeApps::create();
        page->Init(212);
        Run(page);
        return page;
    }
    static void Step(TitleNodeApps* page, int frames) {
        for (int i = 0; i < frames; ++i) {
            Frames(1);
            page->tick(kFrame);
        }
    }
    // The slot's icon: which catalogue app it shows, by its icon file.
    static std::string IconIndex(TitleNodeApps* page, int slot) {
        // The nine characters of "app_icon_" are skipped and three digits taken, so
        // ".../app_icon_004.png" gives "004". An empty slot has no texture path and gives an empty
        // string.
        const std::string path = TextureOf(page->GetIcon(slot));
        const size_t at = path.rfind("app_icon_");
        return at == std::string::npos ? std::string() : path.substr(at + 9, 3);
    }
};

TEST_F(TitleNodeAppsTest, FillsSlotsInOrderWithDistinctRandomAppsAndDrawsNothingInTheRest) {
    struct Case {
        int apps;
        // None, fewer than the slots, and more than the slots: 20 eligible apps are cut to the 12
        // that fit.
        int shown;
    } const cases[] = {{0, 0}, {5, 5}, {20, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.apps << " eligible apps");
        Catalogue(Apps(c.apps));
        TitleNodeApps* page = MakePage();
        Step(page, 1);
        ASSERT_EQ(page->GetState(), TitleNodeApps::kStateIdle) << "an idle catalogue fills at once";
        std::set<std::string> seen;
        for (int i = 0; i < TitleNodeApps::kSlotCount; ++i) {
            const eng::Point slot = page->GetSlotPoint(i);
            EXPECT_FLOAT_EQ(slot.x, 54 + 76 * (i % 3));
            EXPECT_FLOAT_EQ(slot.y, 212 - 126 + 76 * (i / 3));
            eng::Sprite* tile = page->GetTile(i);
            ASSERT_NE(tile, nullptr);
            EXPECT_FALSE(tile->IsVisible()) << "slot " << i << ": an icon or nothing, no blank square";
            // The tile is a single texel stretched to 62 points, so its scale is also its side
            // length.
            EXPECT_FLOAT_EQ(tile->GetScaleX(), 62);
            EXPECT_EQ(tile->GetTextureRect(), eng::Rect(32, 40, 1, 1));
            eng::Sprite* icon = page->GetIcon(i);
            if (i >= c.shown) {
                EXPECT_EQ(icon, nullptr) << "slot " << i;
                continue;
            }
            ASSERT_NE(icon, nullptr) << "slot " << i;
            // Anchored at its top-left corner, so the slot point is the icon's corner and not its
            // centre.
            EXPECT_EQ(icon->GetAnchorPoint(), eng::Point(0, 1));
            EXPECT_EQ(icon->GetPosition(), GL(slot.x, slot.y));
            seen.insert(IconIndex(page, i));
        }
        // A set drops duplicates, so its size equals the number shown only if each icon names a
        // different app.
        EXPECT_EQ(int(seen.size()), c.shown) << "no app twice";
        ASSERT_EQ(int(page->GetInfos().size()), c.shown);
        // The infos run parallel to the slots: entry 0 must describe the app drawn in slot 0, with
        // "004" read as number 4.
        if (c.shown > 0) {
            const std::string first = IconIndex(page, 0);
            EXPECT_EQ(page->GetInfos()[0].indexNo, std::stoi(first));
            EXPECT_EQ(page->GetInfos()[0].storeURL, StoreURL(first));
            EXPECT_EQ(page->GetInfos()[0].appID, Package(first));
        }
    }
}

TEST_F(TitleNodeAppsTest, FiveAppsComeInRandomOrder) {
    // With a seeded generator the order is fixed; across seeds the first slot is not always the first app.
    Catalogue(Apps(5));
    std::set<std::string> firstSlot;
    for (long seed = 1; seed <= 8; ++seed) {
        // Seeded before the page is made, so that its draw starts from this seed. The check asks
        // only for two different first apps, not for a particular order.
        srand48(seed);
        TitleNodeApps* page = MakePage();
        Step(page, 1);
        firstSlot.insert(IconIndex(page, 0));
    }
    EXPECT_GT(firstSlot.size(), 1u);
}

TEST_F(TitleNodeAppsTest, LeavesOutInstalledAppsAndAppsWithoutIcon) {
    // The lists are written and read in separate steps here, so that the icon of 002 can be
    // deleted before the catalogue looks for it.
    WriteLists(Apps(4));
    std::filesystem::remove(AppInfoDir() + "/app_icon_002.png");
    RunCatalogue();
    m_host.installed = {Package("003")};
    TitleNodeApps* page = MakePage();
    Step(page, 1);
    std::set<std::string> shown;
    for (int i = 0; i < 2; ++i) shown.insert(IconIndex(page, i));
    // Compared as a set because the order is random. The empty slot 2 then shows that nothing else
    // was added.
    EXPECT_EQ(shown, (std::set<std::string>{"001", "004"}));
    EXPECT_EQ(page->GetIcon(2), nullptr);
}

TEST_F(TitleNodeAppsTest, WaitsAQuarterSecondWhileTheCatalogueIsBusy) {
    Catalogue(Apps(3));
    CAppInfoDownloadManager::sharedAppInfoDownloadManager()->Init();  // busy again, not stepped
    TitleNodeApps* page = MakePage();
    // Step never ticks the catalogue, so it stays busy throughout. After the quarter second the
    // page must stop waiting and fill from what the catalogue holds.
    Step(page, 14);
    EXPECT_EQ(page->GetState(), TitleNodeApps::kStateInitWait);
    EXPECT_EQ(page->GetIcon(0), nullptr);
    EXPECT_TRUE(page->GetTile(0)->IsVisible() && page->GetTile(11)->IsVisible()) << "squares while waiting";
    Step(page, 2);
    EXPECT_EQ(page->GetState(), TitleNodeApps::kStateIdle);
    EXPECT_NE(page->GetIcon(0), nullptr);
    EXPECT_FALSE(page->GetTile(3)->IsVisible()) << "no app for slot 3: nothing drawn there";
    // The catalogue is shared, so it is brought back to idle instead of being left in the middle
    // of a load.
    RunCatalogue();
}

TEST_F(TitleNodeAppsTest, BannerOnlyWhenOfflineAtCreation) {
    // The connection is answered by the host at the time of create, so each check makes a new
    // page.
    EXPECT_FALSE(TitleNodeApps::create()->IsEnableShowAd());
    m_host.online = false;
    EXPECT_TRUE(TitleNodeApps::create()->IsEnableShowAd());
    EXPECT_TRUE(TitleNodeApps::create()->IsShowPageMark());
}

// With five apps, slot 4 is the last filled one. The two touch points differ but both lie inside
// its icon, at offsets (20, 18) and (40, 38).
TEST_F(TitleNodeAppsTest, ReleaseOnThePressedIconReportsAndOpensTheStore) {
    Catalogue(Apps(5));
    TitleNodeApps* page = MakePage();
    Step(page, 1);
    const std::string app = IconIndex(page, 4);
    // Slot 4: top-left (130, 162), 60 x 60.
    Touches down(150, 180), up(170, 200);
    EXPECT_FALSE(page->ToucheBegan(down.set));
    // The pressed value is the slot plus one, with 0 for none, while GetSelected below counts from
    // 0.
    EXPECT_EQ(page->GetPressed(), 5);
    m_host.calls.clear();
    EXPECT_TRUE(page->ToucheEnded(up.set));
    EXPECT_EQ(m_host.Calls("PlayEffectAsync").size(), 1u);
    ASSERT_EQ(m_clicks.size(), 1u);
    // The report leaves at the release, before the wait for the store, and carries the app's own
    // number, not its slot.
    EXPECT_EQ(m_clicks[0], std::make_pair(0, std::stoi(app)));
    EXPECT_EQ(page->GetSelected(), 4);
    EXPECT_EQ(page->GetState(), TitleNodeApps::kStateWaitSendCommand);

    Step(page, 14);
    EXPECT_TRUE(m_host.Calls("OpenURL").empty());
    Step(page, 2);
    EXPECT_EQ(m_host.Calls("OpenURL"), (std::vector<std::string>{"OpenURL(\"" + StoreURL(app) + "\")"}));
    EXPECT_EQ(page->GetState(), TitleNodeApps::kStateIdle);
}

// Slot 0 covers x 54 to 114 and y 86 to 146, slot 1 starts at x 130, and (236, 192) is in slot 5,
// empty with five apps. One page serves all cases, so a press left over from one would disturb the
// next.
TEST_F(TitleNodeAppsTest, PressesThatEndElsewhereOpenNothing) {
    Catalogue(Apps(5));
    TitleNodeApps* page = MakePage();
    Step(page, 1);
    struct Case {
        const char* what;
        float downX, downY, upX, upY;
    } const cases[] = {
        {"released on another icon", 80, 110, 160, 110},
        {"released on an empty tile", 80, 110, 236, 192},
        {"pressed on an empty tile", 236, 192, 236, 192},
        {"released off the icons", 80, 110, 80, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Touches down(c.downX, c.downY), up(c.upX, c.upY);
        page->ToucheBegan(down.set);
        EXPECT_FALSE(page->ToucheEnded(up.set));
        EXPECT_EQ(page->GetPressed(), 0);
    }
    // Half a second, long enough for a wrongly queued store opening to appear.
    Step(page, 30);
    EXPECT_TRUE(m_clicks.empty());
    EXPECT_TRUE(m_host.Calls("OpenURL").empty());
}

// The catalogue's "index" text read as a decimal integer for the click report; anything that is
// not one (empty, trailing letters, out of int's range) reports 0.
TEST(TitleNodeAppsIndex, IndexNumberReadsDecimalTextAndGivesZeroForAnythingElse) {
    struct Case {
        const char* index;
        int number;
    };
    const Case kCases[] = {
        {"7", 7},
        {"007", 7},
        {"-3", -3},
        {"+4", 4},
        {"", 0},
        {"abc", 0},
        {"12abc", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", 0},
    };
    for (const Case& c : kCases) EXPECT_EQ(TitleNodeApps::IndexNumber(c.index), c.number) << c.index;
}
