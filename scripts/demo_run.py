#!/usr/bin/env python3
"""Runs the demo: the peer program (the managed-code side), then root with
nerevo, and tells on the terminal what happened, in a few readable lines.

    demo_run.py --root ROOT --nerevo NEREVO.so --peer PEER [--text-demo TEXTDEMO.so]
                [--build BUILD] [--full-log] [ARGS...]

The run folder is NDK_SIM_ROOT (required). With --text-demo and --build the
text demo runs first under root, alone: the font files src/render/demo/
fonts.txt lists (relative ones from BUILD) in the run folder's "/sys/font",
its display saved as text.png. With --build the host then gets the text
sandbox (BUILD's code-page tables in "/sys/", the DejaVu faces under the
handset's font names in "/sys/font") and logs at level 1 (NDK_SIM_LOG_LEVEL,
unless set), so that its text warm-up is told. Every line the host logs still
goes to the run folder's ndk.log (the host writes it); the peer's lines go
to peer.log beside it. --full-log (or NDK_DEMO_FULL_LOG=1) shows both on the
terminal as they come, instead of the account.

The account is driven by ACCOUNT below: each row turns a log line of the
host or the peer into a sentence. To tell about a new step of the demo, add
a row. Ctrl-C (or SIGTERM) asks the host to end, as the system side does; a
second one kills it.
"""

import atexit
import ctypes
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import time


class Row:
    """A log line of `source` ("host" or "peer") matching `pattern`.

    say:   the sentence, formatted with the named groups of this line and of
           every earlier line (a group "x_bytes" also gives "x_mib"); None
           only remembers the groups.
    kind:  "ok" a step that passed, "!!" a failure, "--" something else.
    event: a name (formatted like `say`) that SERVING_AFTER can wait for.
    """

    def __init__(self, source, pattern, say, kind="ok", event=None, once=True):
        self.source = source
        self.pattern = re.compile(pattern)
        self.say = say
        self.kind = kind
        self.event = event
        self.once = once


def host(pattern, say, **kw):
    return Row("host", pattern, say, **kw)


def peer(pattern, say, **kw):
    return Row("peer", pattern, say, **kw)


def text(pattern, say, **kw):
    return Row("text", pattern, say, **kw)


