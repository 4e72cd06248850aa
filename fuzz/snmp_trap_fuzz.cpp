// SNMPv1 trap decoding: any datagram either decodes or fails, never reads past its bytes, and
// the stored texts stay zero-terminated inside their slots.
#include "tslProxySRV/SnmpTrap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace proxy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the datagram, so ASan sees any read past it.
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(copy, data, size);
    snmp::TrapRecord record;
    if (snmp::ParseTrapPdu(copy, size, record) == snmp::kParsed) {
        for (const snmp::TrapValue* v : {&record.first, &record.second}) {
            if (v->bytes[snmp::TrapValue::kSlot - 1] != 0)
                std::abort();
            (void)v->Text();
        }
    }
    std::free(copy);
    return 0;
}
