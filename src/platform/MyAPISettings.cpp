/*
 * Reads four switches from the shared CSettings object at each call and keeps no copy, so a
 * changed setting applies at once.
 */
#include "platform/MyAPISettings.h"

#include "persistence/CSettings.h"

namespace MyAPI::settings {

bool SoundOn() {
    return CSettings::sharedSettings()->m_settingSound;
}
bool MusicOn() {
    return CSettings::sharedSettings()->m_settingMusic;
}
bool EnableIconAd() {
    return CSettings::sharedSettings()->m_enableIconAd;
}
bool EnablePopupAd() {
    return CSettings::sharedSettings()->m_enablePopupAd;
}

}  // namespace MyAPI::settings