# The account: one row per line worth telling, in the order they come.
ACCOUNT = [
    # The text demo (a program of its own under root, before the host).
    text(r"^textdemo: /sys/font/(?P<file>\S+) not loaded \((?P<error>-?\d+)\)",
         "text demo: /sys/font/{file} could not be loaded (error {error})", kind="!!", once=False),
    text(r"^textdemo: (?P<text_fonts>\d+) font files loaded",
         "text demo: a text engine on the host's memory loaded {text_fonts} font files of /sys/font "
         "through the Text API"),
    text(r"^textdemo: bitmap context: (?P<upper>\d+) pixels", None),
    text(r"^textdemo: OpenVG context: (?P<lower>\d+) pixels", None),
    text(r"^textdemo: three formats and two effects",
         "text demo: Arabic, Thai and Devanagari lines, TrueType, compact bitmap and Ovf4 faces, a shadow, "
         "a blur and a paragraph set through a bitmap context ({upper} pixels of text) and an OpenVG "
         "context ({lower} pixels)"),
    text(r"^textdemo: (?P<spans>\d+) styled spans without their font",
         "text demo: {spans} of its styled lines found no font of their family", kind="!!"),
    text(r"^textdemo: (?P<what>no .*)$", "text demo: {what}", kind="!!", once=False),
    text(r"^textdemo: (?P<what>(sample|styled line|line) \d+: error -?\d+)$", "text demo: {what}", kind="!!",
         once=False),
    # Root task start-up: it opens its root queue only after its drivers are
    # open, the system's version is accepted and the service table is full.
    host(r"^Thread 1: rootQueue opened", "root task: drivers open, system version accepted, "
         "service table of 433 entries filled"),
    host(r"^Sending ctrl message with process_id (?P<process>\d+)",
         "root task: nerevo's main thread started (process {process})"),
    host(r"^_getenv_init$", "nerevo: root task version accepted, runtime library started"),
    host(r"^LoadLibrary:(?P<library>\S+)", None),
    host(r"^DLL request returned\. Status:0$",
         "nerevo: engine library {library} loaded, its SHA-512 digest matches"),
    host(r"^DLL request returned\. Status:(?P<status>[1-9]\d*)$",
         "nerevo: engine library {library} refused (status {status}): missing, or its digest does not match",
         kind="!!"),
    host(r"^Aurel Heap Limit: (?P<heap_bytes>\d+)", None),
    host(r"^Aurel initializing virtual memory: (?P<reserve_bytes>\d+)", None),
    host(r"^Aurel initializing memory allocator: ",
         "nerevo: memory management set up ({heap_mib} MiB heap limit, {reserve_mib} MiB reserved)"),
    host(r"^aurel_main: bridges 5 and 7 connected",
         "nerevo: page bridge (5) and data bridge (7) connected to the peer"),
    # The text warm-up, 10 ms into the main loop (level-1 lines).
    host(r"^Text engine ready: (?P<fonts>\d+) font files loaded",
         "nerevo: text engine warmed up, {fonts} font files of /sys/font loaded"),
    host(r"^Encodings: (?P<encodings>\d+)$", "nerevo: encoding map ready ({encodings} encodings)"),
    # The database check (demo.sh's --check-database): the key of each file
    # comes from the peer's key table.
    host(r"^database check: (?P<rows>\d+) rows written to (?P<db>\S+) and read back \(run (?P<run>\d+)\)",
         "nerevo: {rows} rows written to the encrypted database {db} and read back (run {run}), "
         "its keys from the peer"),
    host(r"^database check: (?P<db>\S+): (?P<what>.*)$", "nerevo: the database check on {db} failed: {what}",
         kind="!!"),
    # The peer's demo scenario: its trace shows "->" for what it sends and
    # "<=" for the host's replies to its requests.
    peer(r"<= 5 0x1003 RequestLocalStoragePathHandler reply path=\"(?P<local>[^\"]*)\"", None),
    peer(r"<= 5 0x1004 RequestAppCachePathHandler reply path=\"(?P<appcache>[^\"]*)\"", None),
    peer(r"<= 5 0x1005 RequestDatabasePathHandler reply path=\"(?P<database>[^\"]*)\"",
         "page bridge: the host answered where the page's storage lives "
         "(local storage {local}, application cache {appcache}, databases {database})"),
    peer(r"-> 5 0x307 browserCmdSetOnlineStatusHandler online=1", "page bridge: the peer said the browser is online"),
    peer(r"<= 5 0x200 playerCmdCreateHandler reply playerId=(?P<player>-?\d+)",
         "page bridge: the host answered the peer's request for a page (player {player})"),
    peer(r"-> 5 0x20d playerCmdOnDisplayHandler playerId=(?P<player>\d+)",
         "page bridge: the peer sent the page's settings and put it on display"),
    # The page: its load served from the site, what it drew, its question
    # and its script, the canvas the peer saved, its end.
    peer(r"served (?P<url>\S+) \(200, (?P<size>\d+) bytes\)",
         "data bridge: the page loaded {url} ({size} bytes, served by the peer)", once=False),
    peer(r"served (?P<url>\S+) \(404\)", "data bridge: the page asked for {url}, which the site lacks", kind="!!",
         once=False),
    host(r"^program load (?P<name>\S+) status (?P<status>\d+)", None, once=False),
    host(r"^program load (?P<name>\S+) done (?P<bytes>\d+) crc32 (?P<crc>[0-9a-f]+)",
         "page: its stream of {name} told it status {status}, the headers and {bytes} bytes (CRC-32 {crc})",
         once=False),
    host(r"^program screen ready", "page: it drew a card with OpenVG on the screen surface"),
    host(r"^program timer fired", "page: the shared timer fired; the card went from the screen surface "
         "into the canvas"),
    peer(r"<- 5 0xa05 jvmMessage0xa05 .*text=\"(?P<question>[^\"]*)\"", None),
    peer(r"-> 5 0xa06 jvmReturn0xa05Handler .*answer=1", "page: it asked \"{question}\" and the peer answered yes"),
    peer(r"-> 5 0xa06 jvmReturn0xa05Handler .*answer=0", "page: it asked \"{question}\" and the peer answered no"),
    peer(r"<- 5 0x300 jvmMessage0x300 peerPageId=\d+ text=\"(?P<script>[^\"]*)\"",
         "page: its script read navigator.device.model: \"{script}\""),
    peer(r"canvas of page (?P<page>\d+) saved to (?P<png>\S+) \((?P<size>\d+x\d+)\)",
         "canvas: the peer read the page's {size} canvas under the canvas semaphore and saved it as {png}"),
    peer(r"canvas of page (?P<page>\d+): (?P<why>.*)$", "canvas: the peer could not save it: {why}", kind="!!"),
    # The site's feed while feed filtering is on (the page's setting 200):
    # its stream brings the page made of it, which the page saves.
    host(r"^program load (?P<feed>\S+) header Content-Type: (?P<feed_type>[^;]+)", None, once=False),
    host(r"^program load (?P<feed>\S+) saved (?P<saved_bytes>\d+) to (?P<saved>\S+)",
         "page: feed filtering on, its stream of the feed {feed} brought {feed_type} ({saved_bytes} bytes), "
         "saved as the handset's {saved}", once=False),
    # The page's position request: the positions the peer sent, and the
    # same as the page's tracker listener heard them.
    host(r"^program position tracker", "page: it asked where the handset is; the host started a geolocation "
         "tracker on the managed-code side"),
    peer(r"-> 5 0xc07 geoCmdLocationHandler trackerHandle=\d+ a=(?P<lat>\S+) b=(?P<lon>\S+) c=(?P<accuracy>\S+)",
         "geolocation: the peer sent the position {lat}, {lon} (accuracy {accuracy} m)", once=False),
    host(r"^program position (?P<heard_lat>-?[0-9.e+-]+) (?P<heard_lon>-?[0-9.e+-]+) ",
         "page: its tracker's listener heard the position {heard_lat}, {heard_lon}", once=False),
    peer(r"<- 5 0xc02 jvmDestroyGeoTracker", "geolocation: the page ended its tracker and the host told the peer"),
    peer(r"-> 5 0x201 playerCmdDisposeHandler playerId=(?P<player>\d+)",
         "page bridge: the peer disposed of the page (player {player})"),
    peer(r"scenario: passed$", "peer: every answer of its demo scenario was the expected one",
         event="scenario-passed"),
    # Failures and endings.
    host(r"^NDK version mismatch", "root task: the system's version is not supported; nothing started",
         kind="!!"),
    host(r"^channel open failed: (?P<error>\d+)",
         "nerevo: cannot reach the peer at /services/jvm (error {error})", kind="!!"),
    peer(r"scenario: FAILED at (?P<where>.*)$", "peer: its demo scenario failed at {where}", kind="!!"),
    host(r"(?P<who>Webkit|CORLAY) Crashed @ (?P<where>.*)$",
         "nerevo: fatal error at {where}", kind="!!"),
    host(r"^bridge (?P<bridge>\d+): the peer closed the bridge",
         "bridge {bridge}: the peer closed it", kind="--", once=False),
    host(r"^aurel_main: both bridges have closed; ending the process",
         "nerevo: both bridges closed; the host ends", kind="--", event="bridges-closed"),
    peer(r"time-out after (?P<seconds>\d+) s", "peer: gave up after {seconds} s", kind="!!"),
]

