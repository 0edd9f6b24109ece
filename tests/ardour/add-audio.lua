-- Puts audio files on tracks of a saved session (AUDIO_REGIONS: "Track=file.wav ...", the files
-- already in the session's audio folder), and sets the session range to LENGTH_SAMPLES (Ardour
-- 7.3's Lua has no import).
local file = os.getenv ("SESSION_DIR") .. "/" .. os.getenv ("SESSION_NAME") .. ".ardour"
local samples = tonumber (os.getenv ("LENGTH_SAMPLES"))
local len = "a" .. string.format ("%d", samples * 282240000 // 48000)
local f = assert (io.open (file)); local xml = f:read ("a"); f:close ()
local sources, nextId = {}, 900001
local function region (track, wav)
  local source, reg = nextId, nextId + 1
  nextId = nextId + 2
  table.insert (sources, string.format ('<Source name="%s" type="audio" flags="" id="%d" captured-for="%s" channel="0" origin="" gain="1"/>', wav, source, track))
  local open = xml:find ('<Playlist id="%d+" name="' .. track .. '"')
  assert (open, "no playlist for " .. track)
  local close = xml:find ("/>", open, true)
  xml = xml:sub (1, close - 1) .. string.format ('><Region name="%s" id="%d" type="audio" muted="0" opaque="1" length="%s@a0" start="a0" position="a0" layering-index="0" scale-amplitude="1" source-0="%d" master-source-0="%d" channels="1"/></Playlist>', track, reg, len, source, source) .. xml:sub (close + 2)
end
for track, wav in os.getenv ("AUDIO_REGIONS"):gmatch ("(%w+)=([%w.-]+)") do region (track, wav) end
xml = xml:gsub ("<Sources/>", "<Sources>" .. table.concat (sources) .. "</Sources>", 1)
xml = xml:gsub ("<Locations/>", '<Locations><Location id="900100" name="session" start="a0" end="' .. len .. '" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>', 1)
f = assert (io.open (file, "w")); f:write (xml); f:close ()
