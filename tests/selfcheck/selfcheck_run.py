#!/usr/bin/env python3
"""The launcher's --screenshot self-check, end to end.

Two full runs in parallel on the synthetic game data, each with a launcher
folder of its own (the test-only launcher, a stand-in game program and the
game folder beside it), a scratch HOME with a made-up Steam list, and a data
folder that is fresh in one run and lived in in the other. Both must exit 0
with every check PASS (the lived-in run also accepts a SKIPPED whose reason it
knows), print the feature checks' lines in their order, write the 98 step
pictures (1280 x 720, opaque, not of one colour) and the checks' own ones,
and leave every file under the data folder and HOME exactly as it was. The
showroom HD check's pictures are counted again with PIL (its view draws on
lavapipe). The
made-up Steam's lists are read back with python3-vdf, its pictures with
ImageMagick's identify, and the progress dialogs' bars are measured. Then a
few short runs of chosen steps: the step filter, a shot folder that cannot be
written, the direct start with and without Q9LAUNCHER_SHOT_START, a
pc_settings.ini that cannot be replaced, scratch names that the player
took, the showroom HD check alone, with its names taken and with a mod of
the player's that already paints the car, runs narrowed to the opening steps
of checks, a car name that matches no car, a car pack imported, a run that
SIGHUP ends, and runs killed (SIGKILL) inside the Steam, prototype car and
save folder steps and after the car pack's and the DJ voice's imports, whose
files the next start puts back.

usage: selfcheck_run.py LAUNCHER FIXTURE_TOOL [runs|tour|short]
(runs: the two full runs; tour: the tour and the showroom shots after a run of
no step; short: the short runs; none given: all three, one after the other)
"""
import concurrent.futures
import glob
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

import vdf
from PIL import Image

STEPS = [
    "play", "settings_display", "settings_graphics", "settings_effects", "settings_extras",
    "settings_reset_confirm", "settings_steam", "settings_steam_added", "settings_steam_own",
    "settings_steam_running", "settings_steam_none", "settings_steam_reset", "mods_files_pack", "hd",
    "hd_xbox", "hd_xbox_progress", "hd_xbox_failed", "hd_xbox_imported", "hd_xbox_remove",
    "hd_xbox_removed", "settings_portable", "settings_portable_confirm", "settings_portable_progress",
    "settings_portable_on", "play_portable_readonly", "settings_portable_remove", "settings_portable_off",
    "settings_portable_keep", "settings_portable_disabled", "settings_portable_end", "music",
    "music_playlist", "mods", "mods_last", "game", "game_beta", "game_beta_donor", "saves",
    "settings_dj_offer", "settings_dj_importing", "settings_dj_imported", "settings_dj_cancelled",
    "settings_dj_remove_confirm", "settings_dj_removed", "settings_dj_end", "saves_folder", "stats",
    "stats_achievements", "replays", "stats_new", "controllers_none", "showroom", "showroom_super",
    "showroom_heavy", "showroom_series_step", "showroom_traffic", "showroom_custom",
    "showroom_custom_page", "showroom_custom_last", "showroom_left_out", "showroom_beta", "game_custom",
    "game_carpack", "game_carpack_done", "showroom_hd", "showroom_hd_off", "showroom_paint",
    "showroom_paint_pearl", "settings_paint", "settings_paint_end", "credits", "credits_mid",
    "credits_mods", "credits_end", "controllers_pad", "controls_keyboard", "controls_gamepad",
    "controls_layout", "controls_layout_xbox", "controls_layout_xbox_menus", "controls_gyro",
    "controls_conflict", "controls_shortcuts_photo", "controls_shortcuts_photo_rebound",
    "controls_shortcuts_photo_pad", "controls_shortcuts_race_time", "controls_race_time_refused",
    "type_path", "keys", "wheel", "showroom_pad", "verbatim", "walk", "osk", "report", "update", "skip",
    "start",
]

# The showroom's 3D view draws on lavapipe (mesa-vulkan-drivers); without it
# the showroom HD check can only say that there is no GPU device.
LAVAPIPE = sorted(glob.glob("/usr/share/vulkan/icd.d/lvp_icd*.json"))

# The reasons a run may give for a check it cannot run here: any run (the
# synthetic data has cars, so the showroom pad check runs), and a lived-in one
# (whose player imported DJ voices, Xbox textures and a prototype car of their
# own).
ACCEPTED_SKIPS = [] if LAVAPIPE else ["showroom HD check SKIPPED (no GPU device: "]
LIVED_IN_SKIPS = ACCEPTED_SKIPS + [
    "(no virtual pad",
    "dj voice check SKIPPED (the data folder holds imported DJ voices or training videos of its own",
    "prototype cars check SKIPPED (the data folder holds prototype cars of its own",
    "xbox textures check SKIPPED (an Xbox import of the player's is there",
]

PORTABLE_LABELS = [
    "the scratch data folder", "the UI language kept", "the row: off, usable", "the game's request written",
    "the request asks first (Cancel focused)", "the request taken", "the progress modal", "Move my data pressed",
    "portable: the data folder in use is install/appdata/native", "the data copied", "the old folder kept, dated",
    "the old copy recorded", "the result", "the game's rule finds the same folder", "the read-only notice drawn",
    "the removal asked (Keep it focused)", "Remove pressed", "the old copy removed", "off asks first",
    "Move it back pressed", "off: this computer's folder in use", "the appdata folder kept, dated", "the result",
    "the question: keep which (Cancel focused)", "not writable: disabled", "the scratch folders removed",
]
SAVES_SHOTS = ["saves_copy_offer", "saves_chosen", "import_confirm", "import_pcsx2", "saves_damaged",
               "saves_set_aside_confirm", "saves_set_aside_done", "saves_unsaved", "saves_unsaved_confirm",
               "saves_unsaved_used"]
GRID = {"cover": (600, 900), "wide": (920, 430), "hero": (1920, 620), "logo": (920, 459)}

STAND_IN = """#!/bin/sh
# A stand-in for the game program: records each start's arguments, writes
# the run log it is given, and runs for 3 s.
if [ -n "$Q9TEST_STAND_IN_RECORD" ]; then printf '%s\\n' "$*" >> "$Q9TEST_STAND_IN_RECORD"; fi
prev=
for a in "$@"; do
  if [ "$prev" = --log ]; then printf 'log line 1\\r\\nlog line 2\\r\\n' > "$a"; fi
  prev=$a
done
sleep 3
"""

MIB = 1 << 20
passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL: " + what, flush=True)
    return ok


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    if mode is not None:
        os.chmod(path, mode)