# The text demo's fonts and the host's text sandbox.
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT_LIST = os.path.join(SOURCE, "src", "render", "demo", "fonts.txt")
TEXT_SANDBOX = os.path.join(SOURCE, "webkitsupport", "platform", "tests", "install_text_sandbox.sh")
TEXT_DEMO_SECONDS = 60

# The demo is serving once these events have been told.
SERVING_AFTER = {"scenario-passed"}
SERVING = "serving: the host is up and answers the peer. Ctrl-C ends the demo."


class Account:
    """Tells the rows' sentences through `out` (None: only follows the run)
    and the serving line through `say`."""

    def __init__(self, out, say):
        self.out = out
        self.say = say
        self.values = {}
        self.told = set()
        self.events = set()
        self.serving = False
        self.failed = False

    def feed(self, source, line):
        for index, row in enumerate(ACCOUNT):
            if row.source != source:
                continue
            m = row.pattern.search(line)
            if not m:
                continue
            for name, value in m.groupdict().items():
                if value is None:
                    continue
                self.values[name] = value
                if name.endswith("_bytes") and value.isdigit():
                    self.values[name[:-6] + "_mib"] = "%g" % (int(value) / (1 << 20))
            if row.say is None:
                return
            sentence = row.say.format_map(_Missing(self.values))
            key = (index, sentence)
            if row.once and index in self.told or key in self.told:
                return
            self.told.update({index, key})
            self.failed = self.failed or row.kind == "!!"
            if self.out:
                self.out("  %s  %s" % (row.kind, sentence))
            if row.event:
                self.events.add(row.event.format_map(_Missing(self.values)))
                if not self.serving and SERVING_AFTER <= self.events:
                    self.serving = True
                    self.say("demo: " + SERVING)
            return


