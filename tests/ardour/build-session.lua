-- Builds a session with ardour7-lua: a voice track with Quoramel on it, a carrier track feeding
-- the plug-in's sidechain (and not the master), the source mode and output level set from here;
-- then saves it. Environment: SESSION_DIR, SESSION_NAME, PLUGIN_FORMAT (LV2 or VST3), SOURCE_MODE
-- (0 VOICE, 1 MIDI, 2 SIDECHAIN), VOICE_INPUTS (1 or 2), OUTPUT_DB (or "skip").
local dir, name = os.getenv ("SESSION_DIR"), os.getenv ("SESSION_NAME")
local format, mode = os.getenv ("PLUGIN_FORMAT"), tonumber (os.getenv ("SOURCE_MODE"))
local output = tonumber (os.getenv ("OUTPUT_DB") or "0")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = create_session (dir, name, 48000)
assert (s, "no session")
local voice = s:new_audio_track (tonumber (os.getenv ("VOICE_INPUTS") or "1"), 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local carrier = s:new_audio_track (1, 2, nil, 1, "Carrier", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local ptype = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local id = format == "VST3" and "Quoramel" or "https://quoramel.invalid/plugins/quoramel"
local p = ARDOUR.LuaAPI.new_plugin (s, id, ptype, "")
assert (not p:isnil (), "Quoramel not found as " .. format)
voice:add_processor_by_index (p, 0, nil, true)
voice:add_sidechain (p)

-- The carrier feeds the sidechain only: Ardour connects new tracks to the master a moment late.
ARDOUR.LuaAPI.usleep (500000)
carrier:output ():disconnect_all (nil)
local sc = p:to_insert ():sidechain_input ()
local n = math.min (carrier:output ():n_ports ():n_audio (), sc:n_ports ():n_audio ())
for i = 0, n - 1 do
  local from, to = carrier:output ():nth (i), sc:nth (i)
  from:connect (to:name ())
end

for param in p:to_automatable ():all_automatable_params ():iter () do
  local ac = p:to_automatable ():automation_control (param, false)
  local n = ac:name ()
  if n:find ("mode$") or n == "Source" then ac:set_value (format == "VST3" and mode / 2 or mode, PBD.GroupControlDisposition.NoGroup) end
  if os.getenv ("OUTPUT_DB") ~= "skip" and (n:find (":output$") or n == "Output") then ac:set_value (format == "VST3" and (output + 40) / 50 or output, PBD.GroupControlDisposition.NoGroup) end
end
ARDOUR.LuaAPI.usleep (300000)
print ("latency " .. p:signal_latency ())
s:save_state ("", false, false, false, false, false)
close_session ()
