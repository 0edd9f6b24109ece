-- Builds a session with ardour7-lua and saves it: a mono voice track with Quoramel on it; a carrier
-- track that feeds the plug-in's sidechain (and not the master); a MIDI track whose held note
-- reaches the plug-in's MIDI input through the same sidechain; Quoramel's parameters set from here.
-- Environment: SESSION_DIR, SESSION_NAME, PLUGIN_FORMAT (LV2 or VST3), SETTINGS ("id=value ..." in
-- the parameters' own units), MONO_TO_BOTH_PINS (1: the voice feeds both main input pins).
local dir, name = os.getenv ("SESSION_DIR"), os.getenv ("SESSION_NAME")
local format = os.getenv ("PLUGIN_FORMAT")
local vst3 = format == "VST3"
dofile (os.getenv ("ARDOUR_TEST_DIR") .. "/quoramel-controls.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = create_session (dir, name, 48000)
assert (s, "no session")
local function new_track (label) return s:new_audio_track (1, 2, nil, 1, label, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front () end
local voice, carrier = new_track ("Voice"), new_track ("Carrier")
local keys = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), true, ARDOUR.PluginInfo (), nil, nil, 1, "Keys", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

local p = ARDOUR.LuaAPI.new_plugin (s, vst3 and "Quoramel" or "https://quoramel.invalid/plugins/quoramel", vst3 and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "Quoramel not found as " .. format)
voice:add_processor_by_index (p, 0, nil, true)
voice:add_sidechain (p)
local note = ARDOUR.LuaAPI.new_plugin (s, "Quoramel Test Held Note", ARDOUR.PluginType.Lua, "")
assert (not note:isnil (), "held-note script not found")
keys:add_processor_by_index (note, 0, nil, true)

-- The sidechain gets a MIDI port for the keys, and the plug-in's MIDI input is wired to it: an
-- effect on an audio track has no MIDI of its own.
local insert = p:to_insert ()
local sidechain = insert:sidechain_input ()
sidechain:add_port ("", nil, ARDOUR.DataType ("midi"))
local map = insert:input_map (0)
map:set (ARDOUR.DataType ("midi"), 0, 0)
if os.getenv ("MONO_TO_BOTH_PINS") == "1" then map:set (ARDOUR.DataType ("audio"), 1, 0) end
insert:set_input_map (0, map)

-- The carrier and the keys feed the sidechain only: Ardour connects new tracks to the master a
-- moment late, so wait before taking them off it.
ARDOUR.LuaAPI.usleep (500000)
for _, track in ipairs ({ carrier, keys }) do track:output ():disconnect_all (nil) end
for i = 0, math.min (sidechain:n_ports ():n_audio (), carrier:output ():n_ports ():n_audio ()) - 1 do
  carrier:output ():audio (i):connect (sidechain:audio (i):name ())
end
keys:output ():midi (0):connect (sidechain:midi (0):name ())

for id, value in (os.getenv ("SETTINGS") or ""):gmatch ("(%w+)=([-%d.]+)") do
  local ac = quoramel_control (p, id, vst3)
  assert (ac, "no control for " .. id)
  ac:set_value (quoramel_to_host (id, tonumber (value), vst3), PBD.GroupControlDisposition.NoGroup)
end
-- The values reach the plug-in in its next cycles (a few ms each), and its new latency reaches
-- Ardour from the plug-in's timer: wait for both before saving.
print ("latency " .. quoramel_latency (p, 200))
s:save_state ("", false, false, false, false, false)
close_session ()
