/* jack-loop: plays a file into JACK and records JACK in the same process cycles, so the recording
 * lines up with what was played to the sample. Plays two channels (interleaved raw float32 at the
 * server's rate) on its ports play_1 and play_2 and records its port rec_1 as raw float32. It
 * starts in the first cycle in which all three ports are connected, and records the file's length
 * plus one second. Given a note number, it also sends that note's note-on from its MIDI port
 * `notes` at the first frame it plays, and holds it.
 *
 * usage: jack-loop IN.f32 OUT.f32 [NOTE] */
#include <jack/jack.h>

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <jack/midiport.h>

static jack_port_t *play[2], *rec, *notes;
static int note = -1;
static float *input, *output;
static long frames, recordFrames, position;
static atomic_int started, done;

static int process (jack_nframes_t n, void *arg)
{
    (void) arg;
    float *outs[2] = { jack_port_get_buffer (play[0], n), jack_port_get_buffer (play[1], n) };
    const float *in = jack_port_get_buffer (rec, n);
    void *midi = jack_port_get_buffer (notes, n);
    jack_midi_clear_buffer (midi);
    if (! started && jack_port_connected (play[0]) && jack_port_connected (play[1]) && jack_port_connected (rec))
    {
        started = 1;
        if (note >= 0)
        {
            const jack_midi_data_t noteOn[] = { 0x90, (jack_midi_data_t) note, 100 };
            jack_midi_event_write (midi, 0, noteOn, 3);
        }
    }
    for (jack_nframes_t i = 0; i < n; ++i)
    {
        const long at = position + (long) i;
        const int playing = started && at < frames;
        outs[0][i] = playing ? input[2 * at] : 0.0f;
        outs[1][i] = playing ? input[2 * at + 1] : 0.0f;
        if (started && at < recordFrames)
            output[at] = in[i];
    }
    if (started)
    {
        position += n;
        if (position >= recordFrames)
            done = 1;
    }
    return 0;
}

int main (int argc, char **argv)
{
    if (argc != 3 && argc != 4)
    {
        fprintf (stderr, "usage: jack-loop IN.f32 OUT.f32 [NOTE]\n");
        return 2;
    }
    if (argc == 4)
        note = atoi (argv[3]) & 127;
    FILE *f = fopen (argv[1], "rb");
    if (f == NULL || fseek (f, 0, SEEK_END) != 0)
    {
        fprintf (stderr, "jack-loop: cannot read '%s'\n", argv[1]);
        return 1;
    }
    frames = ftell (f) / (long) (2 * sizeof (float));
    rewind (f);
    input = malloc ((size_t) frames * 2 * sizeof (float));
    if (input == NULL || fread (input, 2 * sizeof (float), (size_t) frames, f) != (size_t) frames)
    {
        fprintf (stderr, "jack-loop: cannot read '%s'\n", argv[1]);
        return 1;
    }
    fclose (f);

    jack_client_t *client = jack_client_open ("jack-loop", JackNoStartServer, NULL);
    if (client == NULL)
    {
        fprintf (stderr, "jack-loop: no JACK server\n");
        return 1;
    }
    recordFrames = frames + (long) jack_get_sample_rate (client);
    output = calloc ((size_t) recordFrames, sizeof (float));
    play[0] = jack_port_register (client, "play_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    play[1] = jack_port_register (client, "play_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    rec = jack_port_register (client, "rec_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    notes = jack_port_register (client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, NULL);
    if (output == NULL || play[0] == NULL || play[1] == NULL || rec == NULL || notes == NULL || jack_activate (client) != 0)
    {
        fprintf (stderr, "jack-loop: cannot set up its ports\n");
        return 1;
    }
    printf ("ready\n");
    fflush (stdout);
    for (int waited = 0; ! done; ++waited)
    {
        if (waited > 6000) /* 60 s */
        {
            fprintf (stderr, "jack-loop: never connected, or the server stopped\n");
            return 1;
        }
        usleep (10000);
    }
    jack_client_close (client);
    f = fopen (argv[2], "wb");
    if (f == NULL || fwrite (output, sizeof (float), (size_t) recordFrames, f) != (size_t) recordFrames || fclose (f) != 0)
    {
        fprintf (stderr, "jack-loop: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
