// The rolling XOR scrambler of the central-server line protocol. One object per direction;
// both sides start at the greeting's key and advance by the same rule, so a byte lost or added
// on the way garbles everything after it. The proxy, the router client and the audit client
// use it too, so it knows nothing of CtslAccess.
//
// The rule is serial, but only the state's low byte masks, and that byte can be had without
// walking the bytes one by one:
// - Descrambling: the mask of byte i of a pass is the low byte of the state before it
//   + i * increment + the cipher bytes before i: a prefix sum, which a vector forms in four
//   shift-and-add steps, carrying only a running byte from one vector to the next.
// - Scrambling: with l the low byte, l + inc + (l ^ p) = p + inc + 2 * (l & ~p) (mod 256), so
//   the low k bits after a byte depend only on the low k - 1 bits before it. Eight bytes on, the
//   mask no longer depends on the state at all: the mask of byte i >= 8 of a pass follows from
//   the eight plain bytes before it, whatever value the rule is started from there. A vector
//   works out sixteen such masks side by side from overlapping loads.
// In both, the state after a pass is the one before + size * increment + the sum of the cipher
// bytes.
// SSE2 is part of every x86-64; AVX2, twice as wide, is used where the processor has it.
// Elsewhere, and for the few bytes around the vectors, the bytes go one by one.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#define TSL_SCRAMBLER_AVX2 1
#endif
#endif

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
        std::size_t head = size; // the bytes masked one by one from the state
        std::uint32_t sum = 0;   // of the cipher bytes
#if defined(__SSE2__)
        const std::size_t width = Width();
        if (size >= kEncodeVectorsFrom && width >= 16) {
            // The vectors start eight bytes in at least, after a head that leaves them whole.
            head = 8 + (size - 8) % 16;
            std::size_t from = size; // the wide vectors take [from, size)
#if defined(TSL_SCRAMBLER_AVX2)
            if (width >= 32 && size - head >= 32) {
                from = head + (size - head) % 32;
                sum = EncodeWide(p, from, size, increment_);
            }
#endif
            // After the wide vectors, which read these plain bytes; the head after both.
            sum += EncodeVectors(p, head, from, increment_);
        }
#endif
        sum += EncodeBytes(p, head, state_, increment_);
        state_ = state_ + static_cast<std::uint32_t>(size) * increment_ + sum;
    }

    // Cipher to plain, in place; the state advances by the cipher bytes as received.
    void Decode(void* data, std::size_t size)
    {
        if (!IsOn())
            return;
        auto* p = static_cast<std::uint8_t*>(data);
        std::size_t done = 0;
#if defined(__SSE2__)
        const std::size_t width = Width();
        if (width >= 16 && size >= 16) {
#if defined(TSL_SCRAMBLER_AVX2)
            if (width >= 32 && size >= 32) {
                done = size - size % 32;
                state_ = DecodeWide(p, done, state_, increment_);
            }
#endif
            // All of it without AVX2, else what is left of a 32-byte vector.
            const std::size_t n = (size - done) / 16 * 16;
            if (n != 0) {
                state_ = DecodeVectors(p + done, n, state_, increment_);
                done += n;
            }
        }
#endif
        std::uint32_t s = state_;
        const std::uint32_t inc = increment_;
        for (std::size_t i = done; i < size; ++i) {
            const std::uint32_t c = p[i];
            p[i] = static_cast<std::uint8_t>(c ^ s);
            s = s + inc + c;
        }
        state_ = s;
    }

    // One stream's cipher to another's, in place: descrambles with `from` and scrambles with
    // `to`, both states advancing as the two passes would move them. The proxy re-keys cache
    // files for its clients this way.
    static void Rescramble(CScrambler& from, CScrambler& to, void* data, std::size_t size)
    {
        if (!from.IsOn() || !to.IsOn()) {
            from.Decode(data, size);
            to.Encode(data, size);
            return;
        }
        auto* p = static_cast<std::uint8_t*>(data);
#if defined(__SSE2__)
        // The two passes a block at a time, so that the second finds the block in the first
        // level cache. Each block's scramble starts from `to`'s state like a call of its own.
        if (size >= kRescrambleVectorsFrom && Width() >= 16) {
            for (std::size_t at = 0; at < size; at += kRescrambleBlock) {
                const std::size_t n = size - at < kRescrambleBlock ? size - at : kRescrambleBlock;
                from.Decode(p + at, n);
                to.Encode(p + at, n);
            }
            return;
        }
#endif
        // Byte by byte, one pass.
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

    // Code seam: the widest vectors the passes may use, in bytes (32 AVX2, 16 SSE2, 1 none),
    // so that a test runs each way on one machine. 0, the default, is the widest the processor
    // runs. Returns the value it replaced.
    static std::size_t SetVectorWidth(std::size_t width)
    {
        return widthLimit_.exchange(width, std::memory_order_relaxed);
    }

private:
    static inline std::atomic<std::size_t> widthLimit_{0};

    static std::size_t Width()
    {
        std::size_t widest = 1;
#if defined(__SSE2__)
        widest = 16;
#if defined(TSL_SCRAMBLER_AVX2)
        if (__builtin_cpu_supports("avx2"))
            widest = 32;
#endif
#endif
        const std::size_t limit = widthLimit_.load(std::memory_order_relaxed);
        return limit != 0 && limit < widest ? limit : widest;
    }

    // Scrambles [0, size) from the state `low`; returns the sum of the cipher bytes. Only the
    // low byte of the state masks, and the low byte of a sum depends only on the low bytes of
    // its terms: so the loop carries an unmasked copy whose low byte is the state's (two
    // operations per byte on the serial path) and adds up the cipher bytes beside it.
    static std::uint32_t EncodeBytes(std::uint8_t* p, std::size_t size, std::uint32_t low, std::uint32_t inc)
    {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t x = low ^ p[i];
            p[i] = static_cast<std::uint8_t>(x);
            low = low + inc + x;
            sum += x & 0xFFu;
        }
        return sum;
    }