class _Missing(dict):
    def __missing__(self, key):
        return "?"


def _end_with_parent():
    """In a child before it runs: SIGTERM when the demo's process ends."""
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def fail(account, sentence):
    """Tells a failure of the demo's own steps as the account does."""
    account.failed = True
    account.say("  !!  " + sentence)


def run_text_demo(root, textdemo, build, env, run, account, echo, procs):
    """Runs the text demo under root, alone, over the font files FONT_LIST
    names (relative ones from `build`) in the run folder's "/sys/font". Its
    lines go to the account (and to `echo`, the full log, when given); the
    root task appends them to the run's ndk.log. While it runs it is
    procs["text"] (a Ctrl-C reaches it as it would the host)."""
    fonts = os.path.join(run, "fs", "sys", "font")
    shutil.rmtree(fonts, ignore_errors=True)
    os.makedirs(fonts)
    with open(FONT_LIST) as f:
        for line in f:
            name = line.strip()
            if not name or name.startswith("#"):
                continue
            path = name if os.path.isabs(name) else os.path.join(build, name)
            if os.path.exists(path):
                shutil.copy(path, fonts)
            else:
                fail(account, "text demo: its font file %s is missing" % path)
    proc = subprocess.Popen([root, textdemo], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=_end_with_parent)
    procs["text"] = proc
    try:
        output, status = proc.communicate(timeout=TEXT_DEMO_SECONDS)[0], proc.returncode
    except subprocess.TimeoutExpired:
        proc.kill()
        output, status = proc.communicate()[0], None
    for line in output.decode("utf-8", "replace").splitlines():
        if echo:
            echo(line)
        account.feed("text", line)
    if status is None:
        fail(account, "text demo: still running after %d s; stopped" % TEXT_DEMO_SECONDS)
    elif status != 0:
        fail(account, "text demo: root %s %s" % (os.path.basename(textdemo), describe(status)))


