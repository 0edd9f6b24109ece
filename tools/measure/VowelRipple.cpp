// quoramel-vowel-ripple: how faithfully the talk box lays a held sung vowel's envelope on its
// source, from low notes to high ones.
//
// The singer: held vowels "ah", "ee" and "oo" (a woman's formants) at A2, A3, A4, E5 and A5,
// made additively, so that every harmonic's level is the vowel's true envelope at that
// frequency. Each is rendered through the plug-in twice:
// - SIDECHAIN, with white noise on the sidechain, so the output's spectrum is the talk box's
//   filter itself. A render of a white-noise voice through the same program is taken off, which
//   removes the program's fixed tone shaping. "error" is the RMS difference in dB between that
//   response and the vowel's true envelope, in sixth-octave bands from 200 Hz to 4 kHz, after
//   their mean difference is taken off; "ripple" is how far the response stands above itself
//   at each harmonic of the voice, against the midpoints between harmonics, in dB, averaged
//   over the harmonics from 300 Hz to 3 kHz: the filter locking onto the voice's harmonics
//   instead of its envelope.
// - VOICE, where the internal oscillator sings the same note: "error" as above, read at the
//   harmonics against a render of a voice with every harmonic equal at the same note.
// Steady state only (0.6 s to 2 s of each 2 s vowel); everything is deterministic.
#include "support/OfflineRender.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace quoramel;

namespace
{
constexpr double fs = 44100.0, seconds = 2.0, steadyFrom = 0.6, twoPi = 6.283185307179586;
constexpr int fftOrder = 13, fftSize = 1 << fftOrder;

struct Vowel
{
    const char* name;
    double formants[3], bandwidths[3];
};

constexpr Vowel vowels[] {
    { "ah", { 850, 1220, 2810 }, { 90, 110, 170 } },
    { "ee", { 310, 2790, 3310 }, { 60, 130, 190 } },
    { "oo", { 370, 950, 2670 }, { 60, 90, 170 } },
};

struct Note
{
    const char* name;
    double hz;
};

constexpr Note notes[] { { "A2", 110.0 }, { "A3", 220.0 }, { "A4", 440.0 }, { "E5", 659.255 }, { "A5", 880.0 } };

// The vowel's true envelope in dB: a glottal roll-off of 6 dB per octave above 250 Hz, and
// the three formants as second-order resonances, 0 dB at DC.
double envelopeDb (const Vowel& v, double f)
{
    double power = 1.0 / (1.0 + (f / 250.0) * (f / 250.0));
    for (int i = 0; i < 3; ++i)
    {
        const double F = v.formants[i], B = v.bandwidths[i];
        power *= (F * F) * (F * F) / ((F * F - f * f) * (F * F - f * f) + (f * B) * (f * B));
    }
    return 10.0 * std::log10 (power);
}

// Every harmonic of the note below 8 kHz at the vowel's envelope (or all equal with none),
// in fixed random phases; about -20 dBFS RMS.
juce::AudioBuffer<float> sing (const Vowel* v, double f0)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> phaseOf (0.0, twoPi);
    std::vector<double> amplitudes, phases;
    double power = 0.0;
    for (double f = f0; f < 8000.0; f += f0)
    {
        amplitudes.push_back (v != nullptr ? std::pow (10.0, envelopeDb (*v, f) / 20.0) : 0.3);
        phases.push_back (phaseOf (rng));
        power += 0.5 * amplitudes.back() * amplitudes.back();
    }
    const double scale = 0.1 / std::sqrt (power);
    juce::AudioBuffer<float> voice (1, (int) (seconds * fs));
    for (int n = 0; n < voice.getNumSamples(); ++n)
    {
        double s = 0.0;
        for (size_t k = 0; k < amplitudes.size(); ++k)
            s += amplitudes[k] * std::sin (twoPi * f0 * (double) (k + 1) * n / fs + phases[k]);
        voice.setSample (0, n, (float) (s * scale));
    }
    return voice;
}

juce::AudioBuffer<float> whiteNoise (unsigned seed, float rms)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> gauss (0.0f, rms);
    juce::AudioBuffer<float> noise (1, (int) (seconds * fs));
    for (int n = 0; n < noise.getNumSamples(); ++n)
        noise.setSample (0, n, gauss (rng));
    return noise;
}

