// quoramel-chord-check: which pitches a render of a MIDI file sounds. For every stretch where
// the same notes are held (taken from the MIDI file), the render's spectrum over that stretch is
// searched for its strongest peaks below 1.2 kHz, and each peak is matched to the nearest
// harmonic of a held note.
#include "MonoFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <iostream>
#include <map>
#include <set>

namespace
{
// An interval between two note events, in seconds, with the MIDI note numbers sounding throughout
// it; at least one note is held in each stretch heldStretches returns.
struct Stretch
{
    double start, end;
    std::set<int> notes;
};

// Merges the tracks into one time-ordered sequence and closes a stretch whenever time has moved on
// while notes are held. With 60, 64 and 67 on at 1.0 s and off at 2.0 s, the first note-off yields
// { 1.0, 2.0, {60, 64, 67} }; the other two share its time and yield nothing.
std::vector<Stretch> heldStretches (const juce::File& midiFile)
{
    juce::FileInputStream in (midiFile);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        throw std::runtime_error ("cannot read MIDI file '" + midiFile.getFullPathName().toStdString() + "'");
    // Must precede the merge, which copies the events: main multiplies these times by the sample
    // rate, so they have to be seconds by then.
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence all;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        all.addSequence (*midi.getTrack (t), 0.0);
    all.sort();

    std::vector<Stretch> stretches;
    std::set<int> held;
    double since = 0.0;
    for (int e = 0; e < all.getNumEvents(); ++e)
    {
        const auto& m = all.getEventPointer (e)->message;
        if (! m.isNoteOnOrOff())
            continue;
        // Runs before the set is updated, so the stretch records what was held up to this event.
        if (! held.empty() && m.getTimeStamp() > since)
            stretches.push_back ({ since, m.getTimeStamp(), held });
        // A note-on with velocity 0 passes isNoteOnOrOff but not isNoteOn, so it releases the
        // note, as MIDI intends.
        if (m.isNoteOn())
            held.insert (m.getNoteNumber());
        else
            held.erase (m.getNoteNumber());
        since = m.getTimeStamp();
    }
    return stretches;
}

double noteHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: quoramel-chord-check RENDER.wav SONG.mid\n";
        return 2;
    }
    try
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        double rate = 0.0;
        const auto audio = quoramel::measure::readMono (cwd.getChildFile (argv[1]), rate);

        constexpr int order = 15, size = 1 << order; // 0.74 s at 44.1 kHz: 1.3 Hz bins
        juce::dsp::FFT fft (order);
        int peaksMatched = 0, peaksTotal = 0;
        double centsSum = 0.0;
        for (const auto& s : heldStretches (cwd.getChildFile (argv[2])))
        {
            // The middle of the stretch, past the glide and the attack.
            const int from = (int) ((s.start + 0.15) * rate), length = std::min (size, (int) ((s.end - s.start - 0.3) * rate));
            // 4096 samples are 93 ms at 44.1 kHz, so with 0.15 s cut from each end a stretch must
            // last about 0.39 s. The test also drops the negative lengths of very short stretches.
            if (length < 4096 || from + length > audio.getNumSamples())
                continue;
            // The transform works in place and needs twice its size; zeros pad a short stretch, so
            // the bin spacing stays the same.
            std::vector<float> data (2 * size, 0.0f);
            for (int i = 0; i < length; ++i)
                data[(size_t) i] = audio.getSample (0, from + i)
                                 * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / length));
            fft.performFrequencyOnlyForwardTransform (data.data());

            // Local maxima below 1.2 kHz, strongest first.
            std::multimap<float, double, std::greater<>> peaks;
            // Strict on the left only, so two equal neighbouring bins count as one peak.
            for (int k = 2; k < (int) (1200.0 * size / rate); ++k)
                if (data[(size_t) k] > data[(size_t) k - 1] && data[(size_t) k] >= data[(size_t) k + 1])
                    peaks.insert ({ data[(size_t) k], k * rate / size });

            std::cout << "notes";
            for (int n : s.notes)
                std::cout << " " << n;
            std::cout << " (" << juce::String (s.start, 1) << " to " << juce::String (s.end, 1) << " s): peaks";
            int shown = 0;
            for (const auto& [magnitude, hz] : peaks)
            {
                if (shown++ == 6)
                    break;
                double bestCents = 1e9;
                for (int n : s.notes)
                    for (int h = 1; h <= 8; ++h)
                    {
                        // Positive when the peak is sharp: 445 Hz against a held 69 (440 Hz, h =
                        // 1) gives +19.6 cents, a match.
                        const double c = 1200.0 * std::log2 (hz / (h * noteHz (n)));
                        if (std::abs (c) < std::abs (bestCents))
                            bestCents = c;
                    }
                const bool matched = std::abs (bestCents) < 25.0;
                peaksMatched += matched ? 1 : 0;
                ++peaksTotal;
                // Misses add nothing, so the final mean describes matched peaks alone.
                centsSum += matched ? std::abs (bestCents) : 0.0;
                std::cout << " " << juce::String (hz, 1) << " Hz (" << (bestCents >= 0 ? "+" : "") << juce::roundToInt (bestCents) << " c)";
            }
            std::cout << "\n";
        }
        std::cout << peaksMatched << " of " << peaksTotal << " strongest peaks lie within 25 cents of a held note's harmonic"
                  << " (mean " << juce::String (centsSum / std::max (1, peaksMatched), 1) << " cents)\n";
    }
    catch (const std::exception& e)
    {
        std::cerr << "quoramel-chord-check: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
