-- Drives headless Ardour (ardour7-lua) through one step of the Ardour check; see
-- ardour_check.sh, which runs the steps in separate processes:
--
--   session.lua create FORMAT WORK   a new session: the test signal and the plug-in on
--                                    a track; discovery, parameters, presets, the
--                                    export's settings and automation; saves it
--   session.lua reopen FORMAT WORK   loads the session back, checks every value came
--                                    back and exports once
--   session.lua compare FORMAT WORK  compares the export with kavro-render's reference
--                                    and the input, with no session open: after an
--                                    export Ardour's memory is not to be trusted (with
--                                    JUCE's LV2 wrapper it now and then crashes soon
--                                    after), so nothing more is done in that process
--
-- FORMAT is VST3 or LV2. WORK holds view.lua (what the plug-in holds, from
-- kavro_plugin_view), kavro_signal.lua, and what the steps leave for each other.
-- The last line is "RESULT <passed> passed, <failed> failed"; the harness reads it,
-- since Ardour may crash while it shuts down after an export.

local step, format, work = arg[1], arg[2], arg[3]
io.stdout:setvbuf ("line") -- every line out before Ardour can crash on its way down
local view = dofile (work .. "/view.lua")
function ardour () end -- the header call of the DSP script, loaded here for its signal
dofile (work .. "/kavro_signal.lua")

-- LV2 checks that need the plug-in's parameters as LV2 control ports (values Ardour
-- can read, enumerations, toggles, units). They are off until the LV2 has them:
-- ardour_check.sh turns them on with KAVRO_ARDOUR_LV2_PORTS=1.
local lv2Ports = os.getenv ("KAVRO_ARDOUR_LV2_PORTS") == "1"

local RATE = 48000
local EXPORT_END = 192000          -- the input's 3 s and a second of tail
local SAME_UNTIL = 110000          -- the export equals kavro-render's up to here: Ardour
                                   -- may apply the automation from the start of its block
local AUTOMATION_AT = 120000       -- Mix falls from here...
local AUTOMATION_TO = 124800       -- ...to 0 here (Ardour keeps automation in musical time:
                                   -- two points a sample apart would be one)...
local DRY_FROM = AUTOMATION_TO + 8192 -- ...and from here on the output is the dry input

-- The export's settings: a preset at the 375 ms the engine starts from (so no glide
-- depends on when the settings arrived), Mod 0 and Pitch 0 (the phases of the
-- modulation and of the pitch shifter depend on how long an instance has run), and a
-- few values on exact normalised steps.
-- `live` is set in the reopened session while it runs, just before the export: the
-- delay glides to its new time there, and must land exactly where kavro-render, which
-- starts at those settings, has it (the glide once stalled a fraction of a sample short
-- in Digital, a few samples in the slower characters).
local EXPORT = {
	VST3 = { preset = "FX: Octave Up Echo", set = { mod = 0, pitch = 0, diffuse = 50, pan = -50 },
	         live = { time_div = 6 } },
	LV2 = { preset = "Vocals: Dotted Eighth", set = { mod = 0, drive = 40, width = 75 },
	        live = { time_div = 4 } },
}


local passed, failed, pending = 0, 0, 0
local function check (ok, what, detail)
	if ok then
		passed = passed + 1
	else
		failed = failed + 1
		print ("FAIL: " .. what .. (detail and (": " .. detail) or ""))
	end
	return ok
end

-- A check that needs the LV2's own control ports: counted only once they exist.
local function checkPorts (ok, what, detail)
	if format == "LV2" and not lv2Ports then
		pending = pending + 1
		if not ok then print ("pending (LV2 control ports): " .. what .. (detail and (": " .. detail) or "")) end
		return ok
	end
	return check (ok, what, detail)
end

local function finish ()
	if pending > 0 then print (pending .. " LV2 checks pending until the LV2 has its own control ports") end
	print (string.format ("RESULT %d passed, %d failed", passed, failed))
end

local function near (a, b, tolerance) return math.abs (a - b) <= (tolerance or 1e-6) end

-- What Ardour shows is in plain units for LV2 and normalised for VST3.
local plainView = format == "LV2"
local function expected (values) return plainView and values.plain or values.norm end
local function paramDefault (p) return plainView and p.def or p.defNorm end
local function paramRange (p) if plainView then return p.lo, p.hi end return 0, 1 end
local function tolerance (p) return plainView and 1e-4 * (p.hi - p.lo) or 1e-5 end
-- A value in the plug-in's own units as Ardour's control for it takes it.
local function shownValue (p, v)
	if plainView then return v end
	local t = (v - p.lo) / (p.hi - p.lo)
	return p.kind == "real" and t ^ p.skew or t
end

local function presetValues (name)
	for _, p in ipairs (view.presets) do if p.name == name then return p end end
	error ("no preset " .. name .. " in view.lua")