def listing(root):
    """Every entry under root: folders by name and mode; anything else by
    type, mode, size, modification time (ns), link target and SHA-256."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root, followlinks=False):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            rel = os.path.relpath(p, root)
            st = os.lstat(p)
            if stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", stat.S_IMODE(st.st_mode))
                continue
            target = os.readlink(p) if stat.S_ISLNK(st.st_mode) else ""
            digest = ""
            if stat.S_ISREG(st.st_mode):
                h = hashlib.sha256()
                with open(p, "rb") as f:
                    for chunk in iter(lambda: f.read(MIB), b""):
                        h.update(chunk)
                digest = h.hexdigest()
            out[rel] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_size, st.st_mtime_ns, target,
                        digest)
    return out


def same_listing(before, after, where):
    ok = before == after
    if not ok:
        for k in sorted(set(before) | set(after)):
            if before.get(k) != after.get(k):
                print("  %s/%s: before %s, after %s" % (where, k, before.get(k), after.get(k)), flush=True)
    return check(ok, "the run left %s as it was" % where)


def make_launcher_folder(work, launcher, game):
    folder = os.path.join(work, "launcher")
    os.makedirs(folder)
    exe = os.path.join(folder, "q9launcher")
    try:
        os.link(launcher, exe)
    except OSError:
        shutil.copy2(launcher, exe)
    write(os.path.join(folder, "dadezo_zovi"), STAND_IN, 0o755)
    os.symlink(game, os.path.join(folder, "game"))
    return exe


def make_home(home):
    # A made-up Steam with one account and another game's shortcut list.
    write(os.path.join(home, ".steam", "steam", "userdata", "1001", "config", "shortcuts.vdf"),
          b"\x00shortcuts\x00\x000\x00\x02appid\x00\x01\x02\x03\x04\x01AppName\x00Other Game\x00\x08\x08\x08")
    os.makedirs(os.path.join(home, ".steam", "steam", "userdata", "1002", "config"))
    write(os.path.join(home, "Documents", "notes.txt"), "the player's own file\n")
    # The player's own Steam cover, a picture of another size than Steam's.
    os.makedirs(os.path.join(home, "Pictures"))
    subprocess.run(["convert", "-size", "100x100", "xc:#2060a0", os.path.join(home, "Pictures", "cover.png")],
                   check=True)


def live_in(data, game, fixtures):
    """A data folder that a player used: own settings and controls, mods,
    saves, a replay, a DJ voice, an Xbox import and a prototype car."""
    write(os.path.join(data, "launcher.ini"),
          "# launcher.ini\ngame_dir = %s\nupdate_check = true\nupdate_checked_at = 1700000000\n"
          "update_tag = v0.0.1\nupdate_name = Old\nsteam_cover = %s\n"
          % (game, os.path.join(os.path.dirname(data), "home", "Pictures", "cover.png")))
    write(os.path.join(data, "pc_settings.ini"),
          "# pc_settings.ini\nlauncher_at_start = true\nfullscreen = true\nframe_cap = 2\nlanguage = fr\n", 0o640)
    write(os.path.join(data, "controls.ini"), "# controls.ini\n[player1]\ncross = key:K\n")
    write(os.path.join(data, "run_state.ini"), "running = false\nunclean = 0\n")
    write(os.path.join(data, "mods.ini"), "# mods.ini\nbig-wheels = on\n")
    write(os.path.join(data, "mods", "big-wheels", "mod.ini"),
          "[mod]\nid = big-wheels\nname = Big Wheels\nversion = 1.0\n")
    write(os.path.join(data, "mods", "big-wheels", "files", "PVEH", "SUPR", "CAR10.VGV"), b"\x00" * 64)
    write(os.path.join(data, "saves", "slot1.sav"), b"Q9SAVE01" + bytes(range(256)) * 4)
    write(os.path.join(data, "saves", "active-slot.txt"), "1\n")
    write(os.path.join(data, "replays", "replay-20261201-180000.q9r"), b"Q9REPLAY" + b"\x01" * 512)
    write(os.path.join(data, "languages", "DJ", "GE", "G_DJRACE.RWS"), b"\x0d\x08\x00\x00" + b"\x00" * 252)
    write(os.path.join(data, "xbox-textures", "import.ini"), "# import.ini\ntextures = 3\n")
    write(os.path.join(data, "xbox-textures", "0123456789abcdef.png"), b"\x89PNG\r\n\x1a\n")
    write(os.path.join(data, "cars", "beta", "early-fire-truck", "car.ini"),
          "key = HEVY/9\nname = Early Fire Truck\nsource = prototype\n")
    subprocess.run([fixtures, "car", os.path.join(data, "cars", "beta", "early-fire-truck", "car.vgv")], check=True)
    subprocess.run([fixtures, "car", os.path.join(data, "cars", "custom", "my-car", "car.vgv")], check=True)
    write(os.path.join(data, "cars", "custom", "my-car", "car.ini"), "name = My Car\n")
    write(os.path.join(data, "logs", "run-20261201-180000.log"), "an old run\n")
    # Links are the player's too: kept as links, never followed.
    os.symlink("saves/slot1.sav", os.path.join(data, "latest-save"))


def run_env(work, home, game, extra=None):
    env = dict(os.environ)
    for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "Q9LAUNCHER_SHOT_ONLY", "Q9LAUNCHER_SHOT_TOUR",
              "Q9LAUNCHER_SHOWROOM_CARS", "Q9LAUNCHER_SHOT_START", "Q9LAUNCHER_SHOT_CARPACK",
              "Q9LAUNCHER_UPDATE_FILE", "Q9PORT_USER_DIR", "APPIMAGE", "FLATPAK_ID"):
        env.pop(k, None)
    env["HOME"] = home
    env["XDG_CACHE_HOME"] = os.path.join(work, "cache")  # Mesa's shader cache, outside HOME
    env["Q9TEST_GAME_PROGRAM"] = os.path.join(game, "SLUS_582.91")
    env["Q9TEST_STAND_IN_RECORD"] = os.path.join(work, "stand-in.txt")
    if LAVAPIPE:
        env["VK_ICD_FILENAMES"] = LAVAPIPE[0]
    env.update(extra or {})
    return env


def launch(exe, data, shots, env, timeout=600):
    t = time.monotonic()
    p = subprocess.run([exe, "--pref", data, "--screenshot", shots], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), time.monotonic() - t


def launch_until(exe, data, shots, env, ending, send=signal.SIGKILL, timeout=600):
    """Starts a run and sends it a signal once it prints a line that ends
    with `ending` (or, when `ending` is a function, a line it accepts); its
    exit status and its lines (all of them when the signal does not end it)."""
    p = subprocess.Popen([exe, "--pref", data, "--screenshot", shots], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    timer = threading.Timer(timeout, p.kill)
    timer.start()
    lines = []
    try:
        for raw in p.stdout:
            lines.append(raw.decode(errors="replace").rstrip("\n"))
            hit = ending(lines[-1]) if callable(ending) else lines[-1].endswith(ending)
            if hit and send is not None:
                p.send_signal(send)
                send = None
    finally:
        timer.cancel()
        p.stdout.close()
        p.wait()
    return p.returncode, lines


class Setup:
    def __init__(self, root, name, launcher, game, fixtures, lived_in=False):
        self.work = os.path.join(root, name)
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.work, "data")
        self.shots = os.path.join(self.work, "shots")
        self.game = game
        os.makedirs(self.data)
        self.exe = make_launcher_folder(self.work, launcher, game)
        make_home(self.home)
        if lived_in:
            live_in(self.data, game, fixtures)

    def env(self, extra=None):
        return run_env(self.work, self.home, self.game, extra)

    def record(self):
        p = os.path.join(self.work, "stand-in.txt")
        return open(p).read().splitlines() if os.path.exists(p) else None


def accepted(line, lived_in):
    return any(r in line for r in (LIVED_IN_SKIPS if lived_in else ACCEPTED_SKIPS))


def feature_lines(name, lines, err, lived_in):
    """The lines of the portable, Steam, DJ voice, save folder and verbatim
    checks in their order; no failure line of the checks that print only
    failures."""
    def starting(head):
        return [l for l in lines if l.startswith(head)]

    portable = starting("q9launcher: portable mode check ")
    labels = [l.split(": ", 2)[2] for l in portable if ": " in l[len("q9launcher: "):]]
    check(labels == PORTABLE_LABELS, "%s: the portable labels in order %s" % (name, labels))
    steam = starting("q9launcher: steam ")
    heads = [l.split(" check ")[0] for l in steam]
    check(heads == ["q9launcher: steam add", "q9launcher: steam again", "q9launcher: steam running",
                    "q9launcher: steam not found"], "%s: four Steam lines %s" % (name, steam))
    dj = starting("q9launcher: dj voice check ")
    if lived_in:
        check(len(dj) == 1 and accepted(dj[0], True), "%s: the DJ voice steps skipped %s" % (name, dj))
    else:
        check(len(dj) == 5, "%s: five DJ voice lines %s" % (name, dj))
    saves = starting("q9launcher: save folder check ")
    check(len(saves) == 20 and saves[-1] == "q9launcher: save folder check PASS",
          "%s: 19 save folder lines and the summary (%d)" % (name, len(saves)))
    verbatim = starting("q9launcher: verbatim check ")
    check(len(verbatim) == 6 and verbatim[-1] == "q9launcher: verbatim check PASS",
          "%s: five verbatim parts and the summary (%d)" % (name, len(verbatim)))
    for l in portable + steam + dj + saves + verbatim:
        check(" PASS" in l or accepted(l, lived_in), "%s: %s" % (name, l))
    for l in lines + err.splitlines():
        if "SKIPPED" in l and l.startswith("q9launcher: ") and " check SKIPPED (" in l:
            check(accepted(l, lived_in), "%s: a skip it does not know: %s" % (name, l))
        quiet = ("[q9launcher] check:", "q9launcher: check failed:", "q9launcher: xbox textures check FAILED")
        check(not l.startswith(quiet), "%s: %s" % (name, l))


def check_steam(name, shots, exe):
    """Both made-up accounts' lists as python3-vdf reads them, and the grid
    pictures' copies as identify sees them."""
    steam = os.path.join(shots, "steam_check", "home", ".steam", "steam", "userdata")
    lists = {}
    for account in ("1001", "1002"):
        p = os.path.join(steam, account, "config", "shortcuts.vdf")
        lists[account] = open(p, "rb").read() if os.path.isfile(p) else b""
    backup = os.path.join(steam, "1001", "config", "shortcuts.vdf.q9backup")
    before = open(backup, "rb").read() if os.path.isfile(backup) else b""

    def entries(data):
        try:
            tree = vdf.binary_loads(data)
        except Exception as e:  # a list that does not read fails below
            print("  vdf: %s" % e)
            return []
        top = {k.lower(): v for k, v in tree.items()}.get("shortcuts", {})
        return [{k.lower(): v for k, v in top[key].items()} for key in sorted(top, key=int)]

    quoted = '"%s"' % os.path.realpath(exe)
    first, second = entries(lists["1001"]), entries(lists["1002"])
    check(len(first) == 2 and first[0].get("appname") == "Some Other Game" and
          first[1].get("appname") == "Vantor 3: Ruckmar" and first[1].get("exe") == quoted,
          "%s: account 1001 holds the other game, then the launcher: %s" % (name, first))
    # Byte for byte: the other game's entry is the list as it was, up to the
    # two bytes that closed it.
    check(len(before) > 2 and lists["1001"].startswith(before[:-2]),
          "%s: the other game's entry unchanged, byte for byte" % name)
    check(len(second) == 1 and second[0].get("appname") == "Vantor 3: Ruckmar",
          "%s: account 1002 holds the launcher alone: %s" % (name, second))
    art = os.path.join(shots, "steam_art")
    for picture in ("cover", "wide", "hero", "logo", "icon"):
        p = os.path.join(art, picture + ".png")
        got = subprocess.run(["identify", "-format", "%w %h", p], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout.decode().split()
        size = tuple(int(v) for v in got) if len(got) == 2 else None
        if picture == "icon":
            ok = size is not None and size[0] == size[1] and size[0] >= 128
        else:
            ok = size == GRID[picture]
        check(ok, "%s: steam_art/%s.png is %s" % (name, picture, size))


def bar_fill(path):
    """The progress bar of a dialog's picture: on a row, a run of a saturated
    colour (the fill, the accent) followed by the rest of the track, which
    stands out from the dialog 8 rows above it (the dialog may be
    translucent over a background of two shades, so the track may be too),
    together 500 to 620 px long. Of the fill colours found on as many rows
    as the bar is high, the most saturated, and of its rows the widest: the
    fill's length and the track's, or None."""
    with Image.open(path) as im:
        rgb = im.convert("RGB")
    w, h = rgb.size
    px = rgb.load()

    def differs(p, q):
        return sum(abs(p[i] - q[i]) for i in range(3)) > 20

    found = {}
    for y in range(8, h):
        x = 0
        while x < w:
            c = px[x, y]
            start = x
            while x < w and px[x, y] == c:
                x += 1
            if x - start < 8 or max(c) - min(c) < 60:
                continue
            end = x
            while end < w and differs(px[end, y], px[end, y - 8]):
                end += 1
            if 500 <= end - start <= 620:
                found.setdefault(c, []).append((end - start, x - start))
    # The bar is 10 px high: colours on many more rows are panels behind it.
    bars = [(max(c) - min(c), rows) for c, rows in found.items() if 4 <= len(rows) <= 14]
    if not bars:
        return None
    track, fill = max(max(bars)[1])
    return fill, track


def check_bars(name, shots):
    cases = [("settings_portable_progress.png", 0.175), ("hd_xbox_progress.png", 0.5 + 0.5 * 40 / 132)]
    for picture, fraction in cases:
        got = bar_fill(os.path.join(shots, picture))
        # Within 3 px: the ends are anti-aliased half discs, measured on one row.
        check(got is not None and abs(got[0] - fraction * got[1]) <= 3,
              "%s: %s's bar filled to %.3f of its track (%s)" % (name, picture, fraction, got))


def check_lines(name, out, lived_in):
    lines = out.splitlines()
    updates = [l for l in lines if l.startswith("q9launcher: update check \"")]
    skips = [l for l in lines if l.startswith("q9launcher: skip check ")]
    check(len(updates) == 6, "%s: six update case lines (%d)" % (name, len(updates)))
    check(len(skips) == 9, "%s: nine skip check lines (%d)" % (name, len(skips)))
    for l in updates + skips:
        if " PASS" in l.split(":", 2)[1] or l.startswith("q9launcher: skip check PASS"):
            continue
        if lived_in and "SKIPPED" in l and accepted(l, True):
            print("  accepted: " + l)
            continue
        check(False, "%s: %s" % (name, l))
    check("q9launcher: update checks PASS (0 failed)" in lines, name + ": the update checks' summary")
    check(not any(" FAIL" in l for l in lines), name + ": no FAIL line")
    check("q9launcher: self-check PASS (0 shots not written, 0 failed checks)" in lines, name + ": the summary")


# The accent of the look in force: the launcher's own, or the game's look
# that the synthetic game data brings (its line names the folder it came from).
PLAIN_ACCENT = (0xFF, 0x7A, 0x1A)
GAME_LOOK_ACCENT = (0x5C, 0xB6, 0xFF)


def accent_blocks(path, colour, x0):
    """How many pixels right of x0 lie in rows of at least 24 pixels of the
    colour: the pressed buttons' fills and bars, not the accent's thin
    heading letters."""
    with Image.open(path) as im:
        rgb = im.convert("RGB")
    w, h = rgb.size
    px = rgb.load()
    total = 0
    for y in range(h):
        run = 0
        for x in range(x0 + 1, w + 1):
            if x < w and px[x, y] == colour:
                run += 1
                continue
            if run >= 24:
                total += run
            run = 0
    return total


def check_input(name, out, shots, data):
    """The input and display checks and the on-screen keyboard and browse
    checks: their lines, pictures and the button test's pressed buttons."""
    lines = out.splitlines()
    check("q9launcher: race time hidden check PASS (0 rows for TIME OF DAY PER RACE; 52 of 53 shortcuts listed)"
          in lines, "%s: the race time line" % name)
    keys = [l for l in lines if l.startswith("q9launcher: keys check ")]
    ok = len(keys) == 1 and keys[0].startswith("q9launcher: keys check PASS (fullscreen ")
    if ok:
        before, after = keys[0].split("fullscreen ")[1].split(",")[0].split(" -> ")
        ok = {before, after} == {"0", "1"}
    check(ok, "%s: the keys line %s" % (name, keys))
    wheel = [l for l in lines if l.startswith("q9launcher: wheel check ")]
    check(len(wheel) == 1 and wheel[0].startswith("q9launcher: wheel check PASS (page scrolls up to "),
          "%s: the wheel line %s" % (name, wheel))
    pad = [l for l in lines if l.startswith("q9launcher: showroom pad check ")]
    check(len(pad) == 1 and pad[0].startswith("q9launcher: showroom pad check PASS (") and " (0 cars;" not in pad[0],
          "%s: the pad line %s" % (name, pad))
    typed = os.path.join(data, "osk-check", "Music for Q9")
    osk = [l for l in lines if l.startswith("q9launcher: osk check ")]
    check(len(osk) == 1 and osk[0].startswith("q9launcher: osk check PASS (a pad alone on Music > Type a path...: "
                                              "A opened the on-screen keyboard; Clear emptied the field; %d "
                                              "characters typed" % len(typed))
          and ("Start chose \"%s\" as the music folder" % typed) in osk[0], "%s: the osk line %s" % (name, osk))
    browse = [l for l in lines if l.startswith("q9launcher: browse check ")]
    check(len(browse) == 1 and browse[0].startswith("q9launcher: browse check PASS (a pad alone on HD Textures > "
                                                    "Choose folder...: A opened the launcher's folder list in Alpha"),
          "%s: the browse line %s" % (name, browse))
    for picture in ("osk_keyboard", "osk_symbols", "browse", "browse_places"):
        p = os.path.join(shots, picture + ".png")
        check(os.path.isfile(p) and ("q9launcher: " + p) in lines, "%s: %s.png written and named" % (name, picture))
    # The live controller's panel, right of the tabs and buttons (whose
    # chosen tab carries the accent in both pictures): the pad's held Cross,
    # R1 and R2 show filled with the accent, no controller shows nothing so.
    accent = GAME_LOOK_ACCENT if any(l.startswith("q9launcher: the game's look from ") for l in lines) else PLAIN_ACCENT
    pressed = accent_blocks(os.path.join(shots, "controllers_pad.png"), accent, 640)
    check(pressed > 0, "%s: controllers_pad.png shows the pressed buttons (%d)" % (name, pressed))
    none = accent_blocks(os.path.join(shots, "controllers_none.png"), accent, 640)
    check(none == 0, "%s: controllers_none.png shows no pressed button (%d)" % (name, none))


def check_pictures(name, shots):
    missing = [s for s in STEPS if not os.path.isfile(os.path.join(shots, s + ".png"))]
    check(not missing, "%s: the 98 step pictures (missing %s)" % (name, missing[:5]))
    bad = []
    for s in STEPS:
        p = os.path.join(shots, s + ".png")
        if not os.path.isfile(p):
            continue
        with Image.open(p) as im:
            ranges = im.convert("RGBA").getextrema()
            if im.size != (1280, 720):
                bad.append("%s is %dx%d" % (s, im.size[0], im.size[1]))
            elif ranges[3][0] != 255:
                bad.append(s + " is not opaque")
            elif all(lo == hi for lo, hi in ranges[:3]):
                bad.append(s + " is of one colour")
    check(not bad, "%s: pictures %s" % (name, bad[:5]))


# The Showroom steps in their order, each of which changes what the page
# shows: another car, series, paint, pose, focus or scroll. The car stands
# still from "showroom" on, so a step whose action did nothing shows the
# previous step's picture again.
SHOWROOM_CHANGES = [
    ["showroom", "showroom_super", "showroom_heavy", "showroom_series_step", "showroom_traffic", "showroom_custom",
     "showroom_custom_page", "showroom_custom_last", "showroom_left_out", "showroom_beta"],
    ["showroom_paint", "showroom_paint_pearl"],
]


def check_showroom_steps(name, shots):
    same = []
    for steps in SHOWROOM_CHANGES:
        previous = None
        for s in steps:
            p = os.path.join(shots, s + ".png")
            if not os.path.isfile(p):
                previous = None
                continue
            with Image.open(p) as im:
                pixels = im.convert("RGB").tobytes()
            if previous is not None and pixels == previous[1]:
                same.append("%s is %s again" % (s, previous[0]))
            previous = (s, pixels)
    check(not same, "%s: each Showroom step changes the picture %s" % (name, same))


# The tour and two showroom shots (the other entries are not cars: eight
# letters, a leading blank, a number beyond int), after a run of no step.
EXTRAS = {"Q9LAUNCHER_SHOT_ONLY": "no-such-step", "Q9LAUNCHER_SHOT_TOUR": "1",
          "Q9LAUNCHER_SHOWROOM_CARS": "supr/10,hevy/9,abcdefgh/1, mscl/1,comp/99999999999"}


def check_extras(name, shots, lived_in):
    files = os.listdir(shots)
    tour = sorted(f for f in files if f.startswith("tour_"))
    showroom = sorted(f for f in files if f.startswith("showroom_") and f[9:10].isupper())
    if not lived_in:
        check(not tour and not showroom, "%s: no tour for \"yes\", no showroom shots" % name)
        return
    check(showroom == ["showroom_HEVY_9.png", "showroom_SUPR_10.png"], "%s: showroom shots %s" % (name, showroom))
    series = {}
    for f in tour:
        stem, k = f[:-4].rsplit("_", 1)
        series.setdefault(stem, []).append(int(k))
    for stem, ks in series.items():
        check(sorted(ks) == list(range(len(ks))) and 1 <= len(ks) <= 12, "%s: tour series %s: %s" % (name, stem, ks))
    pages = ["tour_00_play", "tour_01_game-data", "tour_02_saves", "tour_03_settings_0-display",
             "tour_04_controllers_0-test", "tour_04_controllers_1-bindings", "tour_05_hd-textures", "tour_06_music",
             "tour_07_mods", "tour_08_stats", "tour_09_showroom", "tour_10_replays", "tour_11_credits"]
    check(all(p in series for p in pages), "%s: the tour's pages (%s)" % (name, sorted(series)))
    launcher = [s for s in series if s.startswith("tour_03_settings_") and s.endswith("-launcher")]
    check(len(launcher) == 1, "%s: the tour's launcher section %s" % (name, launcher))
    check(any(len(ks) > 1 for ks in series.values()), "%s: a long page gives more than one shot" % name)


WALK_DIALOGS = ["Reset all settings?", "a message", "Make a bug report?", "Replace file?", "Delete this replay?",
                "Allow this mod's code to run?", "a binding's choices (right-click)", "Remove the DJ in ...?",
                "Type a path (a text field)"]
WALK_PARTS = ("q9launcher: walk dialog ", "q9launcher: walk rebind flow ", "q9launcher: walk shortcuts ",
              "q9launcher: walk check ")


def check_walk(name, out):
    """The UI walk's lines: a PASS line per page state (the settings tabs and
    14 more), the nine dialogs PASS in both modes (the path dialog by
    controller on its on-screen keyboard, every key reached), the rebind
    flow with the controls unchanged, the shortcuts with more than 29 rows,
    the summary and the button test's stop."""
    lines = out.splitlines()
    summary = [l for l in lines if l.startswith("q9launcher: walk check ")]
    if not check(len(summary) == 1 and summary[0].startswith("q9launcher: walk check PASS ("),
                 "%s: the walk's summary PASS %s" % (name, summary)):
        return
    states = [l for l in lines if l.startswith("q9launcher: walk ") and not l.startswith(WALK_PARTS)]
    count = int(summary[0].split("(")[1].split(" page states")[0])
    tabs = [l for l in states if l.startswith("q9launcher: walk Settings > ") and
            not l.startswith("q9launcher: walk Settings > LAUNCHER ")]
    check(count == len(states) == len(tabs) + 14 and len(tabs) >= 1,
          "%s: %d page state lines, the settings tabs (%d) and 14 more" % (name, len(states), len(tabs)))
    check(summary[0].endswith("(%d page states, 0 failed; 9 dialogs and the rebind flow, 0 failed)" % count),
          "%s: %s" % (name, summary[0]))
    for l in states:
        check(" PASS: keys PASS (" in l and "; pad PASS (" in l and "; mouse PASS (" in l and "; wheel " in l,
              "%s: %s" % (name, l))
    for want in ("Play", "Settings > LAUNCHER", "HD Textures", "Music", "Mods", "Game Data", "Saves", "Stats",
                 "Showroom", "Replays", "Controllers > TEST", "Controllers > BINDINGS (keyboard)",
                 "Controllers > BINDINGS (controller)", "Credits"):
        check(any(l.startswith("q9launcher: walk %s PASS: " % want) for l in states), "%s: walk %s" % (name, want))
    # A page taller than the window shows the wheel at work.
    check(any("; wheel PASS (0 -> " in l for l in states), "%s: a page that the wheel scrolls" % name)
    dialogs = [l for l in lines if l.startswith("q9launcher: walk dialog ")]
    check([l.split('"')[1] for l in dialogs] == WALK_DIALOGS, "%s: the nine dialogs in order" % name)
    for l in dialogs:
        check(" PASS: keys PASS (" in l and "; pad PASS (" in l, "%s: %s" % (name, l))
    path = [l for l in dialogs if "Type a path" in l]
    keys = path[0].split("the on-screen keyboard: ")[1].split(" keys reached")[0].split(" of ") if path else []
    check(len(keys) == 2 and keys[0] == keys[1] and int(keys[0]) > 30,
          "%s: every key of the on-screen keyboard reached %s" % (name, keys))
    rebind = [l for l in lines if l.startswith("q9launcher: walk rebind flow ")]
    check(len(rebind) == 1 and rebind[0].startswith("q9launcher: walk rebind flow PASS (") and
          rebind[0].endswith("; controls unchanged)"), "%s: %s" % (name, rebind))
    shortcuts = [l for l in lines if l.startswith("q9launcher: walk shortcuts ")]
    rows = int(shortcuts[0].rsplit("; ", 1)[1].split(" rows")[0]) if len(shortcuts) == 1 else 0
    check(len(shortcuts) == 1 and shortcuts[0].startswith("q9launcher: walk shortcuts PASS (") and rows > 29,
          "%s: %s" % (name, shortcuts))
    stop = [l for l in lines if l.startswith("q9launcher: button test stop check ")]
    check(stop == ["q9launcher: button test stop check PASS (Start alone kept it PASS; Start + Back stopped it PASS; "
                   "a B tap kept it PASS; B held 0.8 s stopped it PASS)"], "%s: %s" % (name, stop))


HD_VIEWS = ["plain", "hd", "hd_paint2", "mod", "off", "diff"]


def check_showroom_hd(name, out, shots):
    """The showroom HD check's line, and its pictures counted again: the test
    pack turns at least 500 pixels of the car magenta, and the diff shows no
    change off the car (red)."""
    lines = [l for l in out.splitlines() if l.startswith("q9launcher: showroom HD check ")]
    if not LAVAPIPE:
        check(len(lines) == 1 and "SKIPPED (no GPU device: " in lines[0], "%s: no GPU device %s" % (name, lines))
        return
    check(len(lines) == 1 and lines[0].startswith("q9launcher: showroom HD check PASS (")
          and ", 2 paints; test pack: " in lines[0] and "found by the renderer's lookup 2 of 2, 2 indexed" in lines[0],
          "%s: the showroom HD check passes with two paints %s" % (name, lines))
    files = [os.path.join(shots, "showroom_hd_view_%s.png" % v) for v in HD_VIEWS]
    check(all("q9launcher: " + f in out.splitlines() for f in files), "%s: the six views' lines" % name)
    if not check(all(os.path.isfile(f) for f in files), "%s: the six showroom_hd_view_ pictures" % name):
        return
    pictures = {}
    for v, f in zip(HD_VIEWS, files):
        with Image.open(f) as im:
            check(im.size == (640, 360), "%s: %s is 640 x 360 (%s)" % (name, v, im.size))
            pictures[v] = list(im.convert("RGB").getdata())
    magenta = 0
    for p, q in zip(pictures["plain"], pictures["hd"]):
        if max(abs(a - b) for a, b in zip(p, q)) >= 25 and min(q[0], q[2]) > q[1] + 20:
            magenta += 1
    red = sum(1 for d in pictures["diff"] if d == (255, 0, 0))
    check(magenta >= 500 and red == 0, "%s: %d changed magenta pixels (500 or more), %d red in the diff (none)"
          % (name, magenta, red))
    check(pictures["off"] == pictures["plain"], "%s: HD off again is the plain view" % name)


def full_run(setup, name, lived_in):
    data_before, home_before = listing(setup.data), listing(setup.home)
    extra = {"Q9LAUNCHER_SHOT_TOUR": "yes"}  # no tour for a value not beginning with 1
    rc, out, err, took = launch(setup.exe, setup.data, setup.shots, setup.env(extra), timeout=1200)
    return name, setup, lived_in, data_before, home_before, rc, out, err, took


def short_runs(root, launcher, game, fixtures):
    def fresh(name):
        return Setup(root, name, launcher, game, fixtures)

    # The step filter: exact names only.
    s = fresh("only")
    rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "play,settings_display"}))
    check(rc == 0 and sorted(os.listdir(s.shots)) == ["play.png", "settings_display.png"],
          "play,settings_display writes exactly those two (%d, %s)" % (rc, sorted(os.listdir(s.shots))))
    for value in ("Play", " play"):
        shots = os.path.join(s.work, "none")
        rc, out, err, _ = launch(s.exe, s.data, shots, s.env({"Q9LAUNCHER_SHOT_ONLY": value}))
        check(rc == 0 and not [f for f in os.listdir(shots) if f.endswith(".png")],
              "\"%s\" selects nothing and exits 0 (%d)" % (value, rc))

    # A shot folder that is a file.
    blocked = os.path.join(s.work, "a-file")
    write(blocked, "x")
    rc, out, err, _ = launch(s.exe, s.data, blocked, s.env({"Q9LAUNCHER_SHOT_ONLY": "play"}))
    check(rc == 1 and ("q9launcher: cannot write %s/play.png: " % blocked) in err,
          "a shot folder that is a file: exit 1 and the line (%d, %s)" % (rc, err.strip()))

    # The direct start: counted, not made, without the switch.
    s = fresh("counted")
    before = listing(s.data)
    rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "skip,start"}))
    check(rc == 0 and "q9launcher: skip check PASS: setting off, a clean last run: start (expected start; "
          "started 1, counted)" in out, "without the switch the start is counted (%d)\n%s" % (rc, out))
    check(s.record() is None, "without the switch the game program is not started")
    same_listing(before, listing(s.data), "the data folder (counted)")

    # ... and made with it: the stand-in sees a start, then one in safe mode.
    s = fresh("made")
    rc, out, err, _ = launch(s.exe, s.data, s.shots,
                             s.env({"Q9LAUNCHER_SHOT_ONLY": "skip,start", "Q9LAUNCHER_SHOT_START": "1"}))
    record = s.record() or []
    check(rc == 0 and "started 1, made)" in out, "with the switch the start is made (%d)\n%s" % (rc, out))
    check(len(record) == 2 and "--safe-mode" not in record[0].split() and "--safe-mode" in record[1].split(),
          "the stand-in started without, then with --safe-mode: %s" % record)
    logs = os.path.join(s.data, "logs")
    check(os.path.isdir(logs) and len(os.listdir(logs)) == 2, "the two run logs stay")

    # Scratch names the player took: those checks are SKIPPED with the reason
    # and the data folder stays as it was.
    s = fresh("taken")
    for folder in (".files-pack-check", "dj-check", "savefolder-check", "verbatim-check", "osk-check"):
        write(os.path.join(s.data, folder, "mine.txt"), "the player's\n")
    before = listing(s.data)
    only = ("mods_files_pack,settings_dj_offer,settings_dj_importing,settings_dj_imported,settings_dj_cancelled,"
            "settings_dj_remove_confirm,settings_dj_removed,settings_dj_end,saves_folder,verbatim,osk")
    rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": only}))
    for what in ("files pack", "dj voice", "save folder", "verbatim", "osk"):
        check(("q9launcher: %s check SKIPPED (" % what) in out and "left alone" in out,
              "a taken scratch name skips the %s check\n%s" % (what, out))
    check(rc == 0, "the run with taken scratch names exits 0 (%d)" % rc)
    same_listing(before, listing(s.data), "the data folder (taken names)")

    # The walk alone over the player's mods-state.ini and controls.ini: both
    # back as they were, with their times, and the test mods and replays gone.
    s = fresh("walk")
    write(os.path.join(s.data, "mods-state.ini"), "[mod big-wheels]\nstatus = loaded\n")
    write(os.path.join(s.data, "controls.ini"), "# controls.ini\n[player1]\ncross = key:K\n")
    os.utime(os.path.join(s.data, "controls.ini"), ns=(1_600_000_000_000_000_000, 1_600_000_000_000_000_000))
    before = listing(s.data)
    rc, out, err, took = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "walk"}))
    print("walk run: exit %d in %.1f s" % (rc, took), flush=True)
    if not check(rc == 0, "the walk alone exits 0 (%d)" % rc):
        print(out[-8000:])
        print(err[-3000:])
    check_walk("walk alone", out)
    same_listing(before, listing(s.data), "the data folder (walk alone)")

    # The on-screen keyboard alone, with its own virtual pad: the music and
    # HD folders set before are emptied by Clear and put back, pc_settings.ini
    # byte for byte with its time, and launcher.ini, absent before, absent after.
    s = fresh("osk")
    write(os.path.join(s.data, "pc_settings.ini"),
          "# pc_settings.ini\nmusic_folder = /home/me/Music\nhd_pack_dir = /home/me/hd\nframe_cap = 2\n")
    os.utime(os.path.join(s.data, "pc_settings.ini"), ns=(1700000000 * 10**9, 1700000000 * 10**9))
    before = listing(s.data)
    rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "osk"}))
    typed = os.path.join(s.data, "osk-check", "Music for Q9")
    check(rc == 0 and "Clear emptied the field; %d characters typed" % len(typed) in out
          and "q9launcher: osk check PASS" in out and "q9launcher: browse check PASS" in out,
          "the osk step alone passes over set folders (%d)\n%s\n%s" % (rc, out, err[-2000:]))
    check(not os.path.exists(os.path.join(s.data, "launcher.ini")), "launcher.ini absent after the osk step")
    same_listing(before, listing(s.data), "the data folder (osk)")

    # A data folder whose path has a character that no key types: the
    # keyboard part is SKIPPED, the folder list still checked.
    s = fresh("untypable")
    data = os.path.join(s.work, "j\u00f6rg", "\u00d6l")
    os.makedirs(data)
    rc, out, err, _ = launch(s.exe, data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "osk"}))
    check(rc == 0 and "q9launcher: osk check SKIPPED (no key of the on-screen keyboard types \"\u00d6\"" in out
          and "q9launcher: browse check PASS" in out, "an untypable data folder skips the keyboard (%d)\n%s" % (rc, out))

    showroom_hd_runs(fresh)

    narrowed_runs(fresh)
    french_run(fresh, game)
    showroom_car_runs(fresh)
    carpack_run(fresh, fixtures)
    killed_runs(fresh)

    # pc_settings.ini that cannot be replaced: the switch's line fails, the
    # run exits 1 and the file is as it was.
    s = fresh("immutable")
    settings = os.path.join(s.data, "pc_settings.ini")
    write(settings, "# pc_settings.ini\nlauncher_at_start = false\n")
    kept = open(settings, "rb").read()
    if subprocess.run(["chattr", "+i", settings], stderr=subprocess.DEVNULL).returncode != 0:
        print("SKIPPED: chattr +i is refused here: no pc_settings.ini that cannot be replaced")
        check(not os.environ.get("CI"), "chattr +i works in CI")
        return
    try:
        rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "skip"}))
    finally:
        subprocess.run(["chattr", "-i", settings])
    check(rc == 1 and "q9launcher: skip check FAIL: the Play page's switch" in out,
          "an unwritable pc_settings.ini fails the switch's line (%d)\n%s" % (rc, out))
    check(open(settings, "rb").read() == kept, "pc_settings.ini unchanged")


