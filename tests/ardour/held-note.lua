ardour {
	["type"]    = "dsp",
	name        = "Quoramel Test Held Note",
	category    = "Utility",
	license     = "MIT",
	author      = "Quoramel tests",
	description = [[Holds C3 (velocity 100), or the C major chord C3 E3 G3, from the moment the transport rolls; MIDI in passes through.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Chord", min = 0, max = 1, default = 0, toggled = true } }
end

local holding = false

function dsp_run (_, _, n_samples)
	local out = 1
	for _, ev in pairs (midiin) do
		midiout[out] = { time = ev["time"], data = ev["data"] }
		out = out + 1
	end
	-- Ardour may silence a track's notes when the transport starts, so the notes are struck then.
	local rolling = Session:transport_rolling ()
	if rolling and not holding then
		local notes = CtrlPorts:array ()[1] > 0.5 and { 48, 52, 55 } or { 48 }
		for _, note in ipairs (notes) do
			midiout[out] = { time = 1, data = { 0x90, note, 100 } }
			out = out + 1
		end
	end
	holding = rolling
end
