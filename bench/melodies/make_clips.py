#!/usr/bin/env python3
"""Renders melody clips the pitch and note code has never been tuned on.

Random melodies in a singer's range (legato steps, rests, repeated notes, leaps) are written
as MIDI files and rendered at 16 kHz mono with the General MIDI sound font through fluidsynth
(Debian: fluidsynth, fluid-soundfont-gm, sox). Each clip is written three ways:

  NAME.wav          clean
  NAME_rev.wav      with room reverb (sox reverb)
  NAME_noisy.wav    with reverb and pink noise 20 dB under the clip's level

and each with its truth NAME*.notes.csv (header onset_s,offset_s,midi; MIDI note-on and
note-off times), the format of the shared melodies, so bench/notes/note_f1 and
bench/pitch/pitch_path_sweep read these folders as they read the shared one.

  make_clips.py OUT_DIR [--clips N] [--seed S]

The same seed gives the same clips, sample for sample (sox runs in its repeatable mode, so its
dither and noise are seeded; without it two renderings of one seed differed, and with them the
note F1 of a noisy clip by up to 0.3); a different seed gives clips nobody has seen.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
# General MIDI programs (0-based) of sustained, pitched, voice-like instruments.
INSTRUMENTS = {
    "voice": 53,
    "choir": 52,
    "synthvoice": 54,
    "flute": 73,
    "clarinet": 71,
    "oboe": 68,
    "violin": 40,
    "altosax": 65,
    "trumpet": 56,
}
LEAD_IN_S = 0.3
TAIL_S = 0.8


def melody(rng, low, high):
    """(onset_s, offset_s, midi) notes: steps of a scale-like walk with rests and repeats."""
    notes = []
    t = LEAD_IN_S
    midi = rng.randint(low + 4, high - 4)
    for _ in range(rng.randint(9, 13)):
        duration = rng.choice([0.25, 0.35, 0.5, 0.5, 0.7, 0.9])
        notes.append((t, t + duration, midi))
        t += duration
        gap = rng.random()
        if gap < 0.55:
            pass  # legato
        elif gap < 0.85:
            t += rng.choice([0.12, 0.2, 0.35])  # a rest
        else:
            t += 0.06  # a short break: the next note is a re-attack
        move = rng.random()
        if move < 0.15:
            step = 0  # a repeated note
        elif move < 0.7:
            step = rng.choice([-2, -1, 1, 2])
        elif move < 0.9:
            step = rng.choice([-4, -3, 3, 4])
        else:
            step = rng.choice([-7, -5, 5, 7, 12, -12])
        if step == 0 and notes[-1][1] == t:
            t += 0.06  # a repeated note is heard only after a break
        midi = min(high, max(low, midi + step))
    return notes


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_file(notes, program):
    """Format 0, 1000 ticks per quarter at 60 bpm: one tick is one millisecond."""
    events = [(0, bytes([0xFF, 0x51, 0x03]) + (1000000).to_bytes(3, "big")),
              (0, bytes([0xC0, program]))]
    for onset, offset, midi in notes:
        events.append((round(onset * 1000), bytes([0x90, midi, 100])))
        events.append((round(offset * 1000), bytes([0x80, midi, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] != 0x80))  # note-off before note-on at one time
    track = b""
    now = 0
    for tick, data in events:
        track += vlq(tick - now) + data
        now = tick
    track += vlq(0) + b"\xFF\x2F\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1000) + b"MTrk" + struct.pack(">I", len(track)) + track)


def rms(path):
    stat = subprocess.run(["sox", "-R", path, "-n", "stat"], capture_output=True, text=True).stderr
    for line in stat.splitlines():
        if line.startswith("RMS     amplitude"):
            return float(line.split(":")[1])
    raise RuntimeError("sox stat gave no RMS for " + path)


def write_truth(path, notes):
    with open(path, "w") as f:
        f.write("onset_s,offset_s,midi\n")
        for onset, offset, midi in notes:
            f.write(f"{onset:.3f},{offset:.3f},{midi}\n")


def render(out_dir, name, notes, program):
    mid = os.path.join(out_dir, name + ".mid")
    with open(mid, "wb") as f:
        f.write(midi_file(notes, program))
    stereo = os.path.join(out_dir, name + ".stereo.wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-R", "0", "-C", "0", "-r", "16000",
                    "-F", stereo, SOUND_FONT, mid], check=True, capture_output=True)
    length = notes[-1][1] + TAIL_S
    clean = os.path.join(out_dir, name + ".wav")
    subprocess.run(["sox", "-R", stereo, "-b", "16", "-c", "1", clean, "pad", "0", "1", "trim", "0", f"{length:.3f}",
                    "fade", "t", "0", f"{length:.3f}", "0.03"], check=True)
    os.remove(stereo)
    rev = os.path.join(out_dir, name + "_rev.wav")
    subprocess.run(["sox", "-R", clean, rev, "reverb", "50", "50", "80", "100", "20", "trim", "0",
                    f"{length:.3f}"], check=True)
    noise = os.path.join(out_dir, name + ".noise.wav")
    subprocess.run(["sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16", noise, "synth",
                    f"{length:.3f}", "pinknoise", "vol", "0.1"], check=True)
    gain = rms(clean) / rms(noise) / 10.0  # 20 dB under the clip's level
    noisy = os.path.join(out_dir, name + "_noisy.wav")
    subprocess.run(["sox", "-R", "-m", rev, "-v", f"{gain:.6f}", noise, noisy], check=True)
    os.remove(noise)
    for suffix in ("", "_rev", "_noisy"):
        write_truth(os.path.join(out_dir, name + suffix + ".notes.csv"), notes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--clips", type=int, default=9)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()
    for tool in ("fluidsynth", "sox"):
        if not shutil.which(tool):
            sys.exit(f"make_clips: {tool} is missing (apt-get install fluidsynth fluid-soundfont-gm sox)")
    if not os.path.exists(SOUND_FONT):
        sys.exit("make_clips: the sound font is missing (apt-get install fluid-soundfont-gm)")
    os.makedirs(args.out_dir, exist_ok=True)
    rng = random.Random(args.seed)
    names = list(INSTRUMENTS)
    for i in range(args.clips):
        instrument = names[i % len(names)]
        low, high = (48, 67) if i % 2 else (55, 76)  # lower and higher voices
        render(args.out_dir, f"{instrument}_{args.seed}_{i}", melody(rng, low, high), INSTRUMENTS[instrument])
    print(f"make_clips: {args.clips} clips x 3 in {args.out_dir}")


if __name__ == "__main__":
    main()
