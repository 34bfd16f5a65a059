// AppDownloadInfo: one entry of the downloaded app catalogue (CAppInfoDownloadManager). A plain
// reference-counted record; main thread.
#pragma once

#include <string>

#include "engine/base/Ref.h"

class AppDownloadInfo : public eng::Ref {
public:
    int m_groupType = 0;    // "group_type"; 0 when absent
    std::string m_index;    // "index": names the icon file "app_icon_%s.png"
    std::string m_appID;    // "app_id_android": filled into the store link
    std::string m_md5;      // "md5_normal": MD5 of the icon file, 32 upper-case hex digits
    std::string m_package;  // "app_id_android" again: installed-app check and app start
};
