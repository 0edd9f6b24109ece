#include "SynthVoices.h"

#include "KernelBuild.h"
#include "OscillatorShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoramel
{

using namespace kernels;

namespace
{
    constexpr int lanes = VoiceLanes::capacity;

    // Voice l's controls, at every 8th sample of its note: the increment when the pitch moved,
    // and the brightness filter's cutoff from the amplitude (300 Hz silent, 5 kHz at full level;
    // below Nyquist at low rates).
    QUORAMEL_LANES void updateControls (VoiceLanes& v, int l, float pitchOffset, float amp)
    {
        const float p = v.pitch[l] + v.bend[l] + pitchOffset;
        if (p != v.incrementPitch[l])
        {
            v.incrementPitch[l] = p;
            v.increment[l] = std::exp2 (((double) p - 69.0) / 12.0) * 440.0 / v.sampleRate;
        }
        if (amp == v.cutoffAmp[l])
            return; // a steady level keeps its cutoff
        v.cutoffAmp[l] = amp;
        constexpr float log2Of006 = -4.0588937f; // log2 (0.06)
        const float hz = std::min (5000.0f * std::exp2 (log2Of006 * (1.0f - amp)), v.cutoffLimit);
        if (hz == v.cutoff[l])
            return; // a held note at a steady level keeps its filter
        v.cutoff[l] = hz;
        const float g = (float) std::tan (3.141592653589793238 * hz / v.sampleRate);
        v.g[l] = g;
        v.h[l] = (float) (1.0 / (1.0 + v.R2 * g + g * g));
    }

    // The waveform of four lanes at their own increments, as oscillatorWaves makes one.
    QUORAMEL_LANES void waves (const double* phases, const double* increments, float shape, float* out)
    {
        typedef float Floats __attribute__ ((vector_size (16)));
        const Quad p = reinterpret_cast<const Quad*> (phases)[0], increment = reinterpret_cast<const Quad*> (increments)[0];
        const Floats y = oscillator::waveInFloats (p, increment, shape, [] (Quad q) __attribute__ ((always_inline)) {
            return __builtin_convertvector (q, Floats);
        });
        for (int l = 0; l < 4; ++l)
            out[l] = y[l];
    }
} // namespace

namespace
{
    // Loads and stores of a vector's lanes anywhere in the lane arrays.
    template <typename V>
    QUORAMEL_LANES V at (const float* x)
    {
        typedef V Unaligned __attribute__ ((aligned (4), may_alias));
        return *reinterpret_cast<const Unaligned*> (x);
    }
    template <typename V>
    QUORAMEL_LANES typename LanesOf<V>::Ints intsAt (const int* x)
    {
        typedef typename LanesOf<V>::Ints Unaligned __attribute__ ((aligned (4), may_alias));
        return *reinterpret_cast<const Unaligned*> (x);
    }
    template <typename V>
    QUORAMEL_LANES void put (float* x, V v)
    {
        typedef V Unaligned __attribute__ ((aligned (4), may_alias));
        *reinterpret_cast<Unaligned*> (x) = v;
    }
    template <typename V>
    QUORAMEL_LANES void putInts (int* x, typename LanesOf<V>::Ints v)
    {
        typedef typename LanesOf<V>::Ints Unaligned __attribute__ ((aligned (4), may_alias));
        *reinterpret_cast<Unaligned*> (x) = v;
    }

    // Glides, envelope (juce::ADSR's steps, its decay none and its sustain full), fade and
    // amplitude of the voices in one vector, for one sample.
    template <typename V>
    QUORAMEL_LANES void advance (VoiceLanes& v, int o, const int* live, float* amp)
    {
        typedef typename LanesOf<V>::Ints Ints;
        const Ints alive = intsAt<V> (live + o) != 0;
        const V pitch = at<V> (v.pitch + o), bend = at<V> (v.bend + o);
        const V glided = pitch + v.glide * (at<V> (v.targetPitch + o) - pitch);
        const V bent = bend + v.bendCoefficient * (at<V> (v.targetBend + o) - bend);
        put (v.pitch + o, alive ? glided : pitch); // a voice that has ended keeps the pitch it ended on
        put (v.bend + o, alive ? bent : bend);

        const Ints state = intsAt<V> (v.envelopeState + o);
        const V level = at<V> (v.envelope + o);
        const V up = level + at<V> (v.attackRate + o), down = level - at<V> (v.releaseRate + o);
        const V one = V {} + 1.0f, zero = V {};
        const Ints attack = state == 1, sustain = state == 2, release = state == 3;
        const Ints reached = attack & (up >= 1.0f), finished = release & (down <= 0.0f);
        const V next = attack ? (up >= 1.0f ? one : up) : sustain ? one : release ? (down <= 0.0f ? zero : down) : zero;
        put (v.envelope + o, next);
        putInts<V> (v.envelopeState + o, reached ? Ints {} + 2 : finished ? Ints {} : state);

        const V fade = at<V> (v.fade + o);
        const V raised = fade + v.fadeStep;
        const V faded = intsAt<V> (v.fastStop + o) != 0 ? fade - v.fadeStep : fade < 1.0f ? (raised < 1.0f ? raised : one) : fade;
        put (v.fade + o, faded);
        put (amp + o, next * (faded < 1.0f ? (faded > 0.0f ? faded : zero) : one));
    }

    // The brightness filters of the voices in one vector (TPT state-variable low-pass), on
    // their waveforms; a voice that has ended keeps its state.
    template <typename V>
    QUORAMEL_LANES void filter (VoiceLanes& v, int o, const int* live, const float* wave, const float* amp, float* out)
    {
        typedef typename LanesOf<V>::Ints Ints;
        const Ints alive = intsAt<V> (live + o) != 0;
        const V x = at<V> (wave + o) * 1.732f;
        const V g = at<V> (v.g + o), h = at<V> (v.h + o), s1 = at<V> (v.s1 + o), s2 = at<V> (v.s2 + o);
        const V yHP = h * (x - s1 * (g + v.R2) - s2);
        const V yBP = yHP * g + s1;
        const V yLP = yBP * g + s2;
        put (v.s1 + o, alive ? yHP * g + yBP : s1);
        put (v.s2 + o, alive ? yBP * g + yLP : s2);
        // Its sound, y a a sqrt (a) at amplitude a; none where no voice sounds.
        alignas (32) float roots[LanesOf<V>::count];
        for (int l = 0; l < LanesOf<V>::count; ++l)
            roots[l] = std::sqrt (std::max (amp[o + l], 0.0f));
        const V a = at<V> (amp + o);
        put (out + o, alive ? yLP * a * a * at<V> (roots) : V {});
    }

    // Which lanes' notes ended with this sample: the envelope idle, or a fast stop faded out.
    template <typename V>
    QUORAMEL_LANES unsigned notesEnded (const VoiceLanes& v, int o, const int* live)
    {
        typedef typename LanesOf<V>::Ints Ints;
        const Ints ended = (intsAt<V> (live + o) != 0)
                         & ((intsAt<V> (v.envelopeState + o) == 0) | ((intsAt<V> (v.fastStop + o) != 0) & (at<V> (v.fade + o) <= 0.0f)));
        // Seldom any: told by the lanes' words at once, and only then lane by lane.
        unsigned long long words[sizeof (Ints) / 8];
        std::memcpy (words, &ended, sizeof (Ints));
        unsigned long long any = 0;
        for (auto w : words)
            any |= w;
        if (any == 0)
            return 0;
        unsigned bits = 0;
        for (int l = 0; l < LanesOf<V>::count; ++l)
            bits |= ended[l] != 0 ? 1u << l : 0u;
        return bits;
    }

    template <typename V>
    QUORAMEL_LANES QUORAMEL_UNFUSED void renderIn (VoiceLanes& v, const float* pitchOffsets, int n, float* audio, float* amplitude)
    {
        constexpr int width = LanesOf<V>::count;
        const int count = v.count, groups = (count + width - 1) / width, quads = (count + 3) / 4;
        alignas (32) int live[lanes];
        alignas (32) double alive[lanes];
        alignas (32) float amp[lanes], wave[lanes], y[lanes];
        for (int l = 0; l < lanes; ++l)
        {
            live[l] = l < count ? 1 : 0;
            alive[l] = l < count ? 1.0 : 0.0;
            v.endedAt[l] = -1;
            v.cutoffAmp[l] = -1.0f;
            if (l >= count) // lanes no voice holds: harmless values
            {
                v.pitch[l] = v.targetPitch[l] = v.bend[l] = v.targetBend[l] = 60.0f;
                v.envelopeState[l] = v.fastStop[l] = 0;
                v.envelope[l] = v.attackRate[l] = v.releaseRate[l] = v.fade[l] = 0.0f;
                v.phase[l] = 0.5, v.increment[l] = 0.01;
                v.g[l] = v.h[l] = v.s1[l] = v.s2[l] = 0.0f;
            }
        }
        // A voice's controls are due at every 8th sample of its note: at the samples of this
        // render congruent to its counter's distance from the next multiple of 8.
        unsigned dueAt[8] {}, sounding = 0;
        for (int l = 0; l < count; ++l)
        {
            dueAt[(8 - v.counter[l] % 8) % 8] |= 1u << l;
            sounding |= 1u << l;
        }
        for (int i = 0; i < n; ++i)
        {
            for (int g = 0; g < groups; ++g)
                advance<V> (v, g * width, live, amp);
            for (unsigned due = dueAt[i & 7] & sounding; due != 0; due &= due - 1)
            {
                const int l = __builtin_ctz (due);
                updateControls (v, l, pitchOffsets[i], amp[l]);
            }
            for (int q = 0; q < quads; ++q)
            {
                const Quad phase = reinterpret_cast<const Quad*> (v.phase)[q];
                Quad next = phase + reinterpret_cast<const Quad*> (v.increment)[q];
                next = next >= 1.0 ? next - 1.0 : next;
                reinterpret_cast<Quad*> (v.phase)[q] = reinterpret_cast<const Quad*> (alive)[q] > 0.5 ? next : phase;
                waves (v.phase + 4 * q, v.increment + 4 * q, v.shape, wave + 4 * q);
            }
            for (int g = 0; g < groups; ++g)
                filter<V> (v, g * width, live, wave, amp, y);
            // The sums in voice order, as the voices one after another added theirs.
            float sound = audio[i], amplitudes = amplitude[i];
            for (int l = 0; l < count; ++l)
            {
                sound += y[l];
                amplitudes += (sounding >> l) & 1u ? amp[l] : 0.0f;
            }
            audio[i] = sound;
            amplitude[i] = amplitudes;
            for (int g = 0; g < groups; ++g)
                for (unsigned ended = notesEnded<V> (v, g * width, live); ended != 0; ended &= ended - 1)
                {
                    const int l = g * width + __builtin_ctz (ended);
                    live[l] = 0;
                    alive[l] = 0.0;
                    sounding &= ~(1u << l);
                    v.endedAt[l] = i;
                }
        }
        for (int l = 0; l < count; ++l)
            v.counter[l] += v.endedAt[l] >= 0 ? v.endedAt[l] + 1 : n;
    }
} // namespace

// Per sample: every voice's glides, envelope, fade and amplitude side by side; the controls of
// the voices at their 8th sample, one by one; the phases and the waveform four voices a vector;
// the filters side by side; then the sums in voice order. Unfused, each voice's arithmetic is
// that of a voice rendered alone.
QUORAMEL_WITH_AVX2_CLONE QUORAMEL_UNFUSED
void renderVoiceLanes (VoiceLanes& v, const float* pitchOffsets, int n, float* audio, float* amplitude)
{
    QUORAMEL_EXPECTS (v.count >= 0 && v.count <= lanes && n >= 0);
    // Lanes cost a fixed share a sample whatever sounds: one or two voices go faster one by one,
    // up to four take the four-lane body (the same results each way).
    if (v.count <= 2)
        scalar::renderVoiceLanes (v, pitchOffsets, n, audio, amplitude);
    else if (wideRegisters() && v.count > 4)
        renderIn<Oct> (v, pitchOffsets, n, audio, amplitude);
    else
        renderIn<Quartet> (v, pitchOffsets, n, audio, amplitude);
}

namespace scalar
{
    void renderVoiceLanes (VoiceLanes& v, const float* pitchOffsets, int n, float* audio, float* amplitude)
    {
        for (int l = 0; l < v.count; ++l)
            v.endedAt[l] = -1, v.cutoffAmp[l] = -1.0f;
        for (int i = 0; i < n; ++i)
            for (int l = 0; l < v.count; ++l)
            {
                if (v.endedAt[l] >= 0)
                    continue;
                v.pitch[l] += v.glide * (v.targetPitch[l] - v.pitch[l]);
                v.bend[l] += v.bendCoefficient * (v.targetBend[l] - v.bend[l]);
                float& level = v.envelope[l];
                int& state = v.envelopeState[l];
                if (state == 1)
                {
                    level += v.attackRate[l];
                    if (level >= 1.0f)
                        level = 1.0f, state = 2;
                }
                else if (state == 2)
                    level = 1.0f;
                else if (state == 3)
                {
                    level -= v.releaseRate[l];
                    if (level <= 0.0f)
                        level = 0.0f, state = 0;
                }
                float& fade = v.fade[l];
                if (v.fastStop[l] != 0)
                    fade -= v.fadeStep;
                else if (fade < 1.0f)
                    fade = std::min (fade + v.fadeStep, 1.0f);
                const float amp = level * (fade < 1.0f ? std::max (fade, 0.0f) : 1.0f);
                if (v.counter[l]++ % 8 == 0)
                    updateControls (v, l, pitchOffsets[i], amp);
                v.phase[l] += v.increment[l];
                if (v.phase[l] >= 1.0)
                    v.phase[l] -= 1.0;
                const float wave = oscillator::waveInFloats (v.phase[l], v.increment[l], v.shape, [] (double d) { return (float) d; });
                const float x = wave * 1.732f, g = v.g[l], h = v.h[l];
                const float yHP = h * (x - v.s1[l] * (g + v.R2) - v.s2[l]);
                const float yBP = yHP * g + v.s1[l];
                v.s1[l] = yHP * g + yBP;
                const float yLP = yBP * g + v.s2[l];
                v.s2[l] = yBP * g + yLP;
                audio[i] += yLP * amp * amp * std::sqrt (amp);
                amplitude[i] += amp;
                if (state == 0 || (v.fastStop[l] != 0 && fade <= 0.0f))
                    v.endedAt[l] = i;
            }
    }
} // namespace scalar

} // namespace quoramel
