"""Synthesised sound effects and the looping title/play tune (88 s in sections). Everything is computed from fixed
numbers (no random state), written as 16-bit WAV and encoded to Ogg Vorbis with a fixed stream
serial so the files come out the same every run."""

import os
import subprocess
import wave

import numpy as np

RATE = 44100


def _t(seconds):
    return np.arange(int(RATE * seconds)) / RATE


def _env(n, attack, release):
    """Linear attack, exponential-ish release over n samples."""
    e = np.ones(n)
    a = max(1, int(RATE * attack))
    e[:a] = np.linspace(0, 1, a)
    r = np.linspace(0, 1, n)
    return e * np.exp(-r * release)


def _square(phase, duty=0.5):
    return np.where((phase % 1.0) < duty, 1.0, -1.0)


def _tri(phase):
    p = phase % 1.0
    return 4 * np.abs(p - 0.5) - 1


def soften(x, cutoff=5000.0, circular=False):
    """Gentle low-pass in the frequency domain: takes the edge off the plain square waves. With
    circular set the filter wraps around, which keeps a loop seamless; otherwise the signal is padded
    so nothing folds back."""
    n = len(x)
    pad = 0 if circular else 2048
    spec = np.fft.rfft(np.concatenate([x, np.zeros(pad)]))
    f = np.fft.rfftfreq(n + pad, 1.0 / RATE)
    spec *= 1.0 / (1.0 + (f / cutoff) ** 4)
    return np.fft.irfft(spec, n + pad)[:n]


def se00():  # button click
    t = _t(0.05)
    s = np.sin(2 * np.pi * 1400 * t) * _env(len(t), 0.001, 9) * 0.6
    s[:60] += np.linspace(0.5, 0, 60)  # the tick at the front
    return s


def se02():  # something appears: a quick rising sweep
    t = _t(0.18)
    f = 420 + 1200 * (t / t[-1]) ** 1.5
    ph = np.cumsum(f) / RATE
    return (0.5 * np.sin(2 * np.pi * ph) + 0.15 * _tri(2 * ph)) * _env(len(t), 0.005, 4)


def se03():  # a header: low thump and a bright pop
    t = _t(0.16)
    f = 260 * np.exp(-t * 18) + 90
    ph = np.cumsum(f) / RATE
    thump = np.sin(2 * np.pi * ph) * _env(len(t), 0.002, 7)
    pop = np.sin(2 * np.pi * 880 * t) * _env(len(t), 0.001, 22) * 0.5
    return 0.8 * thump + pop


def se50():  # game over: a falling three-note figure
    out = []
    for f, d in ((784, 0.16), (659, 0.16), (523, 0.16), (392, 0.5)):
        t = _t(d)
        ph = f * t
        tone = 0.35 * _square(ph, 0.3) + 0.35 * np.sin(2 * np.pi * ph)
        out.append(tone * _env(len(t), 0.004, 3 if d > 0.3 else 2))
    s = np.concatenate(out)
    t = np.arange(len(s)) / RATE
    return soften(s * (1 + 0.15 * np.sin(2 * np.pi * 6 * t)))


def se80():  # selection blip
    out = []
    for f in (988, 1319):
        t = _t(0.045)
        out.append(0.4 * _square(f * t, 0.25) * _env(len(t), 0.002, 4))
    return soften(np.concatenate(out), 7000.0)