def install_text_sandbox(build, run, account):
    """The host's text sandbox in the run folder: `build`'s code-page tables
    in "/sys/", the DejaVu faces under the handset's font names in
    "/sys/font" (in place of the text demo's fonts)."""
    top = os.path.join(run, "fs")
    shutil.rmtree(os.path.join(top, "sys", "font"), ignore_errors=True)
    done = subprocess.run(["bash", TEXT_SANDBOX, top, build], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        fail(account, "the host's text sandbox could not be made: %s"
             % done.stdout.decode("utf-8", "replace").strip())


def describe(status):
    if status < 0:
        try:
            return "was killed by " + signal.Signals(-status).name
        except ValueError:
            return "was killed by signal %d" % -status
    return "ended with status %d" % status


def main(argv):
    args = {"--root": None, "--nerevo": None, "--peer": None}
    optional = {"--text-demo": None, "--build": None}
    full = os.environ.get("NDK_DEMO_FULL_LOG", "") not in ("", "0")
    extra = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if (a in args or a in optional) and i + 1 < len(argv):
            (args if a in args else optional)[a] = argv[i + 1]
            i += 2
            continue
        if a == "--full-log":
            full = True
        else:
            extra.append(a)
        i += 1
    if None in args.values() or not os.environ.get("NDK_SIM_ROOT") or (
            optional["--text-demo"] and not optional["--build"]):
        sys.stderr.write(__doc__)
        return 2

    def say(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    run = os.environ["NDK_SIM_ROOT"]
    os.makedirs(run, exist_ok=True)
    env = dict(os.environ)
    # The peer finds the host's segment and semaphores by the run's prefix
    # and the host's process number (0 for the program root starts). The
    # prefix carries this process's number: what a killed run leaves is
    # swept by the next one.
    if not env.get("NDK_SIM_IPC_PREFIX"):
        env["NDK_SIM_IPC_PREFIX"] = "ndkdemo%d." % os.getpid()
    env["NDK_PEER_PROCESS"] = "0"
    log = os.path.join(run, "ndk.log")
    peer_log_path = os.path.join(run, "peer.log")
    picture = os.path.join(run, "display.png")
    page_picture = os.path.join(run, "page.png")
    text_picture = os.path.join(run, "text.png")
    socket_path = os.path.join(run, "services", "jvm.sock")
    for stale in (log, peer_log_path, picture, page_picture, text_picture, socket_path):
        if os.path.lexists(stale):
            os.remove(stale)
    say("demo: run folder %s" % run)

    stop = {"reason": None, "count": 0}
    procs = {}

    # Whatever ends this process (an error of its own too), the programs it
    # started do not stay behind.
    def kill_children():
        for proc in procs.values():
            if proc.poll() is None:
                proc.kill()
    atexit.register(kill_children)
    notices = []  # told by the main loop: the handler must not write

    # Forwards the signal to the host (the root task ends its loop on it, as
    # on the system side's exit event), or to the text demo while it runs; a
    # second one kills it.
    def on_signal(signum, frame):
        stop["count"] += 1
        if stop["reason"] is None:
            stop["reason"] = "Ctrl-C" if signum == signal.SIGINT else signal.Signals(signum).name
        who = "host" if "host" in procs else "text demo"
        host_proc = procs.get("host") or procs.get("text")
        if host_proc is None or host_proc.returncode is not None:
            return
        try:
            if stop["count"] == 1:
                notices.append("demo: %s: asking the %s to end" % (stop["reason"], who))
                os.kill(host_proc.pid, signum)
            else:
                notices.append("demo: killing the %s" % who)
                os.kill(host_proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def tell_notices():
        while notices:
            say(notices.pop(0))

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    account = Account(None if full else say, say)

    if optional["--text-demo"]:
        run_text_demo(args["--root"], optional["--text-demo"], optional["--build"], env, run, account,
                      say if full else None, procs)
        tell_notices()
        if os.path.exists(picture):
            os.replace(picture, text_picture)
    if optional["--build"]:
        install_text_sandbox(optional["--build"], run, account)
        env.setdefault("NDK_SIM_LOG_LEVEL", "1")

    # Both in sessions of their own: a Ctrl-C reaches them only through
    # on_signal, once. Should this process be killed, they get SIGTERM.
    peer_proc = subprocess.Popen([args["--peer"], "--demo", "--timeout", "86400"], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                 start_new_session=True, preexec_fn=_end_with_parent)
    procs["peer"] = peer_proc
    deadline = time.monotonic() + 10
    while not os.path.exists(socket_path) and peer_proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    peer_log = open(peer_log_path, "w")
    sel = selectors.DefaultSelector()
    buffers = {}

    def watch(name, proc):
        os.set_blocking(proc.stdout.fileno(), False)
        sel.register(proc.stdout, selectors.EVENT_READ, name)
        buffers[name] = b""

    def take(name, data):
        buffers[name] += data
        *lines, buffers[name] = buffers[name].split(b"\n")
        for raw in lines:
            line = raw.decode("utf-8", "replace")
            if name == "peer":
                peer_log.write(line + "\n")
                peer_log.flush()
            if full:
                say(line)
            account.feed(name, line)

    def pump(timeout):
        tell_notices()
        events = sel.select(timeout)
        tell_notices()  # a signal that came during the wait
        for key, _ in events:
            data = key.fileobj.read()
            if data:
                take(key.data, data)
            elif data is not None:  # end of file
                sel.unregister(key.fileobj)
                if buffers[key.data]:
                    take(key.data, b"\n")

    watch("peer", peer_proc)
    if stop["reason"]:
        say("demo: %s before the host started" % stop["reason"])
    elif not os.path.exists(socket_path):
        say("  !!  peer: not listening on %s" % socket_path)
        peer_proc.kill()
    else:
        say("demo: peer %d listening on %s" % (peer_proc.pid, socket_path))
        host_proc = subprocess.Popen([args["--root"], args["--nerevo"]] + extra, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True,
                                     preexec_fn=_end_with_parent)
        procs["host"] = host_proc
        watch("host", host_proc)
        while host_proc.poll() is None or any(k.data == "host" for k in sel.get_map().values()):
            pump(0.2)
        # The host's bridges have closed: the peer ends by itself.
        deadline = time.monotonic() + 10
        while peer_proc.poll() is None and time.monotonic() < deadline:
            pump(0.2)
    if peer_proc.poll() is None:
        peer_proc.terminate()
        try:
            peer_proc.wait(2)
        except subprocess.TimeoutExpired:
            peer_proc.kill()
    peer_proc.wait()
    while sel.get_map():
        pump(0.2)
    peer_log.close()
    tell_notices()

    host_proc = procs.get("host")
    host_status = host_proc.returncode if host_proc else None
    if host_proc is None:
        host_end = "never started"
    elif host_status == 0 and "bridges-closed" in account.events:
        host_end = "ended by itself once the peer had closed both bridges or gone away, status 0"
    elif host_status == 0 and stop["reason"]:
        host_end = "ended on %s (its root loop stopped), status 0" % stop["reason"]
    else:
        host_end = describe(host_status)
    say("  --  host: %s" % host_end)
    peer_status = peer_proc.returncode
    if peer_status == 0:
        peer_end = "ended after its bridges closed, status 0"
    elif peer_status == -signal.SIGTERM and host_proc is not None and not stop["reason"]:
        peer_end = "still serving after the host ended: stopped by the demo"
    else:
        peer_end = describe(peer_status)
    say("  --  peer: %s" % peer_end)
    say("demo: full log of the host: %s; the peer's lines: %s" % (log, peer_log_path))
    if os.path.exists(picture):
        say("demo: the display was saved: %s" % picture)
    if os.path.exists(page_picture):
        say("demo: the page's canvas was saved: %s" % page_picture)
    if os.path.exists(text_picture):
        say("demo: the text demo's display was saved: %s" % text_picture)
    if host_status not in (0, None) or account.failed:
        tail = []
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                tail = f.read().splitlines()[-12:]
        if tail:
            say("demo: the last lines of the log:")
            for line in tail:
                say("    " + line)
    return 0 if host_status == 0 and not account.failed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
