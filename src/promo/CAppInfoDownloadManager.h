// CAppInfoDownloadManager: the catalogue of the maker's other apps. Downloads the two list files
// and the icons from "<web base>/trevanil/app_info/", keeps them in "<caches>/app_info", verifies
// every icon against its MD5, and answers the screens' questions (which apps to show, icon file,
// store link, package, installed). A state machine stepped by tick once per frame from the scene's
// layer; restarted by Init at launch and on every return to the foreground. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/services/HttpClient.h"
#include "promo/AppDownloadInfo.h"

class CSettings;

class CAppInfoDownloadManager {
public:
    enum State {
        kStateIdle = 0,
        kStateInit = 1,
        kStateInitListDownload = 2,
        kStateListDownloading = 3,
        kStateInitReadInfo = 4,
        kStateInitDownload = 5,
        kStateIconDownloading = 6,
        kStateSetDownloadQue = 7,
    };

    static constexpr const char* kListFileOld = "app_info_list_old.txt";
    static constexpr const char* kListFileNew = "app_info_list.txt";
    static constexpr const char* kWebPath = "/trevanil/app_info/";
    // Downloads beyond these are not catalogue content; they are refused, never cached.
    static constexpr size_t kMaxListBytes = 1024 * 1024;
    static constexpr size_t kMaxIconBytes = 1024 * 1024;
    static constexpr int kMaxIconSide = 1024;
    // Entries taken from one list file; the rest of a longer list is ignored.
    static constexpr int kMaxEntriesPerList = 256;
    // Requests for one icon in one pass; an icon that still does not verify waits for the next pass.
    static constexpr int kMaxIconRequests = 3;

    static CAppInfoDownloadManager* sharedAppInfoDownloadManager();

    // The game uses the shared one; tests make their own.
    CAppInfoDownloadManager();
    ~CAppInfoDownloadManager();
    CAppInfoDownloadManager(const CAppInfoDownloadManager&) = delete;
    CAppInfoDownloadManager& operator=(const CAppInfoDownloadManager&) = delete;

    // Restarts the whole pass from state 1 (any state; a download still in flight is forgotten).
    void Init();
    void tick(float dt);
    bool IsStateIdle() const { return m_state == kStateIdle; }
    int GetState() const { return m_state; }

    // Entry numbers out of range leave the outputs untouched (false, for IsInstalledApp).
    int GetAppInfoCount() const { return static_cast<int>(m_appInfo.size()); }
    void GetAppInfo(int n, std::string& index, std::string& appID) const;
    void GetAppURL(int n, std::string& out) const;
    void GetURLScheme(int n, std::string& out) const;
    bool IsInstalledApp(int n) const;
    // "<app-info folder>/app_icon_<index>.png"; empty while that file is not on the device.
    void GetAppIconFileName(int n, std::string& out) const;
    // Entries, in catalogue order, whose icon is on the device; group -1 for every group.
    void GetAppInfoIndex(std::vector<int>& out, bool excludeInstalled, int group) const;
    void GetEnableAppInfoIndex(std::vector<int>& out) const;
    const AppDownloadInfo* GetEntry(int n) const;

    // The completion of every request of this manager (delivered on the main thread).
    void onHttpRequestCompleted(const eng::HttpResponse& response);

    // "<caches>/app_info"; empty when the host gives no caches folder.
    std::string GetAppInfoDirectory() const;
    static std::string IconFileName(const std::string& index);

private:
    class RequestTarget;

    void tickStateInit();
    void tickStateInitListDownload();
    void tickStateInitReadInfo();
    void tickStateInitDownload();
    void tickStateSetDownloadQue();
    void onHttpRequestCompletedStateListDownload(const eng::HttpResponse& response);
    void onHttpRequestCompletedStateDownload(const eng::HttpResponse& response);

    void LoadAppInfo();
    void LoadAppInfoCore(const std::string& fileName);
    void RequestDownload(const std::string& base, const std::string& fileName);
    bool IsValidIcon(const std::string& fileName, const std::string& body) const;

    int m_state = kStateIdle;
    CSettings* m_settings = nullptr;
    std::vector<eng::RefPtr<AppDownloadInfo>> m_appInfo;
    std::vector<std::string> m_listFiles;
    std::vector<std::string> m_listQueue;
    int m_iconCursor = -1;
    int m_iconRequests = 0;  // requests made for the entry at the cursor in this pass
    std::vector<int> m_outstandingIcons;
    // Replaced by Init: completions of an earlier pass are dropped with it.
    std::unique_ptr<RequestTarget> m_target;
};