def narrowed_runs(fresh):
    """Runs narrowed to the opening steps of checks: the driver runs their
    closing steps, and the data folder stays as it was, the player's own Xbox
    import included (a narrowed Xbox stage must not write or remove it)."""
    s = fresh("narrowed")
    write(os.path.join(s.data, "xbox-textures", "import.ini"), "# import.ini\ntextures = 3\n")
    write(os.path.join(s.data, "xbox-textures", "0123456789abcdef.png"), b"\x89PNG\r\n\x1a\n")
    before = listing(s.data)
    only = "game_beta,settings_dj_offer,hd_xbox_imported,hd_xbox_removed"
    owed = ["saves", "settings_dj_end"]
    if LAVAPIPE:
        only += ",showroom_hd"
        owed.append("showroom_hd_off")
    rc, out, err, took = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": only}))
    print("narrowed run: exit %d in %.1f s" % (rc, took), flush=True)
    ran = [l.split(" ")[2] for l in out.splitlines() if l.endswith(" runs to end what the steps before it began")]
    check(rc == 0 and ran == owed, "a narrowed run exits 0 and runs the closing steps %s (%d, %s)\n%s"
          % (owed, rc, ran, err[-2000:]))
    same_listing(before, listing(s.data), "the data folder (narrowed)")


