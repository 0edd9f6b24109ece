-- Opens a saved session and prints, for Quoramel on the Voice track, its latency and the value of
-- each of its controls as Ardour holds it, in the parameters' own units ("value ID VALUE").
local vst3 = os.getenv ("PLUGIN_FORMAT") == "VST3"
dofile (os.getenv ("ARDOUR_TEST_DIR") .. "/quoramel-controls.lua")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = load_session (os.getenv ("SESSION_DIR"), os.getenv ("SESSION_NAME"))
assert (s, "session did not open")
local p = s:route_by_name ("Voice"):nth_plugin (0)
assert (not p:isnil (), "no plug-in on the voice track")
-- The restored plug-in reports its latency from its timer, a moment after the session opens.
print ("latency " .. quoramel_latency (p))
for id, _ in pairs (quoramel_ids ()) do
  local ac = quoramel_control (p, id, vst3)
  print (string.format ("value %s %.3f", id, quoramel_from_host (id, ac:get_value (), vst3)))
end
close_session ()
