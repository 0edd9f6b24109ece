-- Opens a saved session and prints, for the plug-in named PLUGIN_NAME on the track PLUGIN_TRACK,
-- its latency and the value of each of its controls as Ardour holds it, in the parameters' own
-- units ("value ID VALUE").
local vst3 = os.getenv ("PLUGIN_FORMAT") == "VST3"
dofile (os.getenv ("ARDOUR_TEST_DIR") .. "/quoramel-controls.lua")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = load_session (os.getenv ("SESSION_DIR"), os.getenv ("SESSION_NAME"))
assert (s, "session did not open")
local route = s:route_by_name (os.getenv ("PLUGIN_TRACK"))
assert (not route:isnil (), "no track " .. os.getenv ("PLUGIN_TRACK"))
local p = nil
for i = 0, 3 do
  local candidate = route:nth_plugin (i)
  if not candidate:isnil () and candidate:name () == os.getenv ("PLUGIN_NAME") then p = candidate end
end
assert (p, "no " .. os.getenv ("PLUGIN_NAME") .. " on " .. os.getenv ("PLUGIN_TRACK"))
-- The restored plug-in reports its latency from its timer, a moment after the session opens.
print ("latency " .. quoramel_latency (p))
for id, _ in pairs (quoramel_ids ()) do
  local ac = quoramel_control (p, id, vst3)
  print (string.format ("value %s %.3f", id, quoramel_from_host (id, ac:get_value (), vst3)))
end
close_session ()
