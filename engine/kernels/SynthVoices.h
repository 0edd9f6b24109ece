#pragma once

namespace quoramel
{

// The MIDI synthesiser's voices side by side, a lane a voice, as the synthesiser holds them
// between its renders. Lanes from `count` on are not rendered.
struct VoiceLanes
{
    static constexpr int capacity = 16;
    int count = 0;

    // Shared by every voice.
    float glide = 0.1f, bendCoefficient = 0.0f, fadeStep = 0.0f, cutoffLimit = 5000.0f, shape = 0.5f, R2 = 1.0f;
    double sampleRate = 44100.0;

    // A voice's: pitch and bend gliding to their targets; the envelope (0 idle, 1 attack,
    // 2 sustain, 3 release; a level going up by attackRate, down by releaseRate); the fade of a
    // fast stop; the control counter (the controls are worked out every 8th sample of a note);
    // the oscillator's phase and its increment with the pitch that made it; the brightness
    // filter (juce::dsp::StateVariableTPTFilter's arithmetic) and the cutoff it was made for.
    float pitch[capacity], targetPitch[capacity], bend[capacity], targetBend[capacity];
    int envelopeState[capacity];
    float envelope[capacity], attackRate[capacity], releaseRate[capacity];
    float fade[capacity];
    int fastStop[capacity]; // 1 while the note fades out fast
    int counter[capacity];
    double phase[capacity], increment[capacity];
    float incrementPitch[capacity];
    float g[capacity], h[capacity], s1[capacity], s2[capacity], cutoff[capacity];
    // Out: the sample (of this render) on which the voice's note ended, or -1.
    int endedAt[capacity];
    // The render's own: the amplitude the cutoff was last worked out from.
    float cutoffAmp[capacity];
};

// Renders n samples of every voice: adds each voice's sound to audio[i] and its amplitude to
// amplitude[i], in lane order, each voice's arithmetic that of a voice rendered alone;
// pitchOffsets[i] is the vibrato of sample i. A voice whose note ends stops after that sample.
void renderVoiceLanes (VoiceLanes& voices, const float* pitchOffsets, int n, float* audio, float* amplitude);

// The same a voice at a time, a sample at a time: the reference.
namespace scalar
{
    void renderVoiceLanes (VoiceLanes& voices, const float* pitchOffsets, int n, float* audio, float* amplitude);
} // namespace scalar

} // namespace quoramel
