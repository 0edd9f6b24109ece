#pragma once
// The natural logarithm and exponential in vector lanes, for the kernels whose per-sample levels
// and gains would otherwise each call the library once a sample, and the loads and stores of a
// run's lanes. Include in kernel files only,
// after KernelBuild.h.

namespace quoramel::kernels
{

// ln x for x > 0 (normal), by the exponent and a polynomial in the mantissa brought to
// [sqrt 0.5, sqrt 2): within two parts in 10^7 of the correctly rounded value.
template <typename V>
QUORAMEL_LANES V naturalLog (V x)
{
    typedef typename LanesOf<V>::Ints Ints;
    const Ints bits = (Ints) x;
    Ints exponent = ((bits >> 23) & 0xff) - 126;
    V m = (V) ((bits & 0x807fffff) | 0x3f000000); // [0.5, 1)
    const Ints small = m < 0.70710678f;
    exponent += small; // true lanes are -1
    m = (small ? m + m : m) - 1.0f;
    const V e = __builtin_convertvector (exponent, V);
    const V z = m * m;
    V y = 7.0376836292e-2f * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    y += -2.12194440e-4f * e;
    y += -0.5f * z;
    return m + y + 0.693359375f * e;
}

// e^x for -88 < x < 88: 2^n × e^r with |r| <= ln 2 / 2, e^r by a polynomial; within two
// parts in 10^7.
template <typename V>
QUORAMEL_LANES V naturalExp (V x)
{
    typedef typename LanesOf<V>::Ints Ints;
    const V scaled = 1.44269504088896341f * x + 0.5f;
    Ints n = __builtin_convertvector (scaled, Ints); // truncates toward zero
    n += (__builtin_convertvector (n, V) > scaled); // true lanes are -1: now the floor
    const V whole = __builtin_convertvector (n, V);
    const V r = x - whole * 0.693359375f - whole * -2.12194440e-4f;
    const V z = r * r;
    V y = 1.9875691500e-4f * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * z + r + 1.0f;
    return (V) ((Ints) y + (n << 23));
}

// The lanes from x on; past the end of the data (the last few samples), zeros.
template <typename V>
QUORAMEL_LANES V loadLanes (const float* x, int available)
{
    typedef V Unaligned __attribute__ ((aligned (4), may_alias));
    if (available >= LanesOf<V>::count)
        return reinterpret_cast<const Unaligned*> (x)[0];
    V v {};
    for (int l = 0; l < available; ++l)
        v[l] = x[l];
    return v;
}

template <typename V>
QUORAMEL_LANES void storeLanes (float* x, V v, int available)
{
    typedef V Unaligned __attribute__ ((aligned (4), may_alias));
    if (available >= LanesOf<V>::count)
        reinterpret_cast<Unaligned*> (x)[0] = v;
    else
        for (int l = 0; l < available; ++l)
            x[l] = v[l];
}

} // namespace quoramel::kernels