def bgm1():
    """The title and play tune: 44 bars at 120 beats per minute (88 s) in five sections, so a game
    hears it change before it comes round again. Intro (4 bars, arpeggio and drums), A (8, the
    main tune), B (8, a climbing answer over F G Em Am), A' (8, the tune an octave up with an
    echo), C (8, a quiet bridge over Am Em F C / Dm G C G with the lead on a soft triangle) and
    A'' (8, the tune again, the last bar turning back to the intro). Notes that ring past the end
    are folded back onto the start so the loop is seamless."""
    bpm = 120
    beat = 60.0 / bpm
    C, Am, F, G, Em, Dm = (48, [60, 64, 67]), (45, [57, 60, 64]), (41, [57, 60, 65]), (43, [55, 59, 62]), \
        (40, [55, 59, 64]), (38, [57, 62, 65])
    tune_a = [
        # (beat offset in the bar, length in beats, midi) per bar
        [(0, 1, 72), (1, 0.5, 74), (1.5, 0.5, 76), (2, 1, 79), (3, 1, 76)],
        [(0, 1.5, 76), (1.5, 0.5, 74), (2, 1, 72), (3, 1, 69)],
        [(0, 1, 69), (1, 0.5, 72), (1.5, 0.5, 74), (2, 1.5, 77), (3.5, 0.5, 76)],
        [(0, 1, 74), (1, 1, 71), (2, 2, 67)],
        [(0, 1, 72), (1, 0.5, 74), (1.5, 0.5, 76), (2, 1, 79), (3, 0.5, 81), (3.5, 0.5, 79)],
        [(0, 1, 76), (1, 1, 72), (2, 1, 76), (3, 1, 74)],
        [(0, 1, 77), (1, 0.5, 76), (1.5, 0.5, 74), (2, 1, 72), (3, 1, 69)],
        [(0, 1.5, 71), (1.5, 0.5, 74), (2, 2, 72)],
    ]
    tune_b = [
        [(0, 0.5, 69), (0.5, 0.5, 72), (1, 1, 77), (2, 0.5, 76), (2.5, 0.5, 74), (3, 1, 72)],
        [(0, 0.5, 71), (0.5, 0.5, 74), (1, 1, 79), (2, 0.5, 77), (2.5, 0.5, 76), (3, 1, 74)],
        [(0, 1, 76), (1, 0.5, 79), (1.5, 0.5, 83), (2, 1.5, 79), (3.5, 0.5, 76)],
        [(0, 1.5, 72), (1.5, 0.5, 71), (2, 2, 69)],
        [(0, 0.5, 69), (0.5, 0.5, 72), (1, 1, 77), (2, 0.5, 79), (2.5, 0.5, 81), (3, 1, 77)],
        [(0, 0.5, 74), (0.5, 0.5, 77), (1, 1, 83), (2, 1, 81), (3, 1, 79)],
        [(0, 1, 84), (1, 1, 79), (2, 1, 76), (3, 1, 72)],
        [(0, 2, 74), (2, 1, 79), (3, 1, 74)],
    ]
    tune_c = [
        [(0, 2, 69), (2, 2, 72)], [(0, 2, 71), (2, 2, 67)], [(0, 2, 69), (2, 1, 72), (3, 1, 77)],
        [(0, 4, 76)], [(0, 2, 74), (2, 2, 77)], [(0, 2, 79), (2, 2, 74)], [(0, 2, 76), (2, 2, 72)],
        [(0, 3, 74), (3, 1, 71)],
    ]
    # (chords, melody, lead octave shift, lead voice, drums, echo) per section
    sections = [
        ([C, F, C, G], None, 0, "square", "light", False),
        ([C, Am, F, G] * 2, tune_a, 0, "square", "full", False),
        ([F, G, Em, Am, F, G, C, G], tune_b, 0, "square", "full", False),
        ([C, Am, F, G] * 2, tune_a, 12, "square", "full", True),
        ([Am, Em, F, C, Dm, G, C, G], tune_c, 0, "triangle", "bridge", False),
        ([C, Am, F, G] * 2, tune_a, 0, "square", "full", False),
    ]
    bars = sum(len(ch) for ch, *_ in sections)
    total = int(RATE * beat * 4 * bars)
    out = np.zeros(total + RATE * 2)

    def add(start_beat, dur_beats, wave_fn, gain):
        i0 = int(start_beat * beat * RATE)
        n = int(dur_beats * beat * RATE)
        t = np.arange(n) / RATE
        out[i0:i0 + n] += wave_fn(t, n) * gain

    def note(midi):
        return 440.0 * 2 ** ((midi - 69) / 12.0)

    def lead(f, voice):
        if voice == "triangle":
            return lambda t, n: _tri(f * t) * _env(n, 0.02, 1.0) * (1 + 0.05 * np.sin(2 * np.pi * 5 * t))
        return lambda t, n: (0.6 * _square(f * t, 0.5) + 0.4 * np.sin(2 * np.pi * f * t)) * _env(n, 0.01, 1.5) \
            * (1 + 0.04 * np.sin(2 * np.pi * 5.5 * t))

    kick = lambda t, n: np.sin(2 * np.pi * np.cumsum(50 + 120 * np.exp(-t * 30)) / RATE) * _env(n, 0.001, 12)
    snare = lambda t, n: _noise(n, 3) * _env(n, 0.001, 14)
    hat = lambda t, n: _noise(n, 11) * _env(n, 0.0005, 10)

    bar = 0
    for chords, melody, shift, voice, drums, echo in sections:
        for k, (root, triad) in enumerate(chords):
            base = bar * 4
            # bass: root and fifth on every beat; in the bridge one long note a half bar
            if drums == "bridge":
                for q in (0, 2):
                    f = note(root - 12)
                    add(base + q, 1.9, lambda t, n, f=f: _tri(f * t) * _env(n, 0.01, 1.2), 0.32)
            else:
                for q in range(4):
                    m = root if q % 2 == 0 else root + 7
                    f = note(m - 12)
                    add(base + q, 0.9, lambda t, n, f=f: _tri(f * t) * _env(n, 0.005, 3), 0.32)
            if melody is None or drums == "bridge":
                # arpeggio up the chord in eighths
                for e in range(8):
                    m = (triad + [triad[0] + 12])[e % 4] + (0 if drums == "bridge" else 12)
                    f = note(m)
                    add(base + e * 0.5, 0.45, lambda t, n, f=f: _square(f * t, 0.25) * _env(n, 0.003, 6), 0.05)
            else:
                # off-beat chord stabs
                for q in range(4):
                    for m in triad:
                        f = note(m)
                        add(base + q + 0.5, 0.4, lambda t, n, f=f: _square(f * t, 0.25) * _env(n, 0.003, 5), 0.045)
            if melody is not None:
                for off, ln, m in melody[k]:
                    f = note(m + shift)
                    gain = 0.09 if shift else 0.11
                    add(base + off, ln * 0.95, lead(f, voice), gain)
                    if echo:
                        add(base + off + 0.75, ln * 0.95, lead(f, voice), gain * 0.35)
            # drums: kick on 1 and 3, snare on 2 and 4, closed hat on eighths; the intro builds
            # up (hats only, then the kick), the bridge keeps a soft kick and hat
            if drums == "full" or (drums == "light" and k >= 2):
                for q in (0, 2):
                    add(base + q, 0.25, kick, 0.5)
            if drums == "full":
                for q in (1, 3):
                    add(base + q, 0.2, snare, 0.18)
            if drums == "bridge":
                add(base, 0.25, kick, 0.35)
            for e in range(8):
                if drums != "bridge" or e % 2 == 1:
                    add(base + e * 0.5, 0.06, hat, 0.06)
            bar += 1
    loop = out[:total].copy()
    tail = out[total:]
    loop[:len(tail)] += tail
    return soften(loop, 4500.0, circular=True)