juce::AudioBuffer<float> renderThrough (const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>* carrier,
                                 const char* program)
{
    QuoramelProcessor processor;
    const auto set = [&processor] (const char* id, float value) {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    processor.chooseSourceByHand (carrier != nullptr ? sidechainSource : voiceSource);
    set ("program", (float) programNames.indexOf (program));
    set ("scale", (float) scaleNames.indexOf ("FREE"));
    render::RenderInput input;
    input.voice = &voice;
    input.sidechain = carrier;
    input.sampleRate = fs;
    input.alignToInput = true;
    return render::renderOffline (processor, input).output;
}

// Mean power spectrum of the steady part (Hann, half-overlapping frames).
std::vector<double> spectrum (const juce::AudioBuffer<float>& x)
{
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> window (fftSize), frame (2 * fftSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), fftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> power (fftSize / 2 + 1, 0.0);
    for (int start = (int) (steadyFrom * fs); start + fftSize <= x.getNumSamples(); start += fftSize / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
            frame[(size_t) i] = x.getSample (0, start + i) * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        for (size_t b = 0; b < power.size(); ++b)
            power[b] += (double) frame[b] * frame[b];
    }
    return power;
}

// Mean power from lo to hi Hz, in dB.
double bandDb (const std::vector<double>& power, double lo, double hi)
{
    const double binHz = fs / fftSize;
    double sum = 0.0;
    int count = 0;
    for (int b = std::max (1, (int) std::ceil (lo / binHz)); b <= (int) (hi / binHz) && b < (int) power.size(); ++b, ++count)
        sum += power[(size_t) b];
    return 10.0 * std::log10 (sum / std::max (count, 1) + 1e-30);
}

// RMS of (measured - expected) over the points, after their mean difference is taken off.
double rmsAfterOffset (const std::vector<double>& measured, const std::vector<double>& expected)
{
    double mean = 0.0;
    for (size_t i = 0; i < measured.size(); ++i)
        mean += measured[i] - expected[i];
    mean /= (double) measured.size();
    double sum = 0.0;
    for (size_t i = 0; i < measured.size(); ++i)
        sum += std::pow (measured[i] - expected[i] - mean, 2.0);
    return std::sqrt (sum / (double) measured.size());
}

struct SidechainFigures
{
    double error, ripple;
};

SidechainFigures throughSidechain (const Vowel& v, double f0, const char* program, const std::vector<double>& flat)
{
    const auto noise = whiteNoise (11, 0.1f);
    const auto response = spectrum (renderThrough (sing (&v, f0), &noise, program));
    const auto db = [&] (double lo, double hi) { return bandDb (response, lo, hi) - bandDb (flat, lo, hi); };

    std::vector<double> measured, expected;
    for (double f = 200.0; f <= 4000.0; f *= std::pow (2.0, 1.0 / 6.0))
    {
        measured.push_back (db (f * std::pow (2.0, -1.0 / 12.0), f * std::pow (2.0, 1.0 / 12.0)));
        expected.push_back (envelopeDb (v, f));
    }
    double ripple = 0.0;
    int harmonics = 0;
    const double half = f0 / 8.0;
    for (double f = f0 * std::ceil (300.0 / f0); f <= 3000.0; f += f0, ++harmonics)
    {
        const double at = db (f - half, f + half);
        const double between = 0.5 * (db (f - 0.5 * f0 - half, f - 0.5 * f0 + half) + db (f + 0.5 * f0 - half, f + 0.5 * f0 + half));
        ripple += at - between;
    }
    return { rmsAfterOffset (measured, expected), ripple / std::max (harmonics, 1) };
}

double throughVoice (const Vowel& v, double f0, const char* program)
{
    const auto sung = spectrum (renderThrough (sing (&v, f0), nullptr, program));
    const auto flat = spectrum (renderThrough (sing (nullptr, f0), nullptr, program));
    std::vector<double> measured, expected;
    for (double f = f0 * std::ceil (200.0 / f0); f <= 4000.0; f += f0)
    {
        const double half = std::min (f0 / 4.0, 20.0);
        measured.push_back (bandDb (sung, f - half, f + half) - bandDb (flat, f - half, f + half));
        expected.push_back (envelopeDb (v, f));
    }
    return rmsAfterOffset (measured, expected);
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<const char*> programs { "TALK", "PURE" };
    if (argc > 1)
        programs.assign (argv + 1, argv + argc);
    for (const char* p : programs)
        if (! programNames.contains (p))
        {
            std::fprintf (stderr, "quoramel-vowel-ripple: no program '%s' (PURE, TALK, SHINE, RETRO, ROBO)\n", p);
            return 2;
        }

    std::printf ("%-10s", "vowel");
    for (const char* p : programs)
        std::printf ("  SIDECHAIN %-5s error ripple  VOICE %-5s error", p, p);
    std::printf ("\n");

    // Each program's response to a voice with no envelope of its own: its fixed tone shaping.
    std::vector<std::vector<double>> flat;
    for (const char* p : programs)
    {
        const auto noise = whiteNoise (11, 0.1f);
        flat.push_back (spectrum (renderThrough (whiteNoise (5, 0.1f), &noise, p)));
    }

    for (const auto& note : notes)
        for (const auto& v : vowels)
        {
            std::printf ("%-3s %-6s", v.name, note.name);
            for (size_t i = 0; i < programs.size(); ++i)
            {
                const auto s = throughSidechain (v, note.hz, programs[i], flat[i]);
                std::printf ("  %21.1f %6.1f  %17.1f", s.error, s.ripple, throughVoice (v, note.hz, programs[i]));
            }
            std::printf ("\n");
            std::fflush (stdout);
        }
    return 0;
}