def french_run(fresh, game):
    """A French player's data folder (the text languages imported, LANGUAGE
    French), narrowed to the portable check's opening steps and a step after
    them: the check's made-up user folder keeps the language, its closing
    step runs in its place (so the step after it is taken on the player's
    folder), the paint step finds the CAR tab's paint rows and the virtual
    controller rests with its triggers released."""
    s = fresh("french")
    for name in ("GLOBALFR.BIN", "HEADFR.BIN"):
        write(os.path.join(s.data, "languages", "DATA", name), open(os.path.join(game, "DATA", "GLOBALUS.BIN"), "rb").read())
    write(os.path.join(s.data, "pc_settings.ini"), "# pc_settings.ini\nlanguage = fr\n")
    before = listing(s.data)
    only = "settings_portable,settings_portable_on,music,settings_paint,controllers_pad"
    rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": only}))
    lines = out.splitlines()
    closing = [i for i, l in enumerate(lines) if l == "q9launcher: step settings_portable_end runs to end what the "
               "steps before it began"]
    music = [i for i, l in enumerate(lines) if l.endswith("/music.png")]
    check(rc == 0 and "q9launcher: portable mode check PASS: the UI language kept" in lines,
          "a French run's portable check keeps the language (%d)\n%s" % (rc, out[-3000:]))
    check(len(closing) == 1 and len(music) == 1 and closing[0] < music[0],
          "the portable check's closing step runs before the step after it (%s, %s)" % (closing, music))
    check(" FAIL " not in out and " FAIL (" not in out, "the paint and pad steps pass\n%s" % out[-3000:])
    same_listing(before, listing(s.data), "the data folder (French)")