_noise_tables = {}


def _noise(n, seed):
    # a tiny linear congruential generator: fixed across numpy versions; each table is made once
    if (n, seed) in _noise_tables:
        return _noise_tables[(n, seed)]
    x = np.empty(n)
    v = seed * 2654435761 % 2 ** 32
    for i in range(n):
        v = (1664525 * v + 1013904223) % 2 ** 32
        x[i] = v / 2 ** 31 - 1.0
    _noise_tables[(n, seed)] = x
    return x


SOUNDS = [
    ("se00", se00, "button click", False),
    ("se02", se02, "something appears (banners, result items)", False),
    ("se03", se03, "a header", False),
    ("se50", se50, "game over", False),
    ("se80", se80, "avatar selection", False),
    ("bgm1", bgm1, "background music (loops)", True),
]


# Loudness: each sound is scaled to a target RMS over its sounding part (the samples within 30 dB
# of its peak), so the effects come out about equally loud, the click a little softer and the music
# under them all; the peak is kept below full scale whatever the target.
LOUDNESS_DB = {"se00": -17.0, "se02": -15.0, "se03": -15.0, "se50": -15.0, "se80": -16.0, "bgm1": -21.0}
PEAK_LIMIT = 0.95
# The music is long: it is kept at 22.05 kHz and a lower Vorbis quality than the effects.
MUSIC_ENCODING = ["--resample", "22050", "-q", "1"]
EFFECT_ENCODING = ["-q", "3"]


def loudness_db(samples):
    """RMS in dB full scale over the part of the signal within 30 dB of its peak."""
    a = np.abs(samples)
    peak = np.max(a)
    if peak <= 0:
        return -120.0
    sounding = samples[a >= peak * 10 ** (-30 / 20.0)]
    return 20 * np.log10(np.sqrt(np.mean(sounding ** 2)))


def level(name, samples):
    target = LOUDNESS_DB[name]
    gain = 10 ** ((target - loudness_db(samples)) / 20.0)
    peak = np.max(np.abs(samples)) * gain
    if peak > PEAK_LIMIT:
        gain *= PEAK_LIMIT / peak
    return samples * gain


def write_wav(path, samples):
    data = (np.clip(samples, -1.0, 1.0) * 32767).astype("<i2").tobytes()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def encode(name, fn, out_dir, tmp_dir, serial):
    wav = os.path.join(tmp_dir, name + ".wav")
    ogg = os.path.join(out_dir, name + ".ogg")
    write_wav(wav, level(name, fn()))
    quality = MUSIC_ENCODING if name == "bgm1" else EFFECT_ENCODING
    subprocess.run(["oggenc", "-Q"] + quality + ["--serial", str(serial), "-o", ogg, wav], check=True)
    return ogg
