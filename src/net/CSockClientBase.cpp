/*
 * Forwards every call to a transport made at construction; Create hands that transport this
 * object.
 */
#include "net/CSockClientBase.h"

#include "net/CSockTransport.h"

CSockClientBase::CSockClientBase() : m_impl(CreateSockTransport()) {}

CSockClientBase::~CSockClientBase() {
    // A second Destroy for a CSockClient, whose own destructor calls it first: by now the derived
    // overrides can no longer be reached.
    m_impl->Destroy();
}

void CSockClientBase::Create() {
    m_impl->Create(this);
}

void CSockClientBase::Destroy() {
    m_impl->Destroy();
}

void CSockClientBase::Disconnect() {
    m_impl->Disconnect();
}

void CSockClientBase::Send(const void* bytes, size_t length) {
    m_impl->Send(bytes, length);
}

void CSockClientBase::CloseWhenSent() {
    m_impl->CloseWhenSent();
}

bool CSockClientBase::IsSendQueueEmpty() const {
    return m_impl->IsSendQueueEmpty();
}

void CSockClientBase::Connect(const std::string& host, int port) {
    m_impl->Connect(host, port);
}