def showroom_car_runs(fresh):
    """A car name that matches no car: a FAIL line and no shot, the others
    as asked."""
    s = fresh("no-such-car")
    rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "no-such-step",
                                                            "Q9LAUNCHER_SHOWROOM_CARS": "comp/77,hevy/9"}))
    lines = [l for l in out.splitlines() if l.startswith("q9launcher: showroom car ")]
    check(rc == 1 and len(lines) == 2 and lines[0].startswith("q9launcher: showroom car COMP/77 check FAIL (no car of "
                                                              "class folder COMP and number 77 among the showroom's ")
          and lines[1].startswith("q9launcher: showroom car HEVY/9 check PASS (\""),
          "a car that is not there fails, the other passes (%d, %s)" % (rc, lines))
    check(sorted(os.listdir(s.shots)) == ["showroom_HEVY_9.png"], "only the car that is there has a shot %s"
          % sorted(os.listdir(s.shots)))


def carpack_run(fresh, fixtures):
    """Q9LAUNCHER_SHOT_CARPACK: a pack made with zip, opened and imported on
    the Game data page, its cars gone at the run's end."""
    s = fresh("carpack")
    pack_dir = os.path.join(s.work, "pack")
    subprocess.run([fixtures, "car", os.path.join(pack_dir, "Test Pack", "COMP", "CAR7.VGV")], check=True)
    pack = os.path.join(s.work, "Test Pack.zip")
    subprocess.run(["zip", "-qr", pack, "Test Pack"], cwd=pack_dir, check=True)
    before = listing(s.data)
    rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "game_carpack,game_carpack_done",
                                                            "Q9LAUNCHER_SHOT_CARPACK": pack}))
    lines = [l for l in out.splitlines() if l.startswith("q9launcher: car pack check ")]
    check(rc == 0 and lines == ["q9launcher: car pack check PASS (Imported: 1.)"],
          "the pack is imported (%d, %s)\n%s" % (rc, lines, err[-2000:]))
    pictures = []
    for name in ("game_carpack", "game_carpack_done"):
        with Image.open(os.path.join(s.shots, name + ".png")) as im:
            pictures.append(im.convert("RGB").tobytes())
    check(pictures[0] != pictures[1], "the open pack and the imported one look different")
    same_listing(before, listing(s.data), "the data folder (car pack)")

    rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "game_carpack,game_carpack_done",
                                                            "Q9LAUNCHER_SHOT_CARPACK": pack + ".missing"}))
    check(rc == 1 and "q9launcher: car pack check FAIL (%s.missing cannot be read: " % pack in out
          and "q9launcher: car pack check SKIPPED (no car pack is open" in out,
          "a pack that is not there fails (%d)\n%s" % (rc, out[-2000:]))
    killed_imports(fresh, pack)


