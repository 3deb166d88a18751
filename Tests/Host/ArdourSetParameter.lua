-- Reopens the test's session (run by ardour7-lua), prints the plug-in's
-- host parameter MORVELANCE_PARAM and, when MORVELANCE_VALUE is set, sets
-- it to that normalised value and saves the session.
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(os.getenv("MORVELANCE_SESSION_DIR"), "session")
assert(s, "the session did not load")
local index = tonumber(os.getenv("MORVELANCE_PARAM"))
local value = os.getenv("MORVELANCE_VALUE")
local track = s:route_by_name("Tone")
assert(track, "no track")
local plugin = track:nth_plugin(1)
assert(not plugin:isnil(), "no plug-in after the sine generator")
print("morvelance-param", ARDOUR.LuaAPI.get_processor_param(plugin, index))
if value then
  ARDOUR.LuaAPI.set_processor_param(plugin, index, tonumber(value))
  s:save_state("", false, false, false, false, false)
  print("morvelance-saved")
end
close_session()
