// MyAPI: the game's only door out. Hit tests and geometry; every call into the host side (localized
// texts, sound, ads, sharing, store pages, save copies, network state) through the installed
// HostBridge, each with a fixed fallback when the host cannot answer; the engine's music; files.
// Main thread, except the Native* entry points (any thread) and SafeFormat.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/base/Point.h"
#include "engine/base/Rect.h"
#include "platform/HostBridge.h"
#include "platform/SafeFormat.h"

namespace eng {
class Node;
}  // namespace eng

// A sprite drawn at a scale other than its user-visible one (the half-resolution sprite) tells the
// hit helpers its drawn scale by implementing this.
class DrawnScale {
public:
    virtual ~DrawnScale() = default;
    virtual float getScaleXUnRetina() const = 0;
    virtual float getScaleYUnRetina() const = 0;
};

namespace MyAPI {

// ---- Geometry and hit helpers (pure; the sprite's parent space) ----

// The axis-aligned rectangle the sprite covers: content size times scale, placed by position and
// anchor. Rotation, skew and flips are ignored. toUI converts the position to UI space first.
eng::Rect GetSpriteRect(eng::Node* sprite, bool toUI);
// The point lies in the sprite's rectangle grown by margin (each component added), edges included.
// A null sprite never hits.
bool IsHit(eng::Node* sprite, const eng::Point& point, const eng::Rect& margin);
bool IsHit(eng::Node* sprite, const eng::Point& point);
// Distance of the component differences truncated to int: (0,0)-(2.9,0) is 2.
float GetDistance(const eng::Point& a, const eng::Point& b);
// Segments p1-p2 and p3-p4 meet (touching and collinear count as meeting).
bool LineAndLine(const eng::Point& p1, const eng::Point& p2, const eng::Point& p3, const eng::Point& p4);
// Segment p-q crosses or touches the border of rect (far edges pulled in by one pixel). No
// containment test; p == q is false.
bool RectAndLine(const eng::Rect& rect, const eng::Point& p, const eng::Point& q);

// ---- The host bridge ----

// Installs the backend every host call goes through (not owned; null removes it). Without one,
// every call answers as a host without that method would.
void InstallHostBridge(HostBridge* bridge);
HostBridge* GetHostBridge();

// ---- Host calls ----

// out = the localized text of key; untouched when the host has none. index -1 = none.
void GetString(const std::string& key, std::string& out, int index = -1);
void GetCachesPath(std::string& out);
bool IsInternetConnection();  // fallback true
bool IsSoundPlayEnable();     // fallback true
void PlayEffectAsyncCore(const std::string& fileName, bool flag);
void OpenURL(const std::string& url);
void OpenOtherApp(const std::string& name);
void MoreGames(int n);
// Asks about the package "jp.co.pellomarin.<name>" (a null name asks with null). Fallback true.
bool IsInstalledApp(const char* name);
// handle: a layer handle from RegisterSendTweetTarget, or kNoHandle; it comes back through
// NativeSendTweetEnd when the host's share screen closes.
void ShowSendTweetView(bool flag, int handle, const std::string& text);
void SendTweetText(const std::string& text, int handle);
void ShowPostFacebookView(bool flag);
// Save copies to and from external storage. fileName may be null (a path without '/').
void CopySaveDataToSDCard(const char* path, const char* fileName);
bool CopySaveDataFromSDCard(const char* path, const char* fileName);  // fallback false
// Advertising (the host's AdActivity).
void SelectViewAd(const char* name);  // null allowed
void ShowAdView(bool show, float seconds);
void HideAdViewAnimate();
int MakeIconAdView(int kind, const eng::Point& position, int n, bool flag);  // fallback 0
void ShowHideIconAdView(int id, bool show);                                  // only with m_enableIconAd
void DestroyIconAdView(int id);                                              // only with m_enableIconAd
void ShowAdFurikunPopup(bool flag);  // only with m_enablePopupAd and a connection
void ShowGameFeatAdView();
void ShowMyAppWebView();

// ---- Built on the host calls ----

void GetAppStoreLinkFormat(bool amazon, std::string& out);
void GetAppURL(std::string& out);
void GetReviewURL(std::string& out);
void ShowAppReviewScreen();
void OpenAppStore(const std::string& id, const std::string& url);
bool IsLangJapanese();
bool IsEnableIconAdView();
bool RotateAd();       // false without a connection or without a registered ad mediation
bool ResetRollover();  // likewise
void SendAppIconClick(int screenType, int appNumber);
int GetOSType();  // 1: Android
bool IsTweetAvailable();
bool IsEnableGameFeat();
bool IsEnableDownloadSSPSetting();
bool IsGameCenterAvailable();
void ShowLeaderboard();
void GetBuildVersion(std::string& out);  // leaves out unchanged

// ---- Sound (file names are the given name plus ".ogg") ----

// Played by the host, only with m_settingSound on and IsSoundPlayEnable.
void PlayEffectAsync(const std::string& name, bool flag);
void PreloadEffect(const std::string& name);
void PreloadBackgroundMusic(const std::string& name);
// Through the engine, only with m_settingMusic on, IsSoundPlayEnable and a non-empty name.
void PlayBackgroundMusic(const std::string& name, bool loop);
void StopBackgroundMusic();
float GetBackgroundMusicVolume();
void SetBackgroundMusicVolume(float volume);
bool IsBackgroundMusicPlaying();

// ---- Files ----

bool IsFileExist(const std::string& path);
// Creates directory (an existing one is fine) and replaces directory/fileName with the bytes.
bool WriteFile(const std::string& directory, const std::string& fileName, const void* bytes, size_t length);
// out = MD5 of the file as 32 upper-case hex digits; untouched when the file cannot be read.
void GetMD5String(const std::string& path, std::string& out);

// ---- Layer handles for host callbacks ----

// A host callback names its target by an int handle, never by a pointer: a handle whose target
// is gone is ignored. Handles are never reused.
inline constexpr int kNoHandle = 0;
int RegisterSendTweetTarget(std::function<void(int result)> onSendTweetEnd);
void UnregisterSendTweetTarget(int handle);

// ---- Services of other subsystems the bridge forwards to (each registers itself) ----

void SetAdMediationHooks(std::function<bool()> rotateAd, std::function<bool()> resetRollover);
void SetAppIconClickHook(std::function<void(int screenType, int appNumber)> sendAppIconClick);

// ---- What the host's native entry points do (the exported JNI functions forward here) ----

bool NativeIsBuildAmazonAppStore();  // false: a Google Play build
// Rotates the ad network. On the bound game thread at once; from any other thread (or before the
// game has bound its thread) the rotation is posted to the main thread and the answer is whether
// it will be tried (a connection is there).
bool NativeRotateAd();
bool NativeIsEnableGameFeat();
// Posted to the main thread: SendTweetEnd(result) on the live target of handle, if any.
void NativeSendTweetEnd(int handle, int result);
// Posted to the main thread: PlayEffectAsync(name, false).
void NativePlayEffectAsync(const std::string& name);
// The thread the game runs on (the one draining the main-thread queue): the launch binds the
// engine's main thread when it first runs the game (GameAppBase::OnAppLaunched). Installing a host
// bridge binds nothing: a host loads the library on a thread of its own.
void BindGameThread();

}  // namespace MyAPI