def killed_imports(fresh, pack):
    """Runs killed (SIGKILL) right after the car pack's import and right
    after the DJ voice's: what they imported is gone after the next check's
    start and the plain start after it, and pc_settings.ini, a link of the
    player's into HOME, is never written through, while the runs last or
    after."""
    s = fresh("killed-imports")
    dotfile = os.path.join(s.home, "dotfiles", "pc_settings.ini")
    write(dotfile, "# pc_settings.ini\nframe_cap = 2\n", 0o640)
    os.utime(dotfile, ns=(1_600_000_000_000_000_000, 1_600_000_000_000_000_000))
    os.symlink(dotfile, os.path.join(s.data, "pc_settings.ini"))
    plain_start(s)
    before, home_before = listing(s.data), listing(s.home)
    journal = os.path.join(s.data, ".q9selfcheck-journal")

    # Killed once the import says it is done, not at the picture after it:
    # the step that undoes the check follows that picture at once, and a
    # kill sent at the picture's line can land after it has begun.
    rc, lines = launch_until(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "game_carpack,game_carpack_done",
                                                            "Q9LAUNCHER_SHOT_CARPACK": pack}),
                             lambda line: line.startswith("q9launcher: car pack check PASS"))
    pack_folder = os.path.join(s.data, "cars", "custom", "Test Pack")
    check(rc == -signal.SIGKILL and os.path.isfile(journal) and os.path.isdir(pack_folder)
          and os.path.isfile(os.path.join(pack_folder, ".q9selfcheck-scratch")),
          "killed after the car pack's import: its cars in a marked pack folder (%d, %s)" % (rc, lines[-3:]))
    same_listing(home_before, listing(s.home), "HOME while the killed car pack run's files stand")

    dj = "settings_dj_offer,settings_dj_importing,settings_dj_imported"
    # Killed once the import says it is done, before its picture: the step
    # that ends the import's check follows the picture at once, and a kill
    # sent at the picture's line can land after that step has begun.
    rc, lines = launch_until(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": dj}),
                             lambda line: line.startswith("q9launcher: dj voice check PASS: German training videos"))
    check(any(l.startswith("q9launcher: an interrupted self-check left its journal: ") for l in lines),
          "the DJ run's start put the car pack run back %s" % lines[:3])
    voices = os.path.join(s.data, "languages", "DJ")
    check(rc == -signal.SIGKILL and os.path.isdir(os.path.join(voices, "GE"))
          and os.path.isfile(os.path.join(voices, ".q9selfcheck-scratch")) and not os.path.exists(pack_folder),
          "killed after the DJ voice's import: the voice in a marked folder, the cars gone (%d, %s)"
          % (rc, lines[-3:]))

    out = plain_start(s)
    check("q9launcher: an interrupted self-check left its journal: 9 launcher files put back" in out,
          "the plain start put the DJ run back\n%s" % out[-2000:])
    same_listing(before, listing(s.data), "the data folder (killed after the imports)")
    same_listing(home_before, listing(s.home), "HOME (killed after the imports)")


