// The four user settings the bridge consults, read from the one settings object. Main thread.
#pragma once

namespace MyAPI::settings {

bool SoundOn();        // m_settingSound
bool MusicOn();        // m_settingMusic
bool EnableIconAd();   // m_enableIconAd
bool EnablePopupAd();  // m_enablePopupAd

}  // namespace MyAPI::settings
