// DesktopLinkOpener: how the desktop host opens a web link it was asked to open: the system's
// opener on the desktop (DesktopLinkOpener.cpp), a new browser tab in the web build
// (host/web/WebLinkOpener.cpp). The URL has been checked to be http(s) already. Main thread.
#pragma once

#include <string>

// true when the opener was started.
bool OpenWebLink(const std::string& url);
