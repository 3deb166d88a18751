-- Builds the session of the Ardour export test (run by ardour7-lua): a
-- stereo track whose only sound is Ardour's own sine generator, followed by
-- the plug-in, with a marked range of two seconds. The track keeps its two
-- channels (strict I/O, as Ardour's add-track window makes it by default)
-- unless MORVELANCE_STRICT_IO is "0". Paths come from the environment the test
-- sets.
AudioEngine:set_backend("None (Dummy)", "", "")
local folder = os.getenv("MORVELANCE_SESSION_DIR")
local s = create_session(folder, "session", 48000)
assert(s, "no session")
local tracks = s:new_audio_track(2, 2, nil, 1, "Tone", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front()
-- Ardour's add-track window applies the preference "strict-io" (on unless
-- the user turned it off); the script does the same.
track:set_strict_io(ARDOUR.config():get_strict_io() and os.getenv("MORVELANCE_STRICT_IO") ~= "0")
local tone = ARDOUR.LuaAPI.new_plugin(s, "SinGen", ARDOUR.PluginType.Lua, "")
assert(not tone:isnil(), "no sine generator")
track:add_processor_by_index(tone, 0, nil, true)
local plugin = ARDOUR.LuaAPI.new_plugin(s, "Morvelance", ARDOUR.PluginType.LXVST, "")
assert(not plugin:isnil(), "the plug-in was not found")
track:add_processor_by_index(plugin, 1, nil, true)
local insert = plugin:to_insert()
print("morvelance-insert", insert:input_streams():n_audio(), insert:output_streams():n_audio())
-- A range marker; the test turns it into the session range in the saved file.
s:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(96000))
s:save_state("", false, false, false, false, false)
print("morvelance-saved")
close_session()
