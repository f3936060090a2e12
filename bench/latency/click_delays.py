#!/usr/bin/env python3
"""Clicks for loop_delay.sh, and the delay of each click between the two channels of a recording.

  click_delays.py write CLICKS.wav        20 clicks, 0.37 s apart, 48 kHz mono 16-bit
  click_delays.py read RECORDING.wav      left: the speaker's monitor, right: the microphone;
                                          prints the delay of each click from left to right (ms)
"""
import struct
import sys
import wave

RATE = 48000
CLICKS = 20
SPACING = 0.37  # s; uneven against the graph's buffer sizes
THRESHOLD = 5000


def write(path):
    frames = [0] * int(RATE * (1.0 + CLICKS * SPACING))
    for k in range(CLICKS):
        start = int(RATE * (0.5 + k * SPACING))
        for i in range(96):  # 2 ms of a 2 kHz square wave
            frames[start + i] = 20000 if (i // 12) % 2 == 0 else -20000
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(frames), *frames))


def read_channels(path):
    # pw-record leaves the data chunk's size open while it writes; read to the end of the file.
    data = open(path, "rb").read()
    pos, channels, width, body = 12, 0, 0, b""
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if chunk == b"fmt ":
            channels, width = struct.unpack("<H", data[pos + 10:pos + 12])[0], struct.unpack("<H", data[pos + 22:pos + 24])[0]
        if chunk == b"data":
            body = data[pos + 8:]
            break
        pos += 8 + size + (size & 1)
    if channels != 2 or width != 16:
        sys.exit("expected a 2-channel 16-bit recording")
    count = len(body) // 4
    values = struct.unpack("<%dh" % (count * 2), body[:count * 4])
    return values[0::2], values[1::2]


def onsets(samples):
    found, last = [], -RATE
    for i, value in enumerate(samples):
        if abs(value) > THRESHOLD:
            if i - last > RATE // 10:
                found.append(i)
            last = i
    return found


def read(path):
    speaker, microphone = (onsets(channel) for channel in read_channels(path))
    delays = []
    for start in speaker:
        later = [onset - start for onset in microphone if 0 <= onset - start < RATE]
        if later:
            delays.append(later[0] * 1000.0 / RATE)
    print("clicks: speaker %d, microphone %d; delays (ms): %s"
          % (len(speaker), len(microphone), " ".join("%.2f" % d for d in delays)))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "read"):
        sys.exit(__doc__)
    write(sys.argv[2]) if sys.argv[1] == "write" else read(sys.argv[2])
