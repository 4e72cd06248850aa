// The rolling XOR scrambler of the central-server line protocol. One object per direction;
// both sides start at the greeting's key and advance by the same rule, so a byte lost or added
// on the way garbles everything after it. The proxy, the router client and the audit client
// use it too, so it knows nothing of CtslAccess.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZEL {

class CScrambler {
public:
    CScrambler() = default;
    CScrambler(std::uint32_t increment, std::uint32_t key) : state_(key), increment_(increment) {}

    void Reset(std::uint32_t increment, std::uint32_t key)
    {
        increment_ = increment;
        state_ = key;
    }

    // An increment of 0 switches scrambling off, whatever the key.
    bool IsOn() const { return increment_ != 0; }
    std::uint32_t Increment() const { return increment_; }
    std::uint32_t State() const { return state_; }

    // Plain to cipher, in place; the state advances by the cipher bytes.
    void Encode(void* data, std::size_t size)
    {
        if (!IsOn())
            return;
        auto* p = static_cast<std::uint8_t*>(data);
        const std::uint32_t inc = increment_;
        // Only the low byte of the state masks, and the low byte of a sum depends only on the
        // low bytes of its terms: so the loop carries an unmasked copy whose low byte is the
        // state's (two operations per byte on the serial path) and adds up the cipher bytes
        // beside it for the full state.
        std::uint32_t low = state_;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t x = low ^ p[i];
            p[i] = static_cast<std::uint8_t>(x);
            low = low + inc + x;
            sum += x & 0xFFu;
        }
        state_ = state_ + static_cast<std::uint32_t>(size) * inc + sum;
    }

    // Cipher to plain, in place; the state advances by the cipher bytes as received.
    void Decode(void* data, std::size_t size)
    {
        if (!IsOn())
            return;
        auto* p = static_cast<std::uint8_t*>(data);
        std::uint32_t s = state_;
        const std::uint32_t inc = increment_;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t c = p[i];
            p[i] = static_cast<std::uint8_t>(c ^ s);
            s = s + inc + c;
        }
        state_ = s;
    }

    // One stream's cipher to another's, in place and in one pass: descrambles with `from` and
    // scrambles with `to`, both states advancing as the two passes would move them. The proxy
    // re-keys cache files for its clients this way.
    static void Rescramble(CScrambler& from, CScrambler& to, void* data, std::size_t size)
    {
        if (!from.IsOn() || !to.IsOn()) {
            from.Decode(data, size);
            to.Encode(data, size);
            return;
        }
        auto* p = static_cast<std::uint8_t*>(data);
        const std::uint32_t inFrom = from.increment_, inTo = to.increment_;
        // The receive state depends on the input bytes only; the send state runs as in Encode.
        std::uint32_t s = from.state_;
        std::uint32_t low = to.state_;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t c = p[i];
            // The empty asm statements keep the compiler from re-associating these terms back
            // onto the send state's path, which every byte waits for: one xor and one add per
            // byte there, the rest beside it.
            std::uint32_t t = c ^ s;
            asm("" : "+r"(t));
            std::uint32_t next = low + inTo;
            asm("" : "+r"(next));
            const std::uint32_t x = low ^ t;
            std::uint32_t step = c + inFrom;
            asm("" : "+r"(step));
            s += step;
            p[i] = static_cast<std::uint8_t>(x);
            low = next + x;
            sum += x & 0xFFu;
        }
        from.state_ = s;
        to.state_ = to.state_ + static_cast<std::uint32_t>(size) * inTo + sum;
    }

private:
    std::uint32_t state_ = 0;
    std::uint32_t increment_ = 0;
};

} // namespace ZEL
