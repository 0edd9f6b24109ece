// quoramel-live-check: the signals for the Standalone's live test and the check of what it played.
//
//   quoramel-live-check make IN.f32 RATE    writes two interleaved raw float32 channels: a sung
//       vowel (180 Hz, peaking at -6 dBFS) in three 0.6 s phrases with 0.4 s rests, from 0.5 s;
//       and a 110 Hz sawtooth throughout (peaking at -9 dBFS), the carrier.
//   quoramel-live-check check IN.f32 OUT.f32 RATE PERIOD [PITCH]    reads what was played and the
//       recording (raw float32, one channel, aligned to the sample with what was played) and
//       checks that the output speaks with the source's pitch (the strongest pitch within 3 % of
//       PITCH, the carrier's 110 Hz unless given), has the voice's envelope (20 dB louder in the
//       phrases than in the rests), starts no earlier than the voice and within three periods of
//       the device after it, and never passes -1 dBFS (the output ceiling).
//   quoramel-live-check silent OUT.f32    checks that the recording stays under -60 dBFS.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846, carrierHz = 110.0;
const double voicePeak = std::pow (10.0, -6.0 / 20.0), carrierPeak = std::pow (10.0, -9.0 / 20.0);
const double ceiling = std::pow (10.0, -1.0 / 20.0);
constexpr double phraseStart = 0.5, phraseLength = 0.6, rest = 0.4;
constexpr int phrases = 3;

bool inPhrase (double t)
{
    const double u = t - phraseStart;
    return u >= 0.0 && u < phrases * (phraseLength + rest) && std::fmod (u, phraseLength + rest) < phraseLength;
}

float vowel (double t)
{
    double s = 0.0;
    for (int k = 1; k <= 20; ++k)
    {
        const double f = 180.0 * k;
        const double formants = 1.0 / (1.0 + std::pow ((f - 700.0) / 120.0, 2)) + 0.5 / (1.0 + std::pow ((f - 1200.0) / 150.0, 2))
                              + 0.2 / (1.0 + std::pow ((f - 2600.0) / 250.0, 2));
        s += (0.05 + formants) / k * std::sin (2.0 * pi * f * t);
    }
    return (float) s;
}

std::vector<float> readRaw (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw std::runtime_error ("cannot read '" + path + "'");
    in.seekg (0, std::ios::end);
    std::vector<float> x ((size_t) in.tellg() / sizeof (float));
    in.seekg (0);
    in.read (reinterpret_cast<char*> (x.data()), (std::streamsize) (x.size() * sizeof (float)));
    return x;
}

