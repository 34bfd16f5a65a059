package jp.co.pellomarin.commonlib;

/** The app's advertising host services: every call is recorded and answered. */
public class AdActivity extends ActivityBase {
    private static final String C = "AdActivity";

    public static void SelectViewAd(String name) { HostCalls.record(C, "SelectViewAd", name); }

    public static void showAdBanner() { HostCalls.record(C, "showAdBanner"); }

    public static void hideAdBanner() { HostCalls.record(C, "hideAdBanner"); }

    public static int MakeIconAdView(int x, int y, int n, boolean flag) {
        HostCalls.record(C, "MakeIconAdView", x, y, n, flag);
        return HostCalls.answerInt("MakeIconAdView", 0);
    }

    public static void ShowHideIconAdView(int id, boolean show) {
        HostCalls.record(C, "ShowHideIconAdView", id, show);
    }

    public static void DestroyIconAdView(int id) { HostCalls.record(C, "DestroyIconAdView", id); }

    public static void ShowAdFurikunPopup() { HostCalls.record(C, "ShowAdFurikunPopup"); }

    public static void ShowGameFeatAdView() { HostCalls.record(C, "ShowGameFeatAdView"); }

    public static void ShowMyAppWebView() { HostCalls.record(C, "ShowMyAppWebView"); }

    // ---- calls into the game library ----

    public static native boolean NativeCallRotateAd();

    public static native boolean NativeCallIsEnableGameFeat();

    /** An ad network failed: the host asks the game for the next one. */
    public static boolean networkFailed() { return NativeCallRotateAd(); }

    public static boolean isGameFeatEnabled() { return NativeCallIsEnableGameFeat(); }
}
