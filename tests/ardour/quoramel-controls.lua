-- Quoramel's parameters as Ardour's controls show them: an LV2 property control holds the value in
-- the parameter's own units, a VST3 control the normalised value.
local ranges = {
  program = { 0, 4 }, mic = { -24, 24 }, output = { -40, 10 }, mode = { 0, 2 }, mix = { 0, 100 },
  clarity = { 0, 100 }, instru = { -24, 24 }, color = { 0, 100 }, key = { 0, 11 }, scale = { 0, 15 }, on = { 0, 1 },
}
local labels = {
  program = "Program", mic = "Mic", output = "Output", mode = "Source", mix = "Mix", clarity = "Clarity",
  instru = "Sidechain", color = "Color", key = "Key", scale = "Scale", on = "On",
}

function quoramel_ids () return ranges end

function quoramel_control (plugin, id, vst3)
  local automatable = plugin:to_automatable ()
  for param in automatable:all_automatable_params ():iter () do
    local ac = automatable:automation_control (param, false)
    local n = ac:name ()
    if (vst3 and n == labels[id]) or (not vst3 and (n == labels[id] or n:sub (-(#id + 1)) == ":" .. id)) then return ac end
  end
  return nil
end

function quoramel_to_host (id, value, vst3)
  local r = ranges[id]
  return vst3 and (value - r[1]) / (r[2] - r[1]) or value
end

function quoramel_from_host (id, value, vst3)
  local r = ranges[id]
  return vst3 and r[1] + value * (r[2] - r[1]) or value
end

-- The latency Ardour reads from the plug-in, once it is the one expected (EXPECTED_LATENCY): the
-- plug-in reports a new latency from its timer, a moment after a change reaches it. Waits for
-- that, 30 s at most, rather than for a fixed time, and at least `settle_ms` for values sent in
-- the same cycles to arrive.
function quoramel_latency (plugin, settle_ms)
  local want = tonumber (os.getenv ("EXPECTED_LATENCY") or "")
  ARDOUR.LuaAPI.usleep ((settle_ms or 0) * 1000)
  for _ = 1, 600 do
    if want == nil or plugin:signal_latency () == want then break end
    ARDOUR.LuaAPI.usleep (50000)
  end
  return plugin:signal_latency ()
end