def plain_start(s):
    """The launcher started as a player starts it (its window, no game
    started), ended with SIGTERM once its window shows; its output."""
    p = subprocess.Popen([s.exe, "--pref", s.data, "--launcher"], env=s.env(), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(p.pid)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        check(False, "the launcher's window showed within 120 s")
    p.terminate()
    return p.communicate(timeout=60)[0].decode(errors="replace")


def killed_runs(fresh):
    """A run that SIGHUP ends puts everything back as SIGTERM's does. Runs
    killed (SIGKILL) inside the Steam steps and inside the save folder check
    leave the player's files changed and their journal, and so does one
    killed while its made-up prototype cars are in place; the next start puts
    the files back (each run's by the next run's start, the last one's by a
    plain start of the launcher) and removes the marked scratch folders."""
    steam = ("settings_steam,settings_steam_added,settings_steam_own,settings_steam_running,settings_steam_none,"
             "settings_steam_reset")
    s = fresh("hangup")
    write(os.path.join(s.data, "launcher.ini"), "# launcher.ini\nupdate_check = false\n")
    before = listing(s.data)
    rc, lines = launch_until(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": steam}),
                             "/settings_steam_added.png", signal.SIGHUP)
    check(rc == 0 and "q9launcher: self-check PASS (0 shots not written, 0 failed checks)" in lines,
          "a run that SIGHUP ends finishes and puts back (%d, %s)" % (rc, lines[-3:]))
    same_listing(before, listing(s.data), "the data folder (SIGHUP)")

    s = fresh("killed")
    ini = os.path.join(s.data, "launcher.ini")
    journal = os.path.join(s.data, ".q9selfcheck-journal")
    write(ini, "# launcher.ini\nupdate_check = false\n")
    write(os.path.join(s.data, "pc_settings.ini"), "# pc_settings.ini\nframe_cap = 2\n", 0o640)
    for f in ("launcher.ini", "pc_settings.ini"):
        os.utime(os.path.join(s.data, f), ns=(1_600_000_000_000_000_000, 1_600_000_000_000_000_000))
    # What a plain start writes by itself (the game data it found, the
    # saves folder) is there before.
    plain_start(s)
    before, home_before = listing(s.data), listing(s.home)
    rc, lines = launch_until(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": steam}),
                             "/settings_steam_own.png")
    check(rc == -signal.SIGKILL and os.path.isfile(journal) and "steam_cover = " + s.shots in open(ini).read(),
          "killed inside the Steam steps: the check's pictures in launcher.ini, the journal there (%d)" % rc)

    # Killed while the made-up prototype cars are in place (a narrowed run
    # takes their closing step before the save folder check's steps), at
    # the first of their pictures: the closing step follows the last one at
    # once, and a kill sent at its line can land after that step has begun.
    beta_marker = os.path.join(s.data, "cars", "beta", ".q9selfcheck-scratch")
    rc, lines = launch_until(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "game_beta,game_beta_donor"}),
                             "/game_beta.png")
    check(any(l.startswith("q9launcher: an interrupted self-check left its journal: ") for l in lines),
          "the next check's start put the first run back %s" % lines[:3])
    check(rc == -signal.SIGKILL and os.path.isfile(journal) and "steam_cover = " + s.shots not in open(ini).read()
          and os.path.isfile(beta_marker),
          "killed inside the prototype cars' steps: the made-up prototype cars carry the marker (%d)" % rc)

    rc, lines = launch_until(s.exe, s.data, s.shots, s.env({"Q9LAUNCHER_SHOT_ONLY": "saves_folder"}),
                             "/saves_damaged.png")
    check(any(l.startswith("q9launcher: an interrupted self-check left its journal: ") for l in lines),
          "the next check's start put the second run back %s" % lines[:3])
    text = open(ini).read()
    check(rc == -signal.SIGKILL and os.path.isfile(journal) and "savefolder-check" in text
          and not os.path.exists(os.path.dirname(beta_marker)),
          "killed inside the save folder check: launcher.ini names the scratch saves, the marked prototype cars "
          "removed (%d)\n%s" % (rc, text))

    out = plain_start(s)
    check("q9launcher: an interrupted self-check left its journal: 9 launcher files put back" in out,
          "the plain start put the third run back\n%s" % out[-2000:])
    same_listing(before, listing(s.data), "the data folder (killed three times)")
    same_listing(home_before, listing(s.home), "HOME (killed three times)")


