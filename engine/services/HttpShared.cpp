/*
 * Holds the URL prefix test, the completion trace and the handle through which a pending result
 * finds its target.
 */
#include "engine/services/HttpShared.h"

#include <memory>

#include "engine/base/Trace.h"

namespace eng {

// Compares at most the scheme's length, so a URL shorter than the scheme simply fails to match.
bool HasUrlScheme(const std::string& url, const char* scheme) {
    return url.compare(0, std::char_traits<char>::length(scheme), scheme) == 0;
}

void TraceHttpCompletion(const HttpResponse& response, bool delivered) {
    TraceEvent("http")
        .Add("phase", "complete")
        .Add("url", response.url)
        .Add("tag", response.tag)
        .Add("ok", response.succeeded)
        .Add("status", static_cast<long long>(response.status))
        .Add("bytes", static_cast<long long>(response.body.size()))
        .Add("delivered", delivered);
}

// Requests keep only weak references to this handle, so the target remains its lasting owner.
HttpResponseTarget::HttpResponseTarget() : m_handle(std::make_shared<HttpResponseTarget*>(this)) {}

// The handle dies with the target: results still in flight then find it gone.
HttpResponseTarget::~HttpResponseTarget() = default;

}  // namespace eng
