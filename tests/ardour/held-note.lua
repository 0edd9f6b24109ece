ardour {
	["type"]    = "dsp",
	name        = "Quoramel Test Held Note",
	category    = "Utility",
	license     = "MIT",
	author      = "Quoramel tests",
	description = [[Holds one note (C3, velocity 100) from the moment the transport rolls; MIDI in passes through.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local holding = false

function dsp_run (_, _, n_samples)
	local out = 1
	for _, ev in pairs (midiin) do
		midiout[out] = { time = ev["time"], data = ev["data"] }
		out = out + 1
	end
	-- Ardour may silence a track's notes when the transport starts, so the note is struck then.
	local rolling = Session:transport_rolling ()
	if rolling and not holding then
		midiout[out] = { time = 1, data = { 0x90, 48, 100 } }
	end
	holding = rolling
end
