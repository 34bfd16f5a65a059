/*
 * Feed gathers header bytes, learns the frame size from them and then gathers the rest, while
 * TakePayload passes the whole frame through the caller's codec and frees the buffer.
 */
#include "server/RequestReader.h"

#include <algorithm>

#include "net/CFrameCodec.h"

namespace server {

RequestReader::Status RequestReader::Feed(const uint8_t* bytes, size_t n, uint32_t maxPayloadLength) {
    if (m_status != kNeedMore) return m_status;
    while (n > 0 && m_status == kNeedMore) {
        // Missing bytes of the header, or of the whole frame once its size is known, so bytes past
        // the first frame are not copied.
        const size_t want =
            m_frameSize ? m_frameSize - m_bytes.size() : CFrameCodec::kHeaderSize - m_bytes.size();
        const size_t take = std::min(want, n);
        m_bytes.insert(m_bytes.end(), bytes, bytes + take);
        bytes += take;
        n -= take;
        if (m_frameSize == 0 && m_bytes.size() == CFrameCodec::kHeaderSize) {
            const uint32_t length = CFrameCodec::ReadLE32(m_bytes.data() + 4);
            if (length == 0 || length > maxPayloadLength) {
                m_status = kRefused;
                Release();
                return m_status;
            }
            m_frameSize = CFrameCodec::kHeaderSize + length;
        }
        if (m_frameSize != 0 && m_bytes.size() == m_frameSize) m_status = kComplete;
    }
    return m_status;
}

bool RequestReader::TakePayload(CFrameCodec& codec, std::vector<uint8_t>& payload) {
    if (m_status != kComplete) return false;
    codec.Reset();
    // The shared codec's count may already be above 0 from other connections, so only a change
    // during this Feed counts against this frame.
    const uint64_t droppedBefore = codec.GetDroppedFrameCount();
    bool got = false;
    CFrameCodec::FeedResult result =
        codec.Feed(m_bytes.data(), m_bytes.size(), [&](const uint8_t* p, size_t len) {
            payload.assign(p, p + len);
            got = true;
        });
    codec.Reset();
    Release();
    return result == CFrameCodec::kFeedOk && codec.GetDroppedFrameCount() == droppedBefore && got;
}

void RequestReader::Release() {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(m_bytes);
}

}  // namespace server