end

-- The plug-in's parameters as Ardour's controls, by the name Ardour shows.
local function controlsOf (proc)
	local map = {}
	local a = proc:to_automatable ()
	for param in a:all_automatable_params ():iter () do
		local c = a:automation_control (param, false)
		if not c:isnil () then map[c:desc ().label] = c end
	end
	return map
end

-- The descriptors of the plug-in's control input ports by name (scale points are
-- only to be had from these).
local function portDescriptors (plugin)
	local map = {}
	for j = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (j) and plugin:parameter_is_input (j) then
			local _, d = plugin:get_parameter_descriptor (j, ARDOUR.ParameterDescriptor ())
			map[d[2].label] = d[2]
		end
	end
	return map
end

local function settle () ARDOUR.LuaAPI.usleep (400000) end

-- Every parameter's value in Ardour against `want` (plain or normalised by ID).
local function checkValues (controls, want, what)
	local wrong = {}
	for _, p in ipairs (view.params) do
		local c = controls[p.name]
		if c and not near (c:get_value (), want[p.id], tolerance (p)) then
			wrong[#wrong + 1] = string.format ("%s %g (plug-in %g)", p.name, c:get_value (), want[p.id])
		end
	end
	return checkPorts (#wrong == 0, what, table.concat (wrong, ", "))
end

local function findPlugin (session)
	local track = session:route_by_name ("Delay")
	if track:isnil () then return nil end
	local proc = track:nth_plugin (1) -- after the test signal
	if proc:isnil () then return nil end
	return proc, track
end

local function writeValues (path, controls)
	local f = assert (io.open (path, "w"))
	for _, p in ipairs (view.params) do
		if controls[p.name] then f:write (string.format ("%s=%.9g\n", p.id, controls[p.name]:get_value ())) end
	end
	f:close ()
end

local function readValues (path)
	local values = {}
	for line in io.lines (path) do
		local id, v = line:match ("^([%w_]+)=(.+)$")
		values[id] = tonumber (v)
	end
	return values
end

-- 32-bit float stereo WAV files, as Ardour exports and kavro-render writes them.
local function writeWav (path, frames, sample)
	local f = assert (io.open (path, "wb"))
	local bytes = frames * 8
	f:write ("RIFF", string.pack ("<I4", 36 + bytes), "WAVE", "fmt ",
		string.pack ("<I4I2I2I4I4I2I2", 16, 3, 2, RATE, RATE * 8, 8, 32), "data", string.pack ("<I4", bytes))
	local chunk = {}
	for i = 0, frames - 1 do
		chunk[#chunk + 1] = string.pack ("<ff", sample (i, 1), sample (i, 2))
		if #chunk == 4096 then f:write (table.concat (chunk)); chunk = {} end
	end
	f:write (table.concat (chunk))
	f:close ()
end

-- Returns frames as { left = {...}, right = {...} } (1-based), or nil and why.
local function readWav (path)
	local f = io.open (path, "rb")
	if not f then return nil, "no file " .. path end
	local d = f:read ("a")
	f:close ()
	if d:sub (1, 4) ~= "RIFF" or d:sub (9, 12) ~= "WAVE" then return nil, path .. " is not a WAV file" end
	local pos, fmt, channels, bits = 13, nil, nil, nil
	while pos + 8 <= #d do
		local id, size = d:sub (pos, pos + 3), string.unpack ("<I4", d, pos + 4)
		if id == "fmt " then
			fmt, channels = string.unpack ("<I2I2", d, pos + 8)
			bits = string.unpack ("<I2", d, pos + 22)
			if fmt == 0xFFFE then fmt = string.unpack ("<I2", d, pos + 32) end
		elseif id == "data" then
			if fmt ~= 3 or bits ~= 32 or channels ~= 2 then
				return nil, string.format ("%s: format %s, %s bits, %s channels; expected stereo float", path, fmt, bits, channels)
			end
			local left, right = {}, {}
			for i = 1, size // 8 do
				left[i], right[i] = string.unpack ("<ff", d, pos + 8 + (i - 1) * 8)
			end
			return { left = left, right = right }
		end
		pos = pos + 8 + size + (size & 1)
	end
	return nil, path .. " has no data"
end

-- Compares frames [from, to) of a and b exactly; returns "" or where they differ.
local function differences (a, b, from, to)
	for i = from + 1, to do
		if a.left[i] ~= b.left[i] or a.right[i] ~= b.right[i] then
			return string.format ("frame %d: %s %s against %s %s", i - 1, tostring (a.left[i]), tostring (a.right[i]),
				tostring (b.left[i]), tostring (b.right[i]))
		end
	end
	return ""
end

if step ~= "compare" then AudioEngine:set_backend ("None (Dummy)", "", "") end

if step == "create" then
	local session = create_session (work .. "/session", "kavro", RATE)
	assert (session, "cannot create a session")
	local track = session:new_audio_track (2, 2, nil, 1, "Delay", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front ()
	local signal = ARDOUR.LuaAPI.new_luaproc (session, "KAVRO Test Signal")
	assert (not signal:isnil (), "the test signal script is not installed")
	track:add_processor_by_index (signal, 0, nil, true)

	-- Discovery: Ardour finds and inserts the plug-in by its name or URI.
	local proc = format == "VST3"
		and ARDOUR.LuaAPI.new_plugin (session, "KAVRO Delay", ARDOUR.PluginType.VST3, "")
		or ARDOUR.LuaAPI.new_plugin (session, "https://kavro.audio/plugins/delay", ARDOUR.PluginType.LV2, "")
	if not check (not proc:isnil (), "Ardour finds the " .. format .. " plug-in") then finish () close_session () return end
	track:add_processor_by_index (proc, 1, nil, true)
	local plugin = proc:to_insert ():plugin (0)
	check (plugin:name () == "KAVRO Delay", "the plug-in's name", plugin:name ())
	check (plugin:maker () == "KAVRO Audio", "the plug-in's maker", plugin:maker ())
	settle ()

	-- The parameters as Ardour shows them: every one, its range and default, the value
	-- the plug-in holds, switches as toggles and choices as lists of their names.
	local controls = controlsOf (proc)
	local ports = portDescriptors (plugin)
	for _, p in ipairs (view.params) do
		local c = controls[p.name]
		if check (c ~= nil, "Ardour shows the parameter " .. p.name) then
			local d = c:desc ()
			local lo, hi = paramRange (p)
			check (near (d.lower, lo) and near (d.upper, hi), p.name .. " range", d.lower .. " to " .. d.upper)
			check (near (d.normal, paramDefault (p), tolerance (p)), p.name .. " default", tostring (d.normal))
			if p.kind == "toggle" then checkPorts (d.toggled, p.name .. " is a switch") end
			if p.kind == "choice" and plainView then
				-- LV2: a list of the choice names at their values.
				-- Labels may end in a space (see the LV2 Turtle writer: Ardour 7.3 shows
				-- only one of "1/8" and "1/8D" otherwise).
				local points = {}
				for label, value in pairs (ports[p.name] and ARDOUR.LuaAPI.desc_scale_points (ports[p.name]) or {}) do
					points[label:gsub (" +$", "")] = value
				end
				local wrong = {}
				for i, name in ipairs (p.choices) do
					if points[name] ~= i - 1 then wrong[#wrong + 1] = name .. "=" .. tostring (points[name]) end
				end
				checkPorts (d.enumeration and #wrong == 0, p.name .. " is a list of its choices", table.concat (wrong, ", "))
			elseif p.kind == "choice" then
				-- VST3: a knob with one step per choice; the names are the plug-in's texts.
				check (d.rangesteps == p.steps, p.name .. " has a step per choice", tostring (d.rangesteps))
			end
			if plainView and p.unit ~= "" then
				checkPorts (d.print_fmt ~= "", p.name .. " shows its unit " .. p.unit, d.print_fmt)
			end
		end
	end
	checkValues (controls, expected (presetValues ("Start: Default")), "a new instance shows the defaults")

	-- The factory presets, with their names (and, for VST3, in their order).
	for i, want in ipairs (view.presets) do
		local ps = plugin:preset_by_label (want.name)
		if check (ps ~= nil and ps.valid, "preset " .. want.name .. " is listed") and format == "VST3" then
			check (ps.uri:sub (-4) == string.format ("%04d", i - 1), "preset " .. want.name .. " in its place", ps.uri)
		end
	end

	-- A preset load moves the values Ardour shows.
	local spiral = "FX: Dub Spiral"
	check (plugin:load_preset (plugin:preset_by_label (spiral)), "Ardour loads " .. spiral)
	settle ()
	checkValues (controls, expected (presetValues (spiral)), "after loading " .. spiral .. " Ardour shows its values")

	-- A value between the steps of a choice and of the semitone knob: Ardour comes to
	-- show the step the plug-in uses. VST3 only: an LV2 host owns the values of its
	-- control ports, which a plug-in can move only through its UI (the plug-in still
	-- uses the step).
	local mode, pitch
	for _, p in ipairs (view.params) do
		if p.id == "mode" then mode = p elseif p.id == "pitch" then pitch = p end
	end
	local between = plainView and { [mode] = 2.3, [pitch] = 4.4 } or { [mode] = 0.55, [pitch] = 0.68 }
	local onStep = plainView and { [mode] = 2, [pitch] = 4 } or { [mode] = 0.5, [pitch] = 0.666666687 }
	for p, v in pairs (between) do controls[p.name]:set_value (v, PBD.GroupControlDisposition.NoGroup) end
	settle ()
	for p, v in pairs (plainView and {} or onStep) do
		checkPorts (near (controls[p.name]:get_value (), v, 1e-5), p.name .. " set between steps shows the step",
			tostring (controls[p.name]:get_value ()))
	end

	-- The export's settings, and automation of Mix down to 0 at AUTOMATION_AT.
	local settings = EXPORT[format]
	check (plugin:load_preset (plugin:preset_by_label (settings.preset)), "Ardour loads " .. settings.preset)
	settle ()
	for _, p in ipairs (view.params) do
		local v = settings.set[p.id]
		if v then controls[p.name]:set_value (shownValue (p, v), PBD.GroupControlDisposition.NoGroup) end
	end
	settle ()
	local mix = controls["Mix"]
	local list = mix:alist ()
	local mixNow = expected (presetValues (settings.preset)).mix -- the preset's, whatever Ardour shows
	list:add (Temporal.timepos_t (0), mixNow, false, false)
	list:add (Temporal.timepos_t (AUTOMATION_AT), mixNow, false, false)
	list:add (Temporal.timepos_t (AUTOMATION_TO), 0, false, false)
	mix:set_automation_state (ARDOUR.AutoState.Play)

	-- kavro-render's arguments for the same settings, and the input it renders.
	local args = assert (io.open (work .. "/render-args", "w"))
	args:write ("--preset\n" .. settings.preset .. "\n")
	for id, v in pairs (settings.set) do args:write ("--set\n" .. id .. "=" .. v .. "\n") end
	for id, v in pairs (settings.live) do args:write ("--set\n" .. id .. "=" .. v .. "\n") end
	args:close ()
	writeWav (work .. "/input.wav", KAVRO_SIGNAL_END, kavro_signal)

	writeValues (work .. "/saved-values", controls)
	session:save_state ("", false, false, false, false, false)
	finish ()
	close_session ()

elseif step == "reopen" then
	local session = load_session (work .. "/session", "kavro")
	assert (session, "cannot load the session")
	print ("reopen: session loaded")
	local proc = findPlugin (session)
	if not check (proc ~= nil, "the reopened session has the plug-in") then finish () close_session () return end
	settle ()
	local controls = controlsOf (proc)
	checkValues (controls, readValues (work .. "/saved-values"), "the reopened session shows the saved values")
	check (controls["Mix"]:automation_state () == ARDOUR.AutoState.Play, "Mix automation came back")

	-- Changes made while the session runs, then time for their glides and fades.
	for _, p in ipairs (view.params) do
		local v = EXPORT[format].live[p.id]
		if v then controls[p.name]:set_value (shownValue (p, v), PBD.GroupControlDisposition.NoGroup) end
	end
	for _ = 1, 8 do settle () end

	-- One export per process: more can corrupt Ardour's memory.
	local export = session:simple_export ()
	export:set_name ("kavro")
	export:set_folder (work .. "/export")
	export:set_range (0, EXPORT_END)
	check (export:set_preset ("0c6f7d4a-8e2b-4b7a-a1d3-5e6f7a8b9c22"), "the float WAV export preset is there")
	print ("reopen: exporting")
	check (export:run_export (), "Ardour exports")
	print ("reopen: exported")
	finish ()
	close_session ()

elseif step == "compare" then
	local exported, why = nil, "no WAV in the export folder"
	for name in io.popen ("ls '" .. work .. "/export'"):lines () do
		if name:match ("%.wav$") then exported, why = readWav (work .. "/export/" .. name) end
	end
	local reference, whyRef = readWav (work .. "/reference.wav")
	local input = readWav (work .. "/input.wav")
	if check (exported ~= nil, "the export can be read", why) and check (reference ~= nil, "kavro-render's reference", whyRef) then
		check (#exported.left == EXPORT_END and #reference.left == EXPORT_END, "export and reference are 4 s long",
			#exported.left .. " and " .. #reference.left .. " frames")
		local loud = 0
		for i = KAVRO_SIGNAL_START, SAME_UNTIL do loud = math.max (loud, math.abs (exported.left[i] - input.left[i] or 0)) end
		check (loud > 1e-3, "the plug-in processed the export (it differs from the input)")
		check (differences (exported, reference, 0, SAME_UNTIL) == "",
			"the export equals kavro-render's output sample for sample",
			differences (exported, reference, 0, SAME_UNTIL))
		-- Past the end of the input both are silence: compare the dry part with the input padded.
		for i = #input.left + 1, EXPORT_END do input.left[i], input.right[i] = 0.0, 0.0 end
		check (differences (exported, input, DRY_FROM, EXPORT_END) == "",
			"Mix automated to 0 leaves the dry input", differences (exported, input, DRY_FROM, EXPORT_END))
	end
	finish ()
else
	error ("usage: session.lua create|reopen|compare VST3|LV2 WORK")
end
