/*
 * Maps a HostMethodId to the Java class, method name and descriptor a backend needs, and writes a
 * HostValue as JSON text. GetHostMethod picks a row by position alone, and that row then goes to
 * HostBridge::CallStatic. The table is constant, so lookups need no lock.
 */
#include "platform/HostBridge.h"

#include "engine/base/Trace.h"

namespace {
constexpr const char* A = kHostClassActivityBase;
constexpr const char* D = kHostClassAdActivity;
}  // namespace

// Rows must stand in enum order, because the lookup never compares a row's id with the one asked
// for: MoreGames is enumerator 7 and so must be row 7. A misplaced row would call another Java
// method. Names are case-sensitive, hence moreGames beside OpenURL.
const HostMethod kHostMethods[static_cast<int>(HostMethodId::Count)] = {
    {HostMethodId::LocalizedString, A, "LocalizedString", "(Ljava/lang/String;I)Ljava/lang/String;"},
    {HostMethodId::GetCachesPath, A, "GetCachesPath", "()Ljava/lang/String;"},
    {HostMethodId::IsInternetConnection, A, "IsInternetConnection", "()Z"},
    {HostMethodId::IsSoundPlayEnable, A, "IsSoundPlayEnable", "()Z"},
    {HostMethodId::PlayEffectAsync, A, "PlayEffectAsync", "(ILjava/lang/String;)V"},
    {HostMethodId::OpenURL, A, "OpenURL", "(Ljava/lang/String;)V"},
    {HostMethodId::OpenOtherApp, A, "OpenOtherApp", "(Ljava/lang/String;)V"},
    {HostMethodId::MoreGames, A, "moreGames", "(I)V"},
    {HostMethodId::IsInstalledApp, A, "IsInstalledApp", "(Ljava/lang/String;)Z"},
    {HostMethodId::ShowSendTweetView, A, "ShowSendTweetView", "(ILjava/lang/String;)V"},
    {HostMethodId::SendTweetText, A, "SendTweetText", "(Ljava/lang/String;I)V"},
    {HostMethodId::ShowPostFacebookView, A, "ShowPostFacebookView", "()V"},
    {HostMethodId::CopySaveDataToSDCard, A, "CopySaveDataToSDCard",
     "(Ljava/lang/String;Ljava/lang/String;)V"},
    {HostMethodId::CopySaveDataFromSDCard, A, "CopySaveDataFromSDCard",
     "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {HostMethodId::SelectViewAd, D, "SelectViewAd", "(Ljava/lang/String;)V"},
    {HostMethodId::ShowAdBanner, D, "showAdBanner", "()V"},
    {HostMethodId::HideAdBanner, D, "hideAdBanner", "()V"},
    {HostMethodId::MakeIconAdView, D, "MakeIconAdView", "(IIIZ)I"},
    {HostMethodId::ShowHideIconAdView, D, "ShowHideIconAdView", "(IZ)V"},
    {HostMethodId::DestroyIconAdView, D, "DestroyIconAdView", "(I)V"},
    {HostMethodId::ShowAdFurikunPopup, D, "ShowAdFurikunPopup", "()V"},
    {HostMethodId::ShowGameFeatAdView, D, "ShowGameFeatAdView", "()V"},
    {HostMethodId::ShowMyAppWebView, D, "ShowMyAppWebView", "()V"},
};

// Count is not a valid id, since it would index one past the last row. The reference stays valid
// for the life of the program.
const HostMethod& GetHostMethod(HostMethodId id) {
    return kHostMethods[static_cast<int>(id)];
}

// Reads just the field that kind selects. A null string prints as bare null, while the text "null"
// goes through JsonQuote and stays distinguishable.
std::string HostValue::ToJson() const {
    switch (kind) {
        case Kind::Void:
            return "null";
        case Kind::Bool:
            return boolValue ? "true" : "false";
        case Kind::Int:
            return std::to_string(intValue);
        case Kind::String:
            return isNull ? "null" : eng::JsonQuote(text);
    }
    // Reached if kind holds a value outside the enum.
    return "null";
}
