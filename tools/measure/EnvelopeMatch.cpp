// quoramel-envelope-match: how closely one file's spectral envelope follows another's.
// For every 20 ms frame where the reference is louder than -45 dBFS, both files' power spectra
// are summed into 24 log-spaced bands from 150 Hz to 6 kHz; the frame's score is the Pearson
// correlation of the two band profiles in dB. Prints the mean and the quartiles, then the same
// after each file's average profile over those frames is taken off: that second figure ignores
// the overall tilt both files share and asks only whether the envelope moves with the reference.
#include "MonoFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <iostream>

namespace
{
constexpr int fftOrder = 11, fftSize = 1 << fftOrder, bands = 24;

using quoramel::measure::readMono;

// Returns the mean power per bin, in dB, of each band for one frame, and puts the frame's level in
// levelDb. The caller must provide window.size() readable samples at x and a window no longer than
// fftSize; a shorter one is zero-padded.
std::array<double, bands> bandProfile (const float* x, double rate, juce::dsp::FFT& fft,
                                       const std::vector<float>& window, double& levelDb)
{
    std::vector<float> data (2 * fftSize, 0.0f);
    double energy = 0.0;
    for (int i = 0; i < (int) window.size(); ++i)
    {
        data[(size_t) i] = x[i] * window[(size_t) i];
        // Summed without the window, so its taper does not lower the level that main holds against
        // -45 dBFS.
        energy += (double) x[i] * x[i];
    }
    // The small constant keeps the logarithm finite: digital silence reads -200 dB.
    levelDb = 10.0 * std::log10 (energy / (double) window.size() + 1e-20);
    fft.performFrequencyOnlyForwardTransform (data.data());

    std::array<double, bands> profile {};
    const double lo = 150.0, hi = 6000.0;
    for (int b = 0; b < bands; ++b)
    {
        const double f0 = lo * std::pow (hi / lo, (double) b / bands), f1 = lo * std::pow (hi / lo, (double) (b + 1) / bands);
        // A narrow band can fall between two bins, and max then gives it the next bin up. At 96
        // kHz the first band, 150 to 175 Hz, spans bins 3.2 to 3.7, so k0 is 4 and k1 is raised
        // from 3 to 4.
        const int k0 = (int) std::ceil (f0 * fftSize / rate), k1 = std::max (k0, (int) std::floor (f1 * fftSize / rate));
        double power = 0.0;
        for (int k = k0; k <= k1; ++k)
            power += (double) data[(size_t) k] * data[(size_t) k];
        // Dividing by the bin count keeps the upper bands, which hold more bins, from reading
        // louder just for being wider.
        profile[(size_t) b] = 10.0 * std::log10 (power / (k1 - k0 + 1) + 1e-20);
    }
    return profile;
}

// Pearson correlation, from -1 to 1. Subtracting the means makes it blind to overall gain, which
// adds the same number of dB to each band.
double correlation (const std::array<double, bands>& a, const std::array<double, bands>& b)
{
    double ma = 0, mb = 0;
    for (int i = 0; i < bands; ++i)
    {
        ma += a[(size_t) i] / bands;
        mb += b[(size_t) i] / bands;
    }
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < bands; ++i)
    {
        sab += (a[(size_t) i] - ma) * (b[(size_t) i] - mb);
        saa += (a[(size_t) i] - ma) * (a[(size_t) i] - ma);
        sbb += (b[(size_t) i] - mb) * (b[(size_t) i] - mb);
    }
    // The tiny term turns a perfectly flat profile into a score of 0 instead of a division by
    // zero.
    return sab / std::sqrt (saa * sbb + 1e-30);
}
using Profiles = std::vector<std::array<double, bands>>;

// Works on its own copy, so the caller's profiles stay as they were. With a single frame the mean
// is that frame, all bands become 0 and the score is 0.
Profiles withoutMean (Profiles p)
{
    std::array<double, bands> mean {};
    for (const auto& frame : p)
        for (int b = 0; b < bands; ++b)
            mean[(size_t) b] += frame[(size_t) b] / (double) p.size();
    for (auto& frame : p)
        for (int b = 0; b < bands; ++b)
            frame[(size_t) b] -= mean[(size_t) b];
    return p;
}

// Frame i of a is scored against frame i of b, so both must have the same length, and they must
// not be empty.
void report (const char* name, const Profiles& a, const Profiles& b)
{
    std::vector<double> scores;
    for (size_t i = 0; i < a.size(); ++i)
        scores.push_back (correlation (a[i], b[i]));
    std::sort (scores.begin(), scores.end());
    double mean = 0;
    for (double s : scores)
        mean += s / (double) scores.size();
    // Needs the sorted scores and rounds the index down: of 10 scores, the quartiles are those at
    // indices 2, 4 and 6.
    auto quantile = [&scores] (double q) { return scores[(size_t) (q * (double) (scores.size() - 1))]; };
    std::cout << name << ": frames " << scores.size() << "  mean " << juce::String (mean, 3) << "  quartiles "
              << juce::String (quantile (0.25), 3) << " / " << juce::String (quantile (0.5), 3) << " / "
              << juce::String (quantile (0.75), 3) << "\n";
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: quoramel-envelope-match REFERENCE.wav TEST.wav\n";
        return 2;
    }
    try
    {
        double rateA = 0, rateB = 0;
        const auto reference = readMono (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), rateA);
        const auto test = readMono (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), rateB);
        if (rateA != rateB)
            throw std::runtime_error ("the files have different sample rates");

        juce::dsp::FFT fft (fftOrder);
        const int frame = (int) (0.02 * rateA * 2) ; // 40 ms analysis, 20 ms hop
        // Above 51.2 kHz, 40 ms exceeds the 2048 points of the FFT, so the window is capped there.
        std::vector<float> window ((size_t) std::min (frame, fftSize));
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(),
                                                                  juce::dsp::WindowingFunction<float>::hann, false);
        std::vector<std::array<double, bands>> profilesA, profilesB;
        const int length = std::min (reference.getNumSamples(), test.getNumSamples());
        for (int start = 0; start + (int) window.size() <= length; start += (int) (0.02 * rateA))
        {
            double levelA = 0, levelB = 0;
            const auto a = bandProfile (reference.getReadPointer (0, start), rateA, fft, window, levelA);
            const auto b = bandProfile (test.getReadPointer (0, start), rateA, fft, window, levelB);
            // Both profiles are kept or dropped together, which keeps the two lists paired; a
            // nearly silent test frame drops the pair too.
            if (levelA > -45.0 && levelB > -90.0)
            {
                profilesA.push_back (a);
                profilesB.push_back (b);
            }
        }
        // Also guards report, whose quantile index would wrap round on an empty list.
        if (profilesA.empty())
            throw std::runtime_error ("no frame of the reference is louder than -45 dBFS");

        report ("envelope", profilesA, profilesB);
        report ("movement", withoutMean (profilesA), withoutMean (profilesB));
    }
    catch (const std::exception& e)
    {
        std::cerr << "quoramel-envelope-match: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
