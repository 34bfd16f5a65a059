// Fuzz target: one packet parser (the packet class comes from the build: DH_FUZZ_PACKET and
// DH_FUZZ_PACKET_HEADER). Any input must parse or be refused without reading past it; what is
// accepted must build back into bytes that parse again to the same bytes.
#include <cstddef>
#include <cstdint>

#include DH_FUZZ_PACKET_HEADER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DH_FUZZ_PACKET packet;
    if (!packet.SetPacket(data, size)) return 0;
    packet.Create();
    DH_FUZZ_PACKET again;
    if (!again.SetPacket(packet.GetData(), static_cast<size_t>(packet.GetDataSize()))) __builtin_trap();
    again.Create();
    if (again.GetBytes() != packet.GetBytes()) __builtin_trap();
    return 0;
}