#if defined(__SSE2__)
    static constexpr std::size_t kEncodeVectorsFrom = 32;
    static constexpr std::size_t kRescrambleVectorsFrom = 64;
    static constexpr std::size_t kRescrambleBlock = 8192;

    static __m128i Load(const std::uint8_t* p)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void Store(std::uint8_t* p, __m128i v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    // The low 32 bits of the two 64-bit sums of _mm_sad_epu8: all the state needs.
    static std::uint32_t Low32(__m128i sums)
    {
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums))));
    }

    // Descrambles [0, size), a multiple of 16, from the state `s`; returns the state after it.
    static std::uint32_t DecodeVectors(std::uint8_t* p, std::size_t size, std::uint32_t s, std::uint32_t inc)
    {
        const __m128i step = _mm_set1_epi8(static_cast<char>(inc));
        const __m128i zero = _mm_setzero_si128();
        __m128i base = _mm_set1_epi8(static_cast<char>(s)); // the mask of the vector's first byte
        __m128i sums = zero;
        for (std::size_t i = 0; i < size; i += 16) {
            const __m128i c = Load(p + i);
            const __m128i d = _mm_add_epi8(c, step);
            // Each byte's sum of d up to and including it; the masks want the sum before it.
            __m128i x = _mm_add_epi8(d, _mm_slli_si128(d, 1));
            x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
            x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
            x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
            Store(p + i, _mm_xor_si128(c, _mm_add_epi8(base, _mm_sub_epi8(x, d))));
            // The last byte, the whole vector's sum, into every byte: off the serial path, which
            // is the one add to `base`.
            __m128i last = _mm_unpackhi_epi8(x, x);
            last = _mm_shufflehi_epi16(last, 0xFF);
            last = _mm_shuffle_epi32(last, 0xFF);
            base = _mm_add_epi8(base, last);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(c, zero));
        }
        return s + static_cast<std::uint32_t>(size) * inc + Low32(sums);
    }

    // Scrambles [from, size) in place, from >= 8 and size - from a multiple of 16; returns the
    // sum of the cipher bytes. The last vector goes first, so every load still finds plain bytes.
    static std::uint32_t EncodeVectors(std::uint8_t* p, std::size_t from, std::size_t size, std::uint32_t inc)
    {
        const __m128i step = _mm_set1_epi8(static_cast<char>(inc));
        const __m128i zero = _mm_setzero_si128();
        __m128i sums = zero;
        for (std::size_t i = size; i > from;) {
            i -= 16;
            const std::uint8_t* q = p + i;
            // The rule over the eight bytes before each, started from 0.
            __m128i v = _mm_add_epi8(Load(q - 8), step);
#pragma GCC unroll 7
            for (int k = 7; k >= 1; --k)
                v = _mm_add_epi8(_mm_add_epi8(v, step), _mm_xor_si128(v, Load(q - k)));
            const __m128i x = _mm_xor_si128(v, Load(q));
            Store(p + i, x);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(x, zero));
        }
        return Low32(sums);
    }
