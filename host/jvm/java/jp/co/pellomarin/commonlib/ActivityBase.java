package jp.co.pellomarin.commonlib;

/** The app's general host services, as the game calls them: every call is recorded and answered. */
public class ActivityBase {
    private static final String C = "ActivityBase";

    public static String LocalizedString(String key, int index) {
        HostCalls.record(C, "LocalizedString", key, index);
        HostCalls.maybeThrow("LocalizedString");
        return HostCalls.answerString("LocalizedString:" + key, null);
    }

    public static String GetCachesPath() {
        HostCalls.record(C, "GetCachesPath");
        return HostCalls.answerString("GetCachesPath", "/tmp/caches");
    }

    public static boolean IsInternetConnection() {
        HostCalls.record(C, "IsInternetConnection");
        HostCalls.maybeThrow("IsInternetConnection");
        return HostCalls.answerBool("IsInternetConnection", true);
    }

    public static boolean IsSoundPlayEnable() {
        HostCalls.record(C, "IsSoundPlayEnable");
        return HostCalls.answerBool("IsSoundPlayEnable", true);
    }

    public static void PlayEffectAsync(int flag, String file) { HostCalls.record(C, "PlayEffectAsync", flag, file); }

    public static void OpenURL(String url) { HostCalls.record(C, "OpenURL", url); }

    public static void OpenOtherApp(String name) { HostCalls.record(C, "OpenOtherApp", name); }

    public static void moreGames(int n) { HostCalls.record(C, "moreGames", n); }

    public static boolean IsInstalledApp(String packageName) {
        HostCalls.record(C, "IsInstalledApp", packageName);
        return HostCalls.answerBool("IsInstalledApp", false);
    }

    public static void ShowSendTweetView(int handle, String text) {
        HostCalls.record(C, "ShowSendTweetView", handle, text);
    }

    public static void SendTweetText(String text, int handle) { HostCalls.record(C, "SendTweetText", text, handle); }

    public static void ShowPostFacebookView() { HostCalls.record(C, "ShowPostFacebookView"); }

    public static void CopySaveDataToSDCard(String path, String fileName) {
        HostCalls.record(C, "CopySaveDataToSDCard", path, fileName);
    }

    public static boolean CopySaveDataFromSDCard(String path, String fileName) {
        HostCalls.record(C, "CopySaveDataFromSDCard", path, fileName);
        return HostCalls.answerBool("CopySaveDataFromSDCard", false);
    }

    // ---- calls into the game library ----

    public static native boolean NativeCallIsBuildAmazonAppStore();

    public static native void NativeCallPlayEffectAsync(String name);

    /** The host plays a game sound by name, as a host-side screen would. */
    public static void playGameEffect(String name) { NativeCallPlayEffectAsync(name); }

    public static boolean isAmazonBuild() { return NativeCallIsBuildAmazonAppStore(); }
}
