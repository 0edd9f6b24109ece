-- Builds a session with ardour7-lua and saves it: a MIDI track "Keys" whose instrument is Quoramel
-- Keys, played by a held C major chord; a mono voice track that feeds the instrument's sidechain
-- (and not the master). The sidechain is added as a user adds it (*Side Chain* in the pin
-- connections); its ports reach the voice pins by Ardour's own mapping, not by hand. The
-- instrument's parameters are set from here.
-- Environment: SESSION_DIR, SESSION_NAME, PLUGIN_FORMAT (LV2 or VST3), SETTINGS ("id=value ..." in
-- the parameters' own units).
local dir, name = os.getenv ("SESSION_DIR"), os.getenv ("SESSION_NAME")
local vst3 = os.getenv ("PLUGIN_FORMAT") == "VST3"
dofile (os.getenv ("ARDOUR_TEST_DIR") .. "/quoramel-controls.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = create_session (dir, name, 48000)
assert (s, "no session")
local voice = s:new_audio_track (1, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local keys = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "Keys", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

local chord = ARDOUR.LuaAPI.new_plugin (s, "Quoramel Test Held Note", ARDOUR.PluginType.Lua, "")
assert (not chord:isnil (), "held-note script not found")
keys:add_processor_by_index (chord, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param (chord, 0, 1) -- the chord, not one note
local p = ARDOUR.LuaAPI.new_plugin (s, vst3 and "Quoramel Keys" or "https://quoramel.invalid/plugins/quoramel-keys", vst3 and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "Quoramel Keys not found as " .. os.getenv ("PLUGIN_FORMAT"))
keys:add_processor_by_index (p, 1, nil, true)
keys:add_sidechain (p)

-- The voice feeds the sidechain only: Ardour connects new tracks to the master a moment late, so
-- wait before taking it off.
local sidechain = p:to_insert ():sidechain_input ()
assert (not sidechain:isnil (), "no sidechain")
ARDOUR.LuaAPI.usleep (500000)
voice:output ():disconnect_all (nil)
for i = 0, math.min (sidechain:n_ports ():n_audio (), voice:output ():n_ports ():n_audio ()) - 1 do
  voice:output ():audio (i):connect (sidechain:audio (i):name ())
end

for id, value in (os.getenv ("SETTINGS") or ""):gmatch ("(%w+)=([-%d.]+)") do
  local ac = quoramel_control (p, id, vst3)
  assert (ac, "no control for " .. id)
  ac:set_value (quoramel_to_host (id, tonumber (value), vst3), PBD.GroupControlDisposition.NoGroup)
end
-- What Ardour mapped by itself: the sidechain's ports to the instrument's voice pins.
local map = p:to_insert ():input_map (0)
for pin = 0, 1 do print (string.format ("voice pin %d from %d", pin, map:get (ARDOUR.DataType ("audio"), pin))) end
print ("latency " .. quoramel_latency (p, 200))
s:save_state ("", false, false, false, false, false)
close_session ()