#endif

#if defined(TSL_SCRAMBLER_AVX2)
    // The same two loops on 32 bytes. The byte shifts of AVX2 work in each 16-byte half, so the
    // prefix sum carries the low half's total into the high half. Both end in vzeroupper, which
    // the SSE2 code after them needs to run at full speed.
    __attribute__((target("avx2"))) static __m256i LoadWide(const std::uint8_t* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    __attribute__((target("avx2"))) static std::uint32_t Low32Wide(__m256i sums)
    {
        return Low32(_mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
    }

    __attribute__((target("avx2"))) static std::uint32_t DecodeWide(std::uint8_t* p, std::size_t size, std::uint32_t s,
                                                                    std::uint32_t inc)
    {
        const __m256i step = _mm256_set1_epi8(static_cast<char>(inc));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i fifteen = _mm256_set1_epi8(15);
        __m256i base = _mm256_set1_epi8(static_cast<char>(s));
        __m256i sums = zero;
        for (std::size_t i = 0; i < size; i += 32) {
            const __m256i c = LoadWide(p + i);
            const __m256i d = _mm256_add_epi8(c, step);
            __m256i x = _mm256_add_epi8(d, _mm256_slli_si256(d, 1));
            x = _mm256_add_epi8(x, _mm256_slli_si256(x, 2));
            x = _mm256_add_epi8(x, _mm256_slli_si256(x, 4));
            x = _mm256_add_epi8(x, _mm256_slli_si256(x, 8));
            // Each half's last byte into the half, then the low half's into the high half only.
            const __m256i halves = _mm256_shuffle_epi8(x, fifteen);
            x = _mm256_add_epi8(x, _mm256_permute2x128_si256(halves, halves, 0x08));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i),
                                _mm256_xor_si256(c, _mm256_add_epi8(base, _mm256_sub_epi8(x, d))));
            // The vector's sum, its last byte, into every byte.
            base = _mm256_add_epi8(base, _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x11), fifteen));
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(c, zero));
        }
        const std::uint32_t end = s + static_cast<std::uint32_t>(size) * inc + Low32Wide(sums);
        _mm256_zeroupper();
        return end;
    }

    __attribute__((target("avx2"))) static std::uint32_t EncodeWide(std::uint8_t* p, std::size_t from, std::size_t size,
                                                                    std::uint32_t inc)
    {
        const __m256i step = _mm256_set1_epi8(static_cast<char>(inc));
        const __m256i zero = _mm256_setzero_si256();
        __m256i sums = zero;
        for (std::size_t i = size; i > from;) {
            i -= 32;
            const std::uint8_t* q = p + i;
            __m256i v = _mm256_add_epi8(LoadWide(q - 8), step);
#pragma GCC unroll 7
            for (int k = 7; k >= 1; --k)
                v = _mm256_add_epi8(_mm256_add_epi8(v, step), _mm256_xor_si256(v, LoadWide(q - k)));
            const __m256i x = _mm256_xor_si256(v, LoadWide(q));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), x);
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(x, zero));
        }
        const std::uint32_t sum = Low32Wide(sums);
        _mm256_zeroupper();
        return sum;
    }
#endif

    std::uint32_t state_ = 0;
    std::uint32_t increment_ = 0;
};

} // namespace ZEL

#undef TSL_SCRAMBLER_AVX2
