ardour {
	["type"]    = "dsp",
	name        = "KAVRO Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "KAVRO Audio",
	description = [[The Ardour check's input: a fixed signal at each timeline sample, so an export lines up with kavro-render sample for sample.]]
}

-- The signal at timeline sample p of channel c (1 or 2): a second of silence, then
-- two seconds of 50 ms noise bursts every half second with a click every 17771
-- samples, then silence. Every value is an exact single-precision number, so the
-- session script can write the same samples to a file for kavro-render.
KAVRO_SIGNAL_START = 48000
KAVRO_SIGNAL_END = 144000

function kavro_signal (p, c)
	if p < KAVRO_SIGNAL_START or p >= KAVRO_SIGNAL_END then return 0.0 end
	local q = p - KAVRO_SIGNAL_START
	local v = 0.0
	if q % 24000 < 2400 then
		local h = (q * 2654435761 + c * 40503) & 0xffffffff
		h = ((h ~ (h >> 15)) * 2246822519) & 0xffffffff
		h = h ~ (h >> 13)
		v = ((h >> 8) - 8388608) / 16777216.0 -- [-0.5, 0.5) in steps of 2^-24
	end
	if q % 17771 == 0 then v = v + 0.25 end
	return v
end

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_run (ins, outs, n_samples)
	local pos = Session:transport_sample ()
	for c = 1, 2 do
		local o = outs[c]:array ()
		for i = 1, n_samples do
			o[i] = kavro_signal (pos + i - 1, c)
		end
	end
end
