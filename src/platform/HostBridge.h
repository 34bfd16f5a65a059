// HostBridge: the one way from the game to the host side. Every host method the game may call is
// listed once in kHostMethods (Java class, method name, descriptor); a backend (JNI on the device,
// the desktop host in the desktop program, a fake in tests) answers "call this static method with
// these typed arguments" with the result, or with "not available" so MyAPI applies its fallback.
// MyAPI calls the installed bridge on the main thread, with one exception: NativeRotateAd, called
// by the host on its own thread, asks IsInternetConnection there. Backends are therefore thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The host's Java classes, as JNI names them.
inline constexpr const char* kHostClassActivityBase = "jp/co/pellomarin/commonlib/ActivityBase";
inline constexpr const char* kHostClassAdActivity = "jp/co/pellomarin/commonlib/AdActivity";
inline constexpr const char* kHostClassTweetScreen = "jp/co/pellomarin/commonlib/TweetScreen";

enum class HostMethodId {
    LocalizedString,
    GetCachesPath,
    IsInternetConnection,
    IsSoundPlayEnable,
    PlayEffectAsync,
    OpenURL,
    OpenOtherApp,
    MoreGames,
    IsInstalledApp,
    ShowSendTweetView,
    SendTweetText,
    ShowPostFacebookView,
    CopySaveDataToSDCard,
    CopySaveDataFromSDCard,
    SelectViewAd,
    ShowAdBanner,
    HideAdBanner,
    MakeIconAdView,
    ShowHideIconAdView,
    DestroyIconAdView,
    ShowAdFurikunPopup,
    ShowGameFeatAdView,
    ShowMyAppWebView,
    Count
};

struct HostMethod {
    HostMethodId id;
    const char* className;  // JNI form, '/'-separated
    const char* name;
    const char* descriptor;  // Java method descriptor, e.g. "(Ljava/lang/String;I)Ljava/lang/String;"
};

// Indexed by HostMethodId.
extern const HostMethod kHostMethods[static_cast<int>(HostMethodId::Count)];
const HostMethod& GetHostMethod(HostMethodId id);

// One argument or result crossing to the host: a Java boolean, int or string (a string may be null).
struct HostValue {
    enum class Kind { Void, Bool, Int, String };
    Kind kind = Kind::Void;
    bool boolValue = false;
    int intValue = 0;
    std::string text;
    bool isNull = false;  // for strings: a Java null

    static HostValue Void() { return HostValue{}; }
    static HostValue Bool(bool v) {
        HostValue h;
        h.kind = Kind::Bool;
        h.boolValue = v;
        return h;
    }
    static HostValue Int(int v) {
        HostValue h;
        h.kind = Kind::Int;
        h.intValue = v;
        return h;
    }
    static HostValue String(std::string v) {
        HostValue h;
        h.kind = Kind::String;
        h.text = std::move(v);
        return h;
    }
    static HostValue NullString() {
        HostValue h;
        h.kind = Kind::String;
        h.isNull = true;
        return h;
    }
    // JSON form for the trace: true, 7, "text" or null.
    std::string ToJson() const;
};

class HostBridge {
public:
    virtual ~HostBridge() = default;
    // Calls the static method with arguments that match its descriptor. nullopt: the host has no
    // such class or method (or could not answer), and the caller falls back.
    virtual std::optional<HostValue> CallStatic(const HostMethod& method,
                                                const std::vector<HostValue>& args) = 0;
};