def solid_dds(width, height, rgba):
    """An uncompressed 32-bit DDS of one colour."""
    words = [124, 0x100F, height, width, width * 4] + [0] * 13 + [32, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000,
                                                                    0xFF000000, 0x1000, 0, 0, 0, 0]
    return b"DDS " + b"".join(w.to_bytes(4, "little") for w in words) + bytes(rgba) * (width * height)


def showroom_hd_runs(fresh):
    """The showroom HD check alone: PASS with the data folder left as it was
    (the mods folder it made gone); SKIPPED, nothing changed, when the data or
    the mods folder already holds a "showroom-hd-check", or when a mod of the
    player's already replaces the car's texture."""
    if not LAVAPIPE:
        print("SKIPPED: no lavapipe ICD (mesa-vulkan-drivers): no showroom HD runs")
        return
    only = {"Q9LAUNCHER_SHOT_ONLY": "showroom_hd,showroom_hd_off"}

    def run(s, what):
        before = listing(s.data)
        rc, out, err, _ = launch(s.exe, s.data, s.shots, s.env(only))
        lines = [l for l in out.splitlines() if l.startswith("q9launcher: showroom HD check ")]
        same_listing(before, listing(s.data), "the data folder (showroom HD: %s)" % what)
        return rc, lines[0] if len(lines) == 1 else "%d lines: %s" % (len(lines), lines)

    rc, line = run(fresh("hd"), "alone")
    if not check(rc == 0 and " PASS (" in line, "the showroom HD check alone passes (%d, %s)" % (rc, line)):
        return
    key = line.split("test pack: ", 1)[1].split(",", 1)[0]

    for where in (["showroom-hd-check", "mine.txt"], ["mods", "showroom-hd-check", "mod.ini"]):
        s = fresh("hd-taken-" + where[0])
        write(os.path.join(s.data, *where), "the player's\n")
        rc, line = run(s, "/".join(where))
        check(rc == 0 and line.startswith("q9launcher: showroom HD check SKIPPED (") and "is not the check's own" in line,
              "%s taken: SKIPPED (%d, %s)" % ("/".join(where[:-1]), rc, line))

    s = fresh("hd-players-mod")
    write(os.path.join(s.data, "mods.ini"), "# mods.ini\nmy-paint = on\n")
    write(os.path.join(s.data, "mods", "my-paint", "mod.ini"),
          "[mod]\nid = my-paint\nname = My Paint\nversion = 1.0\napi = 1\n[textures]\npack = textures\n")
    write(os.path.join(s.data, "mods", "my-paint", "textures", key + ".dds"), solid_dds(32, 32, (0, 0, 255, 128)))
    rc, line = run(s, "a mod of the player's")
    check(rc == 0 and line.startswith("q9launcher: showroom HD check SKIPPED (an enabled mod's texture pack"),
          "a mod's pack over the car: SKIPPED (%d, %s)" % (rc, line))


def two_runs(root, launcher, game, fixtures):
    runs = [Setup(root, "fresh", launcher, game, fixtures),
            Setup(root, "lived-in", launcher, game, fixtures, lived_in=True)]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        jobs = [pool.submit(full_run, runs[0], "fresh", False), pool.submit(full_run, runs[1], "lived-in", True)]
        results = [j.result() for j in jobs]
    for name, setup, lived_in, data_before, home_before, rc, out, err, took in results:
        print("%s run: exit %d in %.1f s" % (name, rc, took), flush=True)
        if not check(rc == 0, "%s run exits 0" % name) or os.environ.get("Q9TEST_VERBOSE"):
            print(out[-6000:])
            print(err[-4000:])
        check_lines(name, out, lived_in)
        feature_lines(name, out.splitlines(), err, lived_in)
        check_walk(name, out)
        check_pictures(name, setup.shots)
        check_showroom_steps(name, setup.shots)
        check_input(name, out, setup.shots, setup.data)
        check(all(os.path.isfile(os.path.join(setup.shots, s + ".png")) for s in SAVES_SHOTS),
              "%s: the save folder check's ten pictures" % name)
        check_steam(name, setup.shots, setup.exe)
        check_bars(name, setup.shots)
        check_extras(name, setup.shots, False)
        check_showroom_hd(name, out, setup.shots)
        same_listing(data_before, listing(setup.data), name + " data folder")
        same_listing(home_before, listing(setup.home), name + " HOME")
        shutil.rmtree(setup.shots, ignore_errors=True)


def tour_run(root, launcher, game, fixtures):
    s = Setup(root, "tour", launcher, game, fixtures, lived_in=True)
    before = listing(s.data)
    rc, out, err, took = launch(s.exe, s.data, s.shots, s.env(EXTRAS))
    print("tour run: exit %d in %.1f s" % (rc, took), flush=True)
    check(rc == 0, "the tour run exits 0\n" + err[-3000:])
    check_extras("tour", s.shots, True)
    cars = [l for l in out.splitlines() if l.startswith("q9launcher: showroom car ")]
    names = [l.split("(", 1)[1] for l in cars]
    check(len(cars) == 2 and cars[0].startswith("q9launcher: showroom car SUPR/10 check PASS (\"")
          and cars[1].startswith("q9launcher: showroom car HEVY/9 check PASS (\"") and names[0] != names[1],
          "the tour's showroom cars chosen and named %s" % cars)
    pictures = []
    for name in ("showroom_SUPR_10.png", "showroom_HEVY_9.png"):
        if os.path.isfile(os.path.join(s.shots, name)):
            with Image.open(os.path.join(s.shots, name)) as im:
                pictures.append(im.convert("RGB").tobytes())
    check(len(pictures) == 2 and pictures[0] != pictures[1], "the two showroom cars' pictures differ")
    check(not [f for f in os.listdir(s.shots) if f[:-4] in STEPS], "the tour run wrote no step picture")
    same_listing(before, listing(s.data), "tour data folder")


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] not in ("runs", "tour", "short")):
        print(__doc__)
        return 2
    mode = sys.argv[3] if len(sys.argv) == 4 else "all"
    launcher, fixtures = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    xvfb = None
    if not os.environ.get("DISPLAY"):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = os.read(r, 64).decode().strip()
        os.close(r)
        os.environ["DISPLAY"] = ":" + number
    if not os.environ.get("XDG_RUNTIME_DIR"):
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="q9xdg-")
    root = tempfile.mkdtemp(prefix="q9selfcheck-")
    try:
        if shutil.disk_usage(root).free < 200 * MIB + 1024 * MIB:
            print("SKIPPED: less than 1.2 GiB free for the data folders and pictures")
            return 1 if failed else 0
        game = os.path.join(root, "game")
        subprocess.run([fixtures, "game", game], check=True)
        if mode in ("all", "runs"):
            two_runs(root, launcher, game, fixtures)
        if mode in ("all", "tour"):
            tour_run(root, launcher, game, fixtures)
        if mode in ("all", "short"):
            t = time.monotonic()
            short_runs(root, launcher, game, fixtures)
            print("short runs: %.1f s" % (time.monotonic() - t))
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
