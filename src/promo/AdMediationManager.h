// AdMediationManager: which ad network the host shows and in which order it falls back. Its rules
// come from the settings file named by the text "AdMediationFileName", downloaded from
// "<web base>/trevanil/ad_info/" into the caches folder; the same file switches the other ad
// features and sets the banner refresh time in CSettings. A state machine stepped by tick once per
// frame from the scene's layer; the host rotates it through MyAPI::RotateAd. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/services/HttpClient.h"

class AdMediationManager {
public:
    enum State {
        kStateSelected = 0,
        kStateInitSettingDownload = 1,
        kStateWaitDownload = 2,
        kStateLoadSetting = 3,
        kStateSelectAd = 4,
    };

    static constexpr const char* kDefaultAdFunc = "performEventAdMob";
    static constexpr const char* kWebPath = "/trevanil/ad_info/";
    // With one network (or none) a selection is repeated at most this often.
    static constexpr float kSingleNetworkWait = 5.0f;
    // A settings file beyond this is not ours; it is refused, never cached.
    static constexpr size_t kMaxSettingBytes = 256 * 1024;

    // The singleton; creating it registers it as the target of MyAPI::RotateAd / ResetRollover.
    static AdMediationManager* sharedAdMediationManager();

    // The game uses the shared one; tests make their own (not registered with MyAPI).
    AdMediationManager();
    ~AdMediationManager();
    AdMediationManager(const AdMediationManager&) = delete;
    AdMediationManager& operator=(const AdMediationManager&) = delete;

    void Init();
    void tick(float dt);
    bool RotateAd();
    bool ResetRollover();
    bool IsEnableRotateAd() const { return m_rotationList.size() > 1; }

    // The download's completion (delivered on the main thread).
    void onHttpRequestCompleted(const eng::HttpResponse& response);

    int GetState() const { return m_state; }
    int GetPosition() const { return m_position; }
    float GetWait() const { return m_wait; }
    const std::vector<std::string>& GetRotationList() const { return m_rotationList; }
    // The cached settings file's name (the localized text); empty when the host has none usable.
    std::string GetSettingFileName() const;

private:
    class RequestTarget;

    void tickStateInitSettingDownload();
    void tickStateLoadSetting();
    void tickStateSelectAd(float dt);

    int m_state = kStateSelected;
    std::vector<std::string> m_rotationList;
    int m_position = 0;
    float m_wait = 0.0f;
    // Replaced on each restart: a download of an earlier cycle is dropped with it.
    std::unique_ptr<RequestTarget> m_target;
};
