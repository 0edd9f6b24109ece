#include "Noise.h"

#include <array>
#include <cstddef>

namespace quoramel
{

namespace
{
    // A draw is linear over the state's bits: a 32 x 32 matrix over GF(2), kept as the images of
    // the 32 single bits. Jumps are made of its powers of two, built when the program is compiled.
    using Matrix = std::array<uint32_t, 32>;

    constexpr uint32_t draw (uint32_t s)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

    constexpr uint32_t image (const Matrix& m, uint32_t v)
    {
        uint32_t r = 0;
        for (int bit = 0; bit < 32; ++bit)
            if ((v >> bit) & 1u)
                r ^= m[(std::size_t) bit];
        return r;
    }

    constexpr std::array<Matrix, 32> makePowersOfTwo()
    {
        std::array<Matrix, 32> powers {};
        for (int bit = 0; bit < 32; ++bit)
            powers[0][(std::size_t) bit] = draw (1u << bit);
        for (std::size_t p = 1; p < powers.size(); ++p)
            for (std::size_t bit = 0; bit < 32; ++bit)
                powers[p][bit] = image (powers[p - 1], powers[p - 1][bit]);
        return powers;
    }

    constexpr std::array<Matrix, 32> powersOfTwo = makePowersOfTwo();
} // namespace

uint32_t noiseAfter (uint32_t state, uint64_t draws) noexcept
{
    draws %= 0xFFFFFFFFull; // every state but 0 comes back after 2^32 - 1 draws
    for (std::size_t p = 0; draws != 0; ++p, draws >>= 1)
        if (draws & 1u)
            state = image (powersOfTwo[p], state);
    return state;
}

} // namespace quoramel
