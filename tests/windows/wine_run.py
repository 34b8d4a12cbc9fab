#!/usr/bin/python3
"""Runs a Windows program under wine in a wine prefix of its own, made in a
temporary folder and removed afterwards (nothing is written to the home
folder), with COM3 linked to a pty whose far end echoes every byte and COM9
to /dev/null, which is no serial port. The byte E7 is not echoed: the far
end answers it half a second later with "late", so that a test can have
characters arrive while the port is closed.

    wine_run.py PROGRAM.exe [ARGS...]

The program's exit status is this script's."""
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty


def quiet_wine_environment(prefix):
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    # No Mono or Gecko: no prompt to install them, a faster first start;
    # no menu entries or file associations in the home folder.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    env.pop("DISPLAY", None)
    return env


LATE_ANSWER = 0xE7


def answer_late(master):
    time.sleep(0.5)
    os.write(master, b"late")


def echo(master):
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:
            return
        if not data:
            return
        for _ in range(data.count(LATE_ANSWER)):
            threading.Thread(target=answer_late, args=(master,), daemon=True).start()
        echoed = data.replace(bytes([LATE_ANSWER]), b"")
        if echoed:
            os.write(master, echoed)


def main():
    prefix = tempfile.mkdtemp(prefix="picdl-wine-")
    env = quiet_wine_environment(prefix)
    try:
        try:
            boot = subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, check=False, timeout=120)
            failure = "ended with status %d" % boot.returncode if boot.returncode else None
            output = boot.stdout
        except subprocess.TimeoutExpired as e:
            failure, output = "took more than 120 s", e.stdout or b""
        if failure:
            # The program would not run at all: say so, rather than let it
            # look like a test that failed.
            sys.stderr.write("The wine prefix could not be made: wineboot -i %s; %s did not run.\n"
                             % (failure, os.path.basename(sys.argv[1])))
            sys.stderr.write(output.decode(errors="replace"))
            return 1
        master, slave = pty.openpty()
        tty.setraw(master)
        devices = os.path.join(prefix, "dosdevices")
        os.makedirs(devices, exist_ok=True)
        for name, target in (("com3", os.ttyname(slave)), ("com9", "/dev/null")):
            link = os.path.join(devices, name)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(target, link)
        threading.Thread(target=echo, args=(master,), daemon=True).start()
        # The loader that keeps a 64-bit program in this process, also
        # where wine32 is installed beside wine64.
        chooser = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_loader.sh")
        loader = subprocess.run(["sh", chooser], stdout=subprocess.PIPE, text=True).stdout.strip() or "wine"
        env["WINELOADER"] = loader
        status = subprocess.run([loader] + sys.argv[1:], env=env, timeout=300).returncode
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(prefix, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