double rmsDb (const std::vector<float>& x, long from, long to)
{
    double sum = 0.0;
    from = std::max (0L, from);
    to = std::min ((long) x.size(), to);
    for (long i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return 10.0 * std::log10 (sum / (double) std::max (1L, to - from) + 1e-20);
}

// The pitch whose first six harmonics hold the most energy, 70–250 Hz in quarter hertz.
double strongestPitch (const std::vector<float>& x, long from, long to, double rate)
{
    double best = 0.0, bestPower = -1.0;
    for (double f = 70.0; f <= 250.0; f += 0.25)
    {
        double power = 0.0;
        for (int k = 1; k <= 6; ++k)
        {
            const double w = 2.0 * pi * f * k / rate, c = 2.0 * std::cos (w);
            double s1 = 0.0, s2 = 0.0;
            for (long i = from; i < to; ++i)
            {
                const double s0 = x[(size_t) i] + c * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            power += s1 * s1 + s2 * s2 - c * s1 * s2;
        }
        if (power > bestPower)
        {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

int make (const std::string& path, double rate)
{
    const long n = (long) ((phraseStart + phrases * (phraseLength + rest)) * rate);
    std::vector<float> out ((size_t) (2 * n));
    double loudest = 0.0;
    for (long i = 0; i < n; ++i)
        loudest = std::max (loudest, (double) std::abs (vowel (i / rate)));
    for (long i = 0; i < n; ++i)
    {
        const double t = i / rate;
        out[(size_t) (2 * i)] = inPhrase (t) ? (float) (voicePeak / loudest * vowel (t)) : 0.0f;
        out[(size_t) (2 * i + 1)] = (float) (carrierPeak * (2.0 * std::fmod (carrierHz * t, 1.0) - 1.0));
    }
    std::ofstream file (path, std::ios::binary);
    file.write (reinterpret_cast<const char*> (out.data()), (std::streamsize) (out.size() * sizeof (float)));
    return file ? 0 : 1;
}

double peakDb (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    return 20.0 * std::log10 (peak + 1e-20);
}

int silent (const std::string& outPath)
{
    const double peak = peakDb (readRaw (outPath));
    std::printf ("peak %.1f dBFS (silence wanted: under -60)\n", peak);
    if (peak < -60.0)
        return 0;
    std::printf ("FAILED: the output sounds where it should be silent\n");
    return 1;
}

int check (const std::string& inPath, const std::string& outPath, double rate, int period, double sourceHz)
{
    const auto played = readRaw (inPath), out = readRaw (outPath);
    const long n = (long) played.size() / 2;
    if ((long) out.size() < n)
        throw std::runtime_error ("'" + outPath + "' is shorter than what was played");
    const auto at = [rate] (double seconds) { return (long) (seconds * rate); };

    // Loudness in the middle of each phrase and of each rest.
    double phraseDb = 0.0, restDb = 0.0;
    for (int p = 0; p < phrases; ++p)
    {
        const double start = phraseStart + p * (phraseLength + rest);
        phraseDb += rmsDb (out, at (start + 0.1), at (start + phraseLength - 0.1)) / phrases;
        restDb += rmsDb (out, at (start + phraseLength + 0.1), at (start + phraseLength + rest - 0.1)) / phrases;
    }
    const double pitch = strongestPitch (out, at (phraseStart + 0.1), at (phraseStart + phraseLength - 0.1), rate);

    // Where the output first rises within 30 dB of its phrases' level.
    long first = -1;
    const double line = phraseDb - 30.0;
    for (long i = 0; i + 64 <= (long) out.size() && first < 0; i += 16)
        if (rmsDb (out, i, i + 64) > line)
            first = i;
    const double delayMs = 1000.0 * (double) (first - at (phraseStart)) / rate, allowedMs = 1000.0 * 3 * period / rate;

    const double peak = peakDb (out);
    std::printf ("phrases %.1f dB, rests %.1f dB, peak %.2f dBFS; strongest pitch %.2f Hz (source %.0f Hz); output starts %.1f ms "
                 "after the voice (allowed 0 to %.1f ms)\n", phraseDb, restDb, peak, pitch, sourceHz, delayMs, allowedMs);
    bool ok = true;
    const auto fail = [&ok] (const char* what) {
        std::printf ("FAILED: %s\n", what);
        ok = false;
    };
    if (phraseDb < -40.0)
        fail ("the output is silent");
    if (phraseDb - restDb < 20.0)
        fail ("the output does not follow the voice's envelope");
    if (std::abs (pitch / sourceHz - 1.0) > 0.03)
        fail ("the output does not sing at the source's pitch");
    if (peak > 20.0 * std::log10 (ceiling) + 1e-4)
        fail ("the output passes -1 dBFS");
    if (first < 0 || delayMs < 0.0 || delayMs > allowedMs)
        fail ("the output starts before the voice or later than the device's latency");
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    try
    {
        const std::string what = argc > 1 ? argv[1] : "";
        if (what == "make" && argc == 4)
            return make (argv[2], std::stod (argv[3]));
        if (what == "check" && (argc == 6 || argc == 7))
            return check (argv[2], argv[3], std::stod (argv[4]), std::stoi (argv[5]), argc == 7 ? std::stod (argv[6]) : carrierHz);
        if (what == "silent" && argc == 3)
            return silent (argv[2]);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "quoramel-live-check: %s\n", e.what());
        return 1;
    }
    std::fprintf (stderr, "usage: quoramel-live-check make IN.f32 RATE\n"
                          "       quoramel-live-check check IN.f32 OUT.f32 RATE PERIOD [PITCH]\n"
                          "       quoramel-live-check silent OUT.f32\n");
    return 2;
}
